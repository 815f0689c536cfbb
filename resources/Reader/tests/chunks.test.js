// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMarkdown } from '../src/markdown.js';
import { splitChunks } from '../src/chunks.js';

const md = createMarkdown({ taskNonce: 'n' });

function chunkTexts(source) {
  const tokens = md.parse(source, { source });
  return splitChunks(tokens).map(({ start, end }) => md.renderer.render(tokens.slice(start, end), md.options, {}).trim());
}

test('chunks end only where no raw HTML element is left open', () => {
  const cases = [
    ['# a\n\nb\n\n- c', 3],
    ['<div>\n\ninside\n\n</div>\n\nafter', 2],
    ['<details><summary>s</summary>\n\nx\n\n</details>\n\ny', 2],
    ['a <b>bold</b> c\n\nd', 2],
    ['<br>\n\n<img src="a.png">\n\nx', 3],
    ['<svg><path d="M0 0"/></svg>\n\nx', 2],
    ['<!-- note -->\n\nx', 2],
    ['```\n<div>\n```\n\nx', 2],
    ['`<div>` in code\n\nx', 2],
    ['<b>open in a paragraph\n\nx\n\ny', 1],
    ['<div/>\n\nx', 1],
    ['<div><!-- open comment\n\nx', 1],
    ['<div class="unfinished"\n\nx', 1],
    ['stray </div> closer\n\nx', 2],
  ];
  for (const [source, count] of cases) {
    assert.equal(chunkTexts(source).length, count, JSON.stringify(source));
  }
});

test('a chunk counts its top-level blocks', () => {
  const tokens = md.parse('<div>\n\na\n\nb\n\n</div>\n\nc', {});
  assert.deepEqual(splitChunks(tokens).map((chunk) => chunk.blocks), [4, 1]);
});
