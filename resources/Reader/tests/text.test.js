// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeReader, payload } from './dom.js';
import { Renderer } from '../src/render.js';
import { makePage } from './dom.js';

function render(source) {
  const page = makeReader();
  page.reader.render(payload(source));
  page.scheduler.runAll();
  return page;
}

test('a byte-order mark starts no paragraph and moves no task offset', () => {
  const source = '\uFEFF# Heading\n\n- [ ] task\n';
  const { element, reader } = render(source);
  const heading = element.querySelector('h1');
  assert.ok(heading, element.innerHTML);
  assert.equal(heading.textContent, 'Heading');
  assert.equal(element.querySelector('p'), null, element.innerHTML);
  assert.ok(!element.textContent.includes('\uFEFF'));
  const box = element.querySelector('input[type=checkbox]');
  // The offset of the mark between the brackets, in the text as it is.
  const { offset } = reader.taskOf(box);
  assert.equal(source.slice(offset - 3, offset + 2), '- [ ]');
  // A mark anywhere else is text, as it was.
  const later = render('a\uFEFFb\n').element;
  assert.ok(later.textContent.includes('a\uFEFFb'));
});

test('blocks of text take their direction from their letters', () => {
  const { element } = render('# כותרת\n\nשלום עולם\n\n- פריט\n\n1. بند\n\nPlain text\n\n```\ncode\n```\n\n[^1]\n\n[^1]: הערה\n');
  for (const selector of ['h1', 'p', 'ul', 'ol', 'section.footnotes p, .footnotes p']) {
    const found = element.querySelector(selector);
    assert.ok(found, `${selector}: ${element.innerHTML}`);
    assert.equal(found.getAttribute('dir'), 'auto', selector);
  }
  assert.equal(element.querySelector('pre').getAttribute('dir'), null);
});

test('a drawing the sanitizer emptied leaves no box behind', async (t) => {
  const cases = [
    ['script only', '<svg><script>alert(1)</script></svg>\n\nafter', 0],
    ['script and a title', '<svg width="300"><title>t</title><script>alert(1)</script></svg>', 0],
    ['nested drawing', '<svg><svg><script>x</script></svg></svg>', 0],
    ['script beside a shape', '<svg><script>alert(1)</script><rect width="5" height="5"/></svg>', 1],
    ['text outside any shape', '<svg>stray text</svg>', 0],
    ['an empty box as written', '<svg width="10" height="10"></svg>', 1],
    ['inline', 'a <svg><script>x</script></svg> b', 0],
  ];
  for (const [name, source, kept] of cases) {
    await t.test(name, () => {
      const { element } = render(source);
      assert.equal(element.querySelectorAll(':scope > .segment svg:not(svg svg)').length, kept, element.innerHTML);
      assert.equal(element.querySelector('script'), null);
    });
  }
  // The sanitizer alone, used again: what one call emptied stays its own.
  const { window } = makePage();
  const renderer = new Renderer({ window });
  const first = renderer.fragment('<svg><script>x</script></svg>', { editable: false });
  const second = renderer.fragment('<svg><circle r="1"/></svg>', { editable: false });
  assert.equal(first.querySelector('svg'), null);
  assert.ok(second.querySelector('svg'));
});

test('a payload with the settings shown touches nothing on the root', () => {
  const { reader, document } = makeReader();
  reader.render(payload('# One'));
  const root = document.documentElement;
  const changes = [];
  new document.defaultView.MutationObserver((records) => changes.push(...records)).observe(root, { attributes: true });
  reader.render(payload('# One\n\nTwo'));
  return new Promise((resolve) => setTimeout(resolve, 0)).then(() => {
    assert.deepEqual(changes.map((record) => record.attributeName), []);
    reader.render(payload('# One\n\nTwo', { fontSize: 20 }));
    return new Promise((resolve) => setTimeout(resolve, 0));
  }).then(() => {
    assert.deepEqual(changes.map((record) => record.attributeName), ['style']);
  });
});
