// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarkdown } from '../src/markdown.js';
import { lineStarts, readTaskPlaceholder } from '../src/tasks.js';

const md = createMarkdown({ taskNonce: 'n' });

function tasksOf(source) {
  const env = { source };
  md.parse(source, env);
  return env.tasks;
}

// Offsets of every "[ ]", "[x]" or "[X]" in the source (the marker character).
function markers(source) {
  return Array.from(source.matchAll(/\[[ xX]\]/g), (match) => match.index + 1);
}

// Each case names which occurrences of a bracketed marker are task items.
const cases = [
  ['plain bullet', '- [ ] one\n- [x] two\n* [X] three\n+ [ ] four', [0, 1, 2, 3]],
  ['ordered with dot and parenthesis', '1. [ ] one\n2) [x] two\n10. [ ] ten', [0, 1, 2]],
  ['CRLF line ends', '# Title\r\n\r\n- [ ] one\r\n- [x] two\r\n', [0, 1]],
  ['lone CR line ends', 'Intro\r\r- [ ] one\r- [x] two', [0, 1]],
  ['astral characters before', '😀 𝒳 emoji\n\n- [ ] one 😀\n- [x] two', [0, 1]],
  ['astral characters in earlier items', '- [ ] 😀😀😀\n- [x] after', [0, 1]],
  ['block quote', '> - [ ] quoted\n> - [x] again\n>\n> > 1) [ ] deeper', [0, 1, 2]],
  ['nested lists', '- [ ] a\n  - [x] b\n    1. [ ] c\n- [ ] d', [0, 1, 2, 3]],
  ['nested on one line', '- - [ ] inner', [0]],
  ['tab after the list marker', '-\t[ ] tabbed', [0]],
  ['paragraph on the line after the marker', '-\n  [ ] later', [0]],
  ['marker alone', '- [x]', [0]],
  ['link after the marker', '- [ ] [a link](x.md)', [0]],
  ['fenced code', '```\n- [ ] not a task\n```\n- [ ] task', [1]],
  ['indented code', '    - [ ] not a task\n\n- [x] task', [1]],
  ['code inside a list item', '- item\n\n  ```\n  - [ ] not a task\n  ```', []],
  ['raw HTML block', '<div>\n- [ ] not a task\n</div>\n\n- [ ] task', [1]],
  ['inline code', '- `[ ]` not a task', []],
  ['no space after the marker', '- [ ]x\n- [x]y', []],
  ['not in a list', '[ ] plain\n\n[x] text', []],
  ['second paragraph of an item', '- first\n\n  [ ] second', []],
  ['marker later in the text', '- text [ ] here', []],
  ['NUL character before', 'a\u0000b\n\n- [ ] one', [0]],
];

test('task markers are found at their UTF-16 offsets in the source', async (t) => {
  for (const [name, source, expected] of cases) {
    await t.test(name, () => {
      const all = markers(source);
      const tasks = tasksOf(source);
      assert.deepEqual(
        tasks.map((task) => task.offset),
        expected.map((index) => all[index]),
      );
      for (const task of tasks) {
        assert.equal(source[task.offset - 1], '[');
        assert.equal(source[task.offset + 1], ']');
        assert.equal(task.checked, source[task.offset] !== ' ');
      }
    });
  }
});

test('offsets count UTF-16 code units, not characters', () => {
  // "😀😀" is four code units: the marker follows "😀😀\n\n- [".
  assert.deepEqual(tasksOf('😀😀\n\n- [ ] one'), [{ offset: 9, checked: false }]);
  assert.deepEqual(tasksOf('x\r\n- [x] one'), [{ offset: 6, checked: true }]);
});

test('line starts follow CRLF, CR and LF', () => {
  assert.deepEqual(lineStarts('a\r\nb\rc\nd'), [0, 3, 5, 7]);
  assert.deepEqual(lineStarts(''), [0]);
});

test('task items get their classes and lose the marker text', () => {
  const html = md.render('- [ ] one\n- plain\n\n1) [x] two', { source: '- [ ] one\n- plain\n\n1) [x] two' });
  assert.match(html, /<ul dir="auto" class="contains-task-list">\n<li class="task-list-item"><span data-qm-task="n:3:0"><\/span>one<\/li>\n<li>plain<\/li>/);
  assert.match(html, /<ol dir="auto" class="contains-task-list">\n<li class="task-list-item"><span data-qm-task="n:23:1"><\/span>two<\/li>/);
});

test('placeholders are only accepted with the nonce', () => {
  assert.deepEqual(readTaskPlaceholder('n:2:12:1', 'n'), { chunk: 2, relative: 12, checked: true });
  assert.deepEqual(readTaskPlaceholder('n:0:-:0', 'n'), { chunk: 0, relative: -1, checked: false });
  assert.equal(readTaskPlaceholder('m:0:12:1', 'n'), null);
  assert.equal(readTaskPlaceholder('n:0:x:1', 'n'), null);
  assert.equal(readTaskPlaceholder('n:12:1', 'n'), null);
});

test('placeholder offsets are relative to the chunk base', () => {
  const html = md.renderer.render(md.parse('- [x] one', { source: '- [x] one' }), md.options, { taskBase: 1 });
  assert.match(html, /data-qm-task="n:2:1"/);
});
