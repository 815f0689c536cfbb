// SPDX-License-Identifier: GPL-3.0-or-later
// How find counts matches in the page: by the rule WebKit's own find steps
// with, case-insensitively: letters match whatever accents or case they
// carry ("cafe" finds "Café" and "CAFÈ"), compatibility forms match their
// plain letters (the "ﬁ" ligature is "fi"), and matches do not overlap.

const MARKS = /\p{M}+/gu;
const NOT_ASCII = /[^\x00-\x7f]/;

// `text` as the rule compares it.
export function foldForFind(text) {
  const lower = text.toLowerCase();
  if (!NOT_ASCII.test(lower)) return lower;
  return lower.normalize('NFKD').toLowerCase().replace(MARKS, '').replaceAll('ß', 'ss');
}

export function countMatches(text, query) {
  const needle = foldForFind(query);
  if (needle.length === 0) return 0;
  const haystack = foldForFind(text);
  let count = 0;
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) count++;
  return count;
}
