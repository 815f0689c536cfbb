// SPDX-License-Identifier: GPL-3.0-or-later
// Task list items ("- [ ] text", "1) [x] text") become check boxes. Each one
// carries the position of its marker character in the original source,
// counted in UTF-16 code units, so a click can be written back to the text.

// The paragraph of a task item starts with the marker, then white space or
// the end of the paragraph.
const TASK_CONTENT = /^\[([ xX])\](?=[ \t\n]|$)/;

// On the source line where that paragraph starts, the marker follows the
// block quote and list markers of its containers.
const TASK_LINE = /^(?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t])))*[ \t]*\[[ xX]\]/;

const LINE_BREAK = /\r\n?|\n/g;

// Offsets of the line starts of `source`, with the line breaks the parser
// knows (CRLF, CR, LF), so line numbers of the parse map onto the original.
export function lineStarts(source) {
  const starts = [0];
  LINE_BREAK.lastIndex = 0;
  for (let match; (match = LINE_BREAK.exec(source)) !== null; ) {
    starts.push(match.index + match[0].length);
  }
  return starts;
}

// The offset of the task marker on line `line` of `source`, or -1.
export function markerOffset(source, starts, line) {
  if (line < 0 || line >= starts.length) return -1;
  const begin = starts[line];
  const end = line + 1 < starts.length ? starts[line + 1] : source.length;
  const match = TASK_LINE.exec(source.slice(begin, end));
  return match ? begin + match[0].length - 2 : -1;
}

function enclosingList(tokens, itemIndex) {
  const level = tokens[itemIndex].level - 1;
  for (let i = itemIndex - 1; i >= 0; i--) {
    const token = tokens[i];
    if (token.level === level && (token.type === 'bullet_list_open' || token.type === 'ordered_list_open')) {
      return token;
    }
  }
  return null;
}

function markTasks(state) {
  const tokens = state.tokens;
  const env = state.env;
  const source = typeof env.source === 'string' ? env.source : state.src;
  // A document parsed in parts collects the tasks of every part.
  const tasks = (env.tasks ??= []);
  let starts = null;
  for (let i = 2; i < tokens.length; i++) {
    const inline = tokens[i];
    if (inline.type !== 'inline') continue;
    const paragraph = tokens[i - 1];
    const item = tokens[i - 2];
    if (paragraph.type !== 'paragraph_open' || item.type !== 'list_item_open') continue;
    const content = TASK_CONTENT.exec(inline.content);
    const first = inline.children && inline.children[0];
    if (!content || !first || first.type !== 'text' || !first.content.startsWith(content[0])) continue;

    starts ??= env.lineStarts ??= lineStarts(source);
    const offset = paragraph.map ? markerOffset(source, starts, paragraph.map[0]) : -1;
    const checked = content[1] !== ' ';
    const marker = new state.Token('task_marker', 'input', 0);
    marker.meta = { offset, checked };
    tasks.push(marker.meta);

    first.content = first.content.slice(3).replace(/^[ \t]+/, '');
    inline.children.splice(0, first.content === '' ? 1 : 0, marker);

    item.attrJoin('class', 'task-list-item');
    const list = enclosingList(tokens, i - 2);
    if (list && !(list.attrGet('class') || '').includes('contains-task-list')) {
      list.attrJoin('class', 'contains-task-list');
    }
  }
}

// A markdown-it plugin. The check box is written as a placeholder that carries
// `nonce`, so that raw HTML in a document cannot pass itself off as a task,
// and the marker's offset relative to `env.taskBase`, so that the HTML of a
// block stays the same when text before it changes.
export function taskLists(md, { nonce }) {
  md.core.ruler.push('task_lists', markTasks);
  md.renderer.rules.task_marker = (tokens, index, options, env) => {
    const { offset, checked } = tokens[index].meta;
    const relative = offset < 0 ? '-' : offset - (env.taskBase ?? 0);
    return `<span data-qm-task="${nonce}:${relative}:${checked ? 1 : 0}"></span>`;
  };
}

// Parses a placeholder's attribute, after the builder has put the number of
// its chunk behind the nonce: { chunk, relative, checked }, with relative -1
// when the marker was not found in the source; null unless it is one of ours.
export function readTaskPlaceholder(value, nonce) {
  const parts = String(value).split(':');
  if (parts.length !== 4 || parts[0] !== nonce) return null;
  const chunk = Number(parts[1]);
  const relative = parts[2] === '-' ? -1 : Number(parts[2]);
  if (!Number.isInteger(chunk) || chunk < 0 || !Number.isInteger(relative)) return null;
  return { chunk, relative, checked: parts[3] === '1' };
}
