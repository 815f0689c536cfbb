// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarkdown } from '../src/markdown.js';
import { parseDocument } from '../src/parser.js';
import { reparse } from '../src/reparse.js';

const md = createMarkdown({ taskNonce: 'n' });
const parse = (text) => parseDocument(md, text);
// What the page shows for a parse: a record per chunk.
const shown = (parsed) => parsed.chunks.map(({ html, base, raw }) => ({ html, base, raw }));
const comparable = (chunks) => chunks.map(({ html, base }) => ({ html, base }));

function document(paragraphs) {
  const parts = [];
  for (let i = 0; i < paragraphs; i++) {
    if (i % 7 === 3) parts.push(`- [ ] task ${i}\n- [x] done ${i}\n`);
    else if (i % 11 === 5) parts.push('```js\nconst value = ' + i + ';\n```\n');
    else if (i % 13 === 8) parts.push(`> quoted ${i}\n> still quoted\n`);
    else parts.push(`Paragraph ${i} with *some* text and \`code\`.\n`);
  }
  return parts.join('\n');
}

const base = document(60);
const at = (needle) => base.indexOf(needle);
const edit = (offset, removed, inserted) => base.slice(0, offset) + inserted + base.slice(offset + removed);

test('an edit parsed around its chunks gives the whole parse', () => {
  const cases = [
    ['a character typed in a paragraph', edit(at('Paragraph 20') + 5, 0, 'x')],
    ['a word removed', edit(at('Paragraph 30 with') + 13, 5, '')],
    ['a blank line removed, joining two paragraphs', edit(at('Paragraph 20') - 1, 1, '')],
    ['a blank line added, splitting a paragraph', edit(at('Paragraph 40') + 12, 0, '\n\n')],
    ['a task ticked', edit(at('- [ ] task 24') + 3, 1, 'x')],
    ['a line added to a list', edit(at('- [x] done 24'), 0, '- [ ] new\n')],
    ['the first character', edit(0, 1, 'Q')],
    ['the last character', base.slice(0, -2) + '!\n'],
    ['a fence opened that runs to the end', edit(at('Paragraph 44'), 0, '```\n')],
    ['a quote continued lazily', edit(at('Paragraph 22') - 1, 1, '')],
    ['text pasted over three chunks', edit(at('Paragraph 30'), at('Paragraph 34') - at('Paragraph 30'), 'One\n\nTwo\n')],
  ];
  const before = shown(parse(base));
  for (const [label, source] of cases) {
    const whole = parse(source).chunks;
    const partial = reparse(parse, before, base, source);
    if (partial === null) continue;
    assert.deepEqual(comparable(partial.chunks), comparable(whole), label);
  }
  // Code right under a paragraph, its fences typed over: the edit begins where a
  // chunk does and joins it to the one before.
  const adjacent = Array.from({ length: 20 }, (_, i) => `Text ${i}\n\`\`\`\ncode ${i}\n\`\`\`\n`).join('\n');
  const joined = adjacent.replace('```\ncode 9\n```', 'more\ncode 9\nend');
  const partial = reparse(parse, shown(parse(adjacent)), adjacent, joined);
  assert.notEqual(partial, null);
  assert.deepEqual(comparable(partial.chunks), comparable(parse(joined).chunks), 'fences typed over');
  // The common edits take the short way.
  for (const [label, source] of cases.slice(0, 6))
    assert.notEqual(reparse(parse, before, base, source), null, `${label}: parsed around the edit`);
});

test('what is gathered from the whole document is parsed whole', () => {
  const before = shown(parse(base));
  const withHeading = base.replace('Paragraph 50 with', '## Heading\n\nParagraph 50 with');
  for (const [label, source] of [
    ['a link definition', base + '\n[ref]: https://example.com\n'],
    ['a footnote', base.replace('Paragraph 10 with', 'Paragraph 10[^1] with') + '\n[^1]: Note.\n'],
    ['a heading', withHeading],
  ])
    assert.equal(reparse(parse, before, base, source), null, label);
  // A heading elsewhere does not hold back an edit away from it.
  const headed = shown(parse(withHeading));
  const typed = withHeading.replace('Paragraph 20 with', 'Paragraph 20 xwith');
  const partial = reparse(parse, headed, withHeading, typed);
  assert.notEqual(partial, null);
  assert.deepEqual(comparable(partial.chunks), comparable(parse(typed).chunks));
});
