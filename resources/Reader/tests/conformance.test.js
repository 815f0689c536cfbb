// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeReader, payload } from './dom.js';
import { loadAllExamples, normalizeHtml, EXPECTED_DIFFERENCES } from './conformance.js';

// Each example rendered by the reader as a document of its own, compared with
// the suite's HTML.
export function differing(examples) {
  const { document, element, reader, scheduler } = makeReader();
  const found = [];
  for (const example of examples) {
    reader.render(payload(example.markdown, { identity: `example-${example.example}` }));
    scheduler.runAll();
    const actual = normalizeHtml(document, element.innerHTML);
    const wanted = normalizeHtml(document, example.html, { expected: true });
    if (actual !== wanted) found.push({ example: example.example, actual, wanted });
  }
  return found;
}

const examples = await loadAllExamples();
for (const suite of ['commonmark', 'gfm']) {
  test(`the ${suite} examples render as the suite says, but for the listed ones`, () => {
    const found = differing(examples[suite]);
    if (process.env.QUILLMERE_SPEC_REPORT) {
      for (const f of found) console.log(`${suite} ${f.example}\n  got:  ${f.actual}\n  want: ${f.wanted}`);
    }
    const expected = Object.keys(EXPECTED_DIFFERENCES[suite]).map(Number);
    assert.deepEqual(found.map((f) => f.example), expected);
  });
}
