// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { classifyLink, findAnchorTarget } from '../src/links.js';
import { installInteractions } from '../src/interactions.js';
import { makeReader, payload } from './dom.js';

test('links are classified by scheme', () => {
  const cases = [
    ['https://example.org/a', { kind: 'open', address: 'https://example.org/a' }],
    ['HTTPS://EXAMPLE.ORG', { kind: 'open', address: 'HTTPS://EXAMPLE.ORG' }],
    ['http://example.org', { kind: 'open', address: 'http://example.org' }],
    ['mailto:ada@example.org', { kind: 'open', address: 'mailto:ada@example.org' }],
    ['tel:+441632960000', { kind: 'open', address: 'tel:+441632960000' }],
    ['file:///home/ada/b.md', { kind: 'open', address: 'file:///home/ada/b.md' }],
    ['other.md', { kind: 'open', address: 'other.md' }],
    ['../up/notes', { kind: 'open', address: '../up/notes' }],
    ['other.md#part', { kind: 'open', address: 'other.md#part' }],
    ['/abs/path.md', { kind: 'open', address: '/abs/path.md' }],
    ['#section', { kind: 'anchor', fragment: 'section' }],
    ['#caf%C3%A9', { kind: 'anchor', fragment: 'café' }],
    ['#bad%E0', { kind: 'anchor', fragment: 'bad%E0' }],
    ['#', { kind: 'anchor', fragment: '' }],
    ['javascript:alert(1)', { kind: 'none' }],
    [' JavaScript:alert(1)', { kind: 'none' }],
    ['java\tscript:alert(1)', { kind: 'none' }],
    ['java%09script:alert(1)', { kind: 'none' }],
    ['java\u200Bscript:alert(1)', { kind: 'none' }],
    ['java%E2%80%8Bscript:alert(1)', { kind: 'none' }],
    ['\u0001javascript:alert(1)', { kind: 'none' }],
    ['java\u0001script:alert(1)', { kind: 'none' }],
    ['&#1;javascript:alert(1)', { kind: 'none' }],
    ['%6Aavascript:alert(1)', { kind: 'none' }],
    ['ht%09tps://example.org', { kind: 'none' }],
    ['irc://example.org', { kind: 'none' }],
    ['vbscript:x', { kind: 'none' }],
    ['data:text/html,x', { kind: 'none' }],
    ['ftp://example.org/f', { kind: 'none' }],
    ['quillmere-reader://bundle/index.html', { kind: 'none' }],
    ['', { kind: 'none' }],
    [null, { kind: 'none' }],
  ];
  for (const [href, expected] of cases) assert.deepEqual(classifyLink(href), expected, String(href));
});

test('anchors are found by prefixed id or name, in any letter case', () => {
  const { reader, document } = makeReader();
  reader.render(payload('# Café Menu\n\n<a name="old-anchor"></a>\n\n## Second Part'));
  assert.equal(findAnchorTarget(document, 'café-menu').textContent, 'Café Menu');
  assert.equal(findAnchorTarget(document, 'Second-Part').textContent, 'Second Part');
  assert.equal(findAnchorTarget(document, 'user-content-second-part').textContent, 'Second Part');
  assert.equal(findAnchorTarget(document, 'old-anchor').localName, 'a');
  assert.equal(findAnchorTarget(document, 'reader'), undefined);
  assert.equal(findAnchorTarget(document, ''), null);
  assert.equal(findAnchorTarget(document, 'top'), null);
  assert.equal(findAnchorTarget(document, 'missing'), undefined);
});

test('headings get unique ids in the style links are written in', () => {
  const { reader, element } = makeReader();
  reader.render(payload('# Hello, World!\n\n# Hello, World!\n\n## Hello World 1\n\n### `code` and *em*\n\n## Ünïcode — Straße'));
  assert.deepEqual(
    Array.from(element.querySelectorAll('h1, h2, h3'), (heading) => heading.id),
    ['user-content-hello-world', 'user-content-hello-world-1', 'user-content-hello-world-1-1', 'user-content-code-and-em', 'user-content-ünïcode--straße'],
  );
});

