// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';
import { JSDOM } from 'jsdom';
import { longDocument, payload, shownBlocks } from './dom.js';

const entry = fileURLToPath(new URL('../src/main.js', import.meta.url));
const page = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

// The reader page with its bundled script, in a window that paints frames.
function loadPage() {
  const { outputFiles } = buildSync({ entryPoints: [entry], bundle: true, format: 'iife', write: false, logLevel: 'silent', external: ['katex'] });
  const dom = new JSDOM(page.replace('<script src="reader.js" defer></script>', ''), {
    url: 'quillmere-reader://bundle/index.html',
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  dom.window.scrollTo = () => {};
  dom.window.eval(outputFiles[0].text);
  return dom.window;
}

// Slices come in frames, which jsdom paints slowly on a busy machine.
async function until(condition, timeout = 90_000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('the page renders payloads, long ones in frames after their beginning', async () => {
  const window = loadPage();
  const reader = window.document.getElementById('reader');
  window.quillmereRender(JSON.stringify(payload('# Short\n\n- [ ] task')));
  assert.equal(reader.querySelector('h1').id, 'user-content-short');
  assert.equal(reader.querySelector('input').type, 'checkbox');

  const source = longDocument(400);
  window.quillmereRender(JSON.stringify(payload(source, { identity: 'file:///long.md' })));
  const shown = shownBlocks(reader).length;
  const sections = 400;
  assert.ok(shown > 0 && shown < sections * 8, `${shown} blocks at first`);
  await until(() => reader.querySelectorAll('h2').length === sections);
  await until(() => shownBlocks(reader).length === sections * 8);
  assert.equal(reader.querySelectorAll('input').length, sections * 4);
  window.close();
});

test('quillmereFinishRender resolves once the whole document is in the page', async () => {
  const window = loadPage();
  const reader = window.document.getElementById('reader');
  assert.equal(await window.quillmereFinishRender(), true);
  const sections = 400;
  window.quillmereRender(JSON.stringify(payload(longDocument(sections))));
  assert.ok(shownBlocks(reader).length < sections * 8);
  assert.equal(await window.quillmereFinishRender(), true);
  assert.equal(shownBlocks(reader).length, sections * 8);
  assert.match(reader.textContent, new RegExp(`Paragraph ${sections - 1} with`));
  window.close();
});

test('a beginning sent ahead shows at once and the whole payload completes it', async () => {
  const window = loadPage();
  const reader = window.document.getElementById('reader');
  const sections = 400;
  const source = longDocument(sections);
  const beginning = source.slice(0, source.lastIndexOf('\n', 30_000) + 1);
  window.quillmerePreview(JSON.stringify(payload(beginning)));
  assert.equal(reader.querySelector('h2').textContent, 'Section 0 😀');
  let finished = false;
  const finishing = window.quillmereFinishRender().then(() => {
    finished = true;
  });
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(finished, false);
  window.quillmereRender(JSON.stringify(payload(source)));
  await finishing;
  assert.equal(shownBlocks(reader).length, sections * 8);
  window.close();
});
