// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarkdown } from '../src/markdown.js';
import { splitChunks } from '../src/chunks.js';
import { lineStarts } from '../src/tasks.js';
import { DocumentParser, parseDocument } from '../src/parser.js';
import { longDocument } from './dom.js';
import { random, generate } from './corpus.js';

// The parse of the whole document at once, cut into chunks afterwards.
function wholeParse(source) {
  const md = createMarkdown({ taskNonce: 'n' });
  const env = { source };
  const tokens = md.parse(source, env);
  const starts = lineStarts(source);
  const chunks = splitChunks(tokens).map(({ start, end, blocks, raw }) => {
    const base = tokens[start].map ? starts[tokens[start].map[0]] : 0;
    return { html: md.renderer.render(tokens.slice(start, end), md.options, { ...env, taskBase: base }), blocks, raw, base };
  });
  return { chunks, tasks: env.tasks };
}

function inSteps(source, count) {
  const parser = new DocumentParser(createMarkdown({ taskNonce: 'n' }), source);
  const chunks = [];
  let steps = 0;
  while (!parser.done) {
    chunks.push(...parser.step(count));
    steps++;
  }
  return { chunks, tasks: parser.tasks, steps };
}

function assertSameParse(actual, expected, label) {
  assert.deepEqual(actual.tasks, expected.tasks, `${label}: tasks`);
  assert.equal(actual.chunks.length, expected.chunks.length, `${label}: chunk count`);
  actual.chunks.forEach((chunk, i) => {
    const want = expected.chunks[i];
    assert.equal(chunk.html, want.html, `${label}: chunk ${i}`);
    assert.equal(chunk.blocks, want.blocks, `${label}: blocks of chunk ${i}`);
    assert.equal(chunk.raw, want.raw, `${label}: raw HTML in chunk ${i}`);
    // Only a chunk with task items depends on where it starts.
    if (want.html.includes('data-qm-task')) assert.equal(chunk.base, want.base, `${label}: base of chunk ${i}`);
  });
}

// Documents whose parts depend on each other across top-level blocks.
const documents = {
  'every kind of block': longDocument(12),
  'CRLF and lone CR line ends': `${longDocument(4, { newline: '\r\n' })}\r\r- [ ] cr task\r- [x] done`,
  'references defined after their use': '[early][later] and [Inline]\n\n> [nested]: /quoted\n\n- [ ] see [nested]\n\n[later]: https://example.org "Title"\n[inline]: other.md',
  'a reference definition inside a list': '- [a]: /in-list\n\n[a]',
  'raw HTML left open across many blocks': `<div>\n\n${longDocument(3)}\n\n</div>\n\nafter`,
  'raw HTML never closed': `<section>\n\n${longDocument(3)}`,
  'loose lists and lazy lines': '1. one\n\n2. two\nlazy line\n\n   still two\n\n3. three\n\n- a\n\n\n- b\n> quote\nlazy\n\npara\n===\n\npara\n    not code',
  'fences and HTML blocks at the end': 'text\n\n<!-- open comment\n\nstill comment -->\n\n```js\nnever closed\n\n# not a heading',
  'repeated headings': '# Same\n\n# Same\n\n## Same 1\n\n# Same\n\n# Same-1',
  'tabs and NUL characters': '-\tone\n\n\tcode\n\na\u0000b\n\n- [ ]\u0000x',
  'a single heading without a line end': '# Only',
  'blank lines only': '\n\n  \n\t\n',
  empty: '',
};

test('a parse in steps gives the parse of the whole document', async (t) => {
  for (const [name, source] of Object.entries(documents)) {
    await t.test(name, () => {
      const expected = wholeParse(source);
      for (const count of [1, 2, 5, Infinity]) assertSameParse(inSteps(source, count), expected, `${count} blocks a step`);
      assertSameParse(parseDocument(createMarkdown({ taskNonce: 'n' }), source), expected, 'parseDocument');
    });
  }
});

test('random documents parse the same in steps', () => {
  for (let seed = 1; seed <= 150; seed++) {
    const source = generate(random(seed));
    const expected = wholeParse(source);
    for (const count of [1, 3]) assertSameParse(inSteps(source, count), expected, `seed ${seed}, ${count} blocks a step`);
  }
});

test('a document without reference definitions is read a part at a time', () => {
  // Each step reads only the blocks it needs, so the first chunks come
  // before the rest of the document has been looked at.
  const source = 'Paragraph.\n\n'.repeat(50);
  const parser = new DocumentParser(createMarkdown({ taskNonce: 'n' }), source);
  assert.equal(parser.step(10).length, 10);
  assert.equal(parser.done, false);
  assert.equal(inSteps(source, 10).steps, 5);
  // With a definition anywhere, the block structure comes first, and the
  // steps still hand out the chunks a part at a time.
  const withReference = `[x]\n\n${source}[x]: /y`;
  const steps = inSteps(withReference, 10);
  assert.equal(steps.chunks.length, 51);
  assert.match(steps.chunks[0].html, /href="\/y"/);
});