function setUp(source, extra) {
  const page = makeReader();
  const posted = [];
  installInteractions({
    window: page.window,
    reader: page.reader,
    normalizeLink: (value) => page.renderer.md.normalizeLink(value),
    post: (name, body) => posted.push([name, body]),
  });
  page.reader.render(payload(source, extra));
  const click = (element, init = {}) => {
    const event = new page.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    element.dispatchEvent(event);
    return event;
  };
  return { ...page, posted, click };
}

test('clicked links post "openLink" with the address, and never navigate', () => {
  const source = [
    '[web](https://example.org/a) [mail](mailto:ada@example.org) [doc](notes.md#watch) [spaced](<my notes.md>)',
    '<a href="raw page.md">raw</a> [script](javascript:alert(1)) <a href="ftp://example.org">ftp</a> <svg><a href="other.md"><text>svg</text></a></svg>',
  ].join('\n\n');
  const { element, posted, click } = setUp(source);
  // The ftp link keeps its address but is not followed; the script link is
  // plain text.
  const links = element.querySelectorAll('a[href]');
  assert.equal(links.length, 7);
  const events = Array.from(links, (link) => click(link.firstChild));
  assert.ok(events.every((event) => event.defaultPrevented));
  assert.deepEqual(posted, [
    ['openLink', 'https://example.org/a'],
    ['openLink', 'mailto:ada@example.org'],
    ['openLink', 'notes.md#watch'],
    ['openLink', 'my%20notes.md'],
    ['openLink', 'raw%20page.md'],
    ['openLink', 'other.md'],
  ]);
});

test('in-page anchors scroll in place instead of posting', () => {
  const { element, posted, click, window } = setUp('[down](#the-end) [top](#top)\n\n## The End');
  const heading = element.querySelector('h2');
  const scrolled = [];
  heading.scrollIntoView = (options) => scrolled.push(options);
  const [down, top] = element.querySelectorAll('a');
  click(down);
  click(top);
  assert.equal(scrolled.length, 1);
  assert.deepEqual(window.scrolls.at(-1), ['to', { top: 0, behavior: 'smooth' }]);
  assert.deepEqual(posted, []);
});

test('an anchor whose target is not built yet is found after building the rest', () => {
  const blocks = Array.from({ length: 400 }, (_, i) => `Paragraph ${i}.`);
  const page = makeReader();
  installInteractions({ window: page.window, reader: page.reader, post: () => assert.fail('posted') });
  page.reader.render(payload(`[last](#last-part)\n\n${blocks.join('\n\n')}\n\n## Last Part`));
  assert.ok(page.reader.pending);
  let scrolled = false;
  page.window.HTMLElement.prototype.scrollIntoView = () => {
    scrolled = true;
  };
  page.element.querySelector('a').dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
  assert.ok(scrolled);
  assert.equal(page.reader.pending, false);
});

test('check boxes post "toggleTask" with version, offset and new state', () => {
  const source = '😀 intro\r\n\r\n- [ ] one\r\n> 1) [X] two';
  const { element, posted, reader } = setUp(source, { version: 7 });
  const [one, two] = element.querySelectorAll('input');
  one.click();
  two.click();
  assert.deepEqual(posted, [
    ['toggleTask', { version: 7, offset: source.indexOf('[ ]') + 1, checked: true }],
    ['toggleTask', { version: 7, offset: source.indexOf('[X]') + 1, checked: false }],
  ]);
  // The boxes show the source again until the app sends the new text.
  reader.render(payload(source, { version: 8 }));
  assert.equal(one.checked, false);
  assert.equal(two.checked, true);
  one.click();
  assert.deepEqual(posted.at(-1), ['toggleTask', { version: 8, offset: source.indexOf('[ ]') + 1, checked: true }]);
});

test('check boxes are disabled while the document is not editable', () => {
  const { element, posted, reader } = setUp('- [ ] one\n- [x] two', { editable: false });
  const boxes = Array.from(element.querySelectorAll('input'));
  assert.ok(boxes.every((box) => box.disabled));
  boxes[0].dispatchEvent(new element.ownerDocument.defaultView.Event('change', { bubbles: true }));
  assert.deepEqual(posted, []);
  reader.render(payload('- [ ] one\n- [x] two', { editable: true }));
  assert.ok(boxes.every((box) => !box.disabled && box.isConnected));
});
