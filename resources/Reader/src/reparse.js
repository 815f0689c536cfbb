// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing again only around an edit. The chunks shown for the text before the
// edit stand for the parse of everything the edit did not touch: the text from
// the chunk before the edit to the first chunk after it is parsed on its own,
// and taken when its last chunk comes out as it was (the edit reached no
// further). Link reference definitions and footnotes are gathered from the
// whole document, and heading anchors count the headings before them: text
// with any of them is parsed whole.

const GATHERED = /\]:|\[\^/;
const HEADING = /<h[1-6][\s>]/;
// Below this many chunks a whole parse costs little.
const MIN_CHUNKS = 8;

// Whether a text holds what is gathered from the whole document.
export function gathers(text) {
  return GATHERED.test(text);
}

// Whether the text an edit made gathers, given whether the text before it did:
// only where the inserted text lies, or meets the text around it, can a new
// one begin. `from` and `inserted` as in the edit.
export function gathersAfterEdit(gatheredBefore, source, from, inserted) {
  return gatheredBefore || GATHERED.test(source.slice(Math.max(0, from - 1), from + inserted.length + 1));
}

// The span in which two texts differ: the edit that turns `previous` into
// `source`, as { from, removed, inserted }.
function changedSpan(previous, source) {
  const shortest = Math.min(previous.length, source.length);
  let start = 0;
  while (start < shortest && previous.charCodeAt(start) === source.charCodeAt(start)) start++;
  let same = 0;
  while (
    same < shortest - start &&
    previous.charCodeAt(previous.length - 1 - same) === source.charCodeAt(source.length - 1 - same)
  )
    same++;
  return { from: start, removed: previous.length - same - start, inserted: source.slice(start, source.length - same) };
}

// The parse of `source`, which replaced `previous` whose chunks `mounted`
// shows ({ html, base, raw }, in order), as { chunks }; null when it has to
// be parsed whole. `parse` parses a text on its own. `edit`, when known, is
// the edit that made `source` ({ from, removed, inserted }) and whether either
// text gathers (`gathered`); else both are found from the texts.
export function reparse(parse, mounted, previous, source, edit = null) {
  const m = mounted.length;
  if (m < MIN_CHUNKS || previous === source) return null;
  if (edit ? edit.gathered : GATHERED.test(previous) || GATHERED.test(source)) return null;
  const { from: start, removed, inserted } = edit ?? changedSpan(previous, source);
  const changedEnd = start + removed;
  const delta = inserted.length - removed;

  // From the chunk before the one the edit begins in (the edit may join the
  // two) to the first chunk wholly after it, which must come out unchanged.
  let first = 0;
  while (first + 1 < m && mounted[first + 1].base <= start) first++;
  first = Math.max(0, first - 1);
  let check = first + 1;
  while (check < m && mounted[check].base <= changedEnd) check++;
  const toEnd = check + 1 >= m;
  const from = mounted[first].base;
  const to = toEnd ? source.length : mounted[check + 1].base + delta;
  if (from > start || to < changedEnd + delta) return null;
  for (let i = first; i <= Math.min(check, m - 1); i++) if (HEADING.test(mounted[i].html)) return null;

  const { chunks: window } = parse(source.slice(from, to));
  if (window.length === 0) return null;
  for (const chunk of window) {
    if (HEADING.test(chunk.html)) return null;
    chunk.base += from;
  }
  if (!toEnd) {
    const last = window[window.length - 1];
    if (last.html !== mounted[check].html || last.base !== mounted[check].base + delta) return null;
  }
  const kept = (record, shift) => ({ html: record.html, blocks: 1, raw: record.raw, base: record.base + shift });
  const chunks = [];
  for (let i = 0; i < first; i++) chunks.push(kept(mounted[i], 0));
  for (const chunk of window) chunks.push(chunk);
  if (!toEnd) for (let i = check + 1; i < m; i++) chunks.push(kept(mounted[i], delta));
  return { chunks };
}
