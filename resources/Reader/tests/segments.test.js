// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makePage, makeReader, payload, longDocument, oneShot, shownHtml, shownBlocks } from './dom.js';
import { Renderer } from '../src/render.js';
import { Segments, opensSegment, holdsFloat, SEGMENT_CLASS, NEAR_CLASS } from '../src/segments.js';

const FLOAT_REACH = 50;

// Every segment holds blocks, none is too large, and every boundary is one
// that changes nothing: the block after it opens a segment, and no floating
// picture comes shortly before it.
function assertValidSegments(element) {
  const segments = Array.from(element.children);
  let sinceFloat = FLOAT_REACH;
  segments.forEach((segment, index) => {
    assert.equal(segment.className.split(' ')[0], SEGMENT_CLASS);
    assert.ok(segment.childElementCount > 0, `segment ${index} is empty`);
    assert.ok(segment.childElementCount <= 200, `segment ${index} holds ${segment.childElementCount} blocks`);
    if (index > 0) {
      const first = segment.firstElementChild;
      assert.ok(opensSegment(first), `segment ${index} opens with <${first.localName}>`);
      assert.ok(sinceFloat >= FLOAT_REACH, `segment ${index} opens ${sinceFloat} blocks after a float`);
    }
    for (const block of segment.children) sinceFloat = holdsFloat(block) ? 0 : sinceFloat + 1;
  });
}

function firstBlock(markdown) {
  const page = makePage();
  const renderer = new Renderer({ window: page.window, nonce: 'n' });
  const parsed = renderer.parse(markdown);
  const { fragment } = renderer.build(parsed, 0, parsed.chunks.length, { editable: true });
  return fragment.firstElementChild;
}

test('a segment opens only with a block that passes no margin on', () => {
  const cases = [
    ['a paragraph', 'Text', true],
    ['code', '```\ncode\n```', true],
    ['a table', '| a |\n|---|\n| 1 |', true],
    ['a quote', '> quoted\n>\n> # heading inside', true],
    ['a tight list', '- item\n- item', true],
    ['a task list', '- [ ] task', true],
    ['a loose list', '- item\n\n- item', true],
    ['a list starting with code', '- ```\n  code\n  ```', true],
    ['an ordered list', '3. third', true],
    ['a paragraph holding a floating picture', 'text <img align="right" src="x.png"> text', true],
    ['a heading', '## Heading', false],
    ['a rule', '---', false],
    ['a list starting with a list', '- - nested', false],
    ['a list starting with a heading', '- # heading', false],
    ['raw HTML', '<div>\n\n# inside\n\n</div>', false],
    ['a floating table', '<table align="left"><tr><td>x</td></tr></table>', false],
  ];
  for (const [name, markdown, expected] of cases) assert.equal(opensSegment(firstBlock(markdown)), expected, name);
});

test('a long document is cut into valid segments that grow to a hundred blocks', () => {
  const source = longDocument(300);
  const { reader, element, scheduler, renderer } = makeReader();
  reader.render(payload(source));
  do assertValidSegments(element);
  while (scheduler.step());
  assert.equal(shownHtml(element), oneShot(renderer, source));
  const sizes = Array.from(element.children, (segment) => segment.childElementCount);
  assert.ok(sizes[0] >= 25 && sizes[0] < 40, `first segment of ${sizes[0]}`);
  assert.ok(sizes.slice(3, -1).every((size) => size >= 100), `sizes ${sizes}`);
  // Each stands at an estimate that grew with it: the sections are alike, so
  // each block weighs about the same.
  const perBlock = Array.from(element.children, (segment) => {
    const [, height] = /^auto (\d+)px$/.exec(segment.style.containIntrinsicSize);
    return Number(height) / segment.childElementCount;
  }).sort((a, b) => a - b);
  const median = perBlock[perBlock.length >> 1];
  assert.ok(perBlock.every((value) => Math.abs(value - median) < 0.3 * median), `estimates per block ${perBlock}`);
});

test('floating pictures keep the blocks after them in their segment', () => {
  const floating = '<img align="left" src="a.png" width="100" height="400">\n\nText beside it.';
  const source = Array.from({ length: 40 }, (_, i) => (i % 9 === 4 ? floating : `Paragraph ${i}.\n\n${longDocument(1)}`)).join('\n\n');
  const { reader, element, scheduler, renderer } = makeReader();
  reader.render(payload(source));
  scheduler.runAll();
  assertValidSegments(element);
  assert.ok(element.children.length > 2);
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

// Blocks of every kind, each labelled with its place.
function labelledBlocks(count, from = 0) {
  const kinds = [
    (i) => `## Heading B${i}`,
    (i) => `Paragraph B${i} with *emphasis*.`,
    (i) => `- item B${i}\n- [ ] task`,
    (i) => `> quote B${i}`,
    (i) => '```\ncode B' + i + '\n```',
    (i) => `| a | b |\n|---|---|\n| B${i} | x |`,
  ];
  return Array.from({ length: count }, (_, i) => kinds[(from + i) % kinds.length](from + i));
}

test('segments stay valid through edits anywhere in the document', async (t) => {
  let blocks = labelledBlocks(700);
  const { reader, element, scheduler, renderer } = makeReader();
  reader.render(payload(blocks.join('\n\n')));
  scheduler.runAll();
  // Where the block that opens segment `k` is in the list.
  const opening = (k) => {
    const label = new RegExp(`${element.children[k].firstElementChild.textContent.match(/B\d+/)[0]}(?!\\d)`);
    return blocks.findIndex((block) => label.test(block));
  };
  const edits = {
    'the block that opens a segment removed': () => blocks.splice(opening(3), 1),
    'a heading put before the block that opens a segment': () => blocks.splice(opening(4), 0, '## New heading'),
    'a floating picture just before a boundary': () => blocks.splice(opening(5), 0, '<img align="right" src="f.png">'),
    'a long run inserted in the middle': () => blocks.splice(350, 0, ...labelledBlocks(400, 1000)),
    'most of the document removed': () => blocks.splice(20, blocks.length - 40),
    'everything replaced': () => {
      blocks = labelledBlocks(300, 5000);
    },
  };
  let version = 1;
  for (const [name, edit] of Object.entries(edits)) {
    await t.test(name, () => {
      const before = blocks.join('\n\n');
      edit();
      const source = blocks.join('\n\n');
      assert.notEqual(source, before);
      reader.render(payload(source, { version: ++version }));
      do assertValidSegments(element);
      while (scheduler.step());
      assert.equal(shownHtml(element), oneShot(renderer, source));
    });
  }
});

test('the segments of a kept block are kept with it', () => {
  const source = longDocument(100);
  const { reader, element, scheduler } = makeReader();
  reader.render(payload(source));
  scheduler.runAll();
  const blocks = shownBlocks(element);
  const segments = Array.from(element.children);
  reader.render(payload(source.replace('Paragraph 90 ', 'Changed 90 '), { version: 2 }));
  scheduler.runAll();
  const after = shownBlocks(element);
  assert.equal(after.filter((block, i) => block !== blocks[i]).length, 1);
  assert.deepEqual(Array.from(element.children), segments);
});

// A layout for the anchoring: every block is `height` px high, or `grown` once
// its segment has been laid out; a segment in `skipped` stands at its estimate
// of `estimate` px.
function fakeLayout(page, { height = 20, estimate = 600, skipped }) {
  const { window, element } = page;
  const observers = [];
  window.ResizeObserver = class {
    constructor(callback) {
      this.callback = callback;
      observers.push(this);
    }
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  window.scrollY = 0;
  const place = () => {
    const places = new Map();
    let y = 0;
    for (const segment of element.children) {
      const top = y;
      for (const block of segment.children) {
        places.set(block, { top: y, bottom: y + height });
        y += height;
      }
      if (skipped.has(segment)) y = top + estimate;
      places.set(segment, { top, bottom: y });
    }
    return places;
  };
  window.Element.prototype.getBoundingClientRect = function () {
    const box = place().get(this) ?? { top: 0, bottom: 0 };
    return { top: box.top - window.scrollY, bottom: box.bottom - window.scrollY };
  };
  window.Element.prototype.checkVisibility = function () {
    return !skipped.has(this.parentNode);
  };
  window.scrollBy = (x, y) => {
    window.scrollY += y;
  };
  const pageHeight = () => {
    const places = place();
    return Math.max(0, ...Array.from(element.children, (segment) => places.get(segment).bottom));
  };
  Object.defineProperty(window.document.documentElement, 'scrollHeight', { configurable: true, get: pageHeight });
  // Takes (x, y) or an options object, as the page's window does.
  window.scrollTo = (x, y) => {
    if (typeof x === 'object') y = x.top;
    window.scrollY = Math.max(0, Math.min(y, pageHeight() - window.innerHeight));
    window.dispatchEvent(new window.Event('scroll'));
  };
  return {
    scrollTo(y) {
      window.scrollY = y;
      window.dispatchEvent(new window.Event('scroll'));
    },
    // Layout ran: every observer hears of the segments given.
    resized(segments) {
      for (const observer of observers) observer.callback(segments.map((target) => ({ target, contentRect: { height: 1, width: 740 } })));
    },
  };
}

test('the block at the top of the view stays in place when segments above it are laid out', () => {
  const page = makePage();
  const skipped = new Set();
  const layout = fakeLayout(page, { skipped });
  const segments = new Segments({ element: page.element, window: page.window });
  const renderer = new Renderer({ window: page.window, nonce: 'n' });
  const parsed = renderer.parse(Array.from({ length: 400 }, (_, i) => `Paragraph ${i}.`).join('\n\n'));
  segments.insert(renderer.build(parsed, 0, parsed.chunks.length, { editable: false }).fragment);
  const [, second, third, fourth] = page.element.children;
  // After a jump into the fourth segment, the two before it are still skipped.
  skipped.add(second).add(third);
  layout.scrollTo(page.element.children[3].getBoundingClientRect().top + 15);
  const anchor = fourth.firstElementChild;
  const top = anchor.getBoundingClientRect().top;
  // The third one is laid out while the view scrolls up into it.
  skipped.delete(third);
  layout.resized([third]);
  assert.equal(anchor.getBoundingClientRect().top, top);

  // At the top of the page nothing is held.
  layout.scrollTo(0);
  skipped.delete(second);
  layout.resized([second]);
  assert.equal(page.window.scrollY, 0);
});

test('a view at the end of the page stays at the end while heights settle, until content changes', () => {
  const page = makePage();
  const skipped = new Set();
  const layout = fakeLayout(page, { skipped, estimate: 290 });
  const segments = new Segments({ element: page.element, window: page.window });
  const renderer = new Renderer({ window: page.window, nonce: 'n' });
  const parsed = renderer.parse(Array.from({ length: 400 }, (_, i) => `Paragraph ${i}.`).join('\n\n'));
  segments.insert(renderer.build(parsed, 0, parsed.chunks.length, { editable: false }).fragment);
  const children = Array.from(page.element.children);
  for (const segment of children.slice(1)) skipped.add(segment);
  const end = () => page.document.documentElement.scrollHeight - page.window.innerHeight;

  // End: the last segment comes into view and is laid out taller than its estimate.
  segments.scrollToEnd();
  assert.equal(page.window.scrollY, end());
  const before = end();
  skipped.delete(children.at(-1));
  layout.resized([children.at(-1)]);
  assert.notEqual(end(), before);
  assert.equal(page.window.scrollY, end());

  // Scrolled there by hand (the scroll bar at the bottom): the same.
  layout.scrollTo(0);
  layout.scrollTo(end());
  skipped.delete(children.at(-2));
  layout.resized([children.at(-2)]);
  assert.equal(page.window.scrollY, end());

  // Blocks added at the end are no settling: the view stays where it was.
  const y = page.window.scrollY;
  segments.keepPlace(() => segments.insert(renderer.build(parsed, 0, 50, { editable: false }).fragment));
  layout.resized([page.element.lastElementChild]);
  assert.equal(page.window.scrollY, y);
});

test('segments near the view are marked to be laid out ahead', () => {
  const page = makePage();
  let observer;
  page.window.IntersectionObserver = class {
    constructor(callback, options) {
      this.callback = callback;
      this.options = options;
      this.targets = [];
      observer = this;
    }
    observe(target) {
      this.targets.push(target);
    }
    unobserve(target) {
      this.targets = this.targets.filter((other) => other !== target);
    }
    disconnect() {
      this.targets = [];
    }
  };
  const segments = new Segments({ element: page.element, window: page.window });
  const renderer = new Renderer({ window: page.window, nonce: 'n' });
  const parsed = renderer.parse(Array.from({ length: 300 }, (_, i) => `Paragraph ${i}.`).join('\n\n'));
  segments.insert(renderer.build(parsed, 0, parsed.chunks.length, { editable: false }).fragment);
  assert.deepEqual(observer.targets, Array.from(page.element.children));
  assert.match(observer.options.rootMargin, /^\d+%/);
  const [first, second] = page.element.children;
  observer.callback([{ target: first, isIntersecting: true }, { target: second, isIntersecting: true }]);
  observer.callback([{ target: first, isIntersecting: false }]);
  assert.equal(first.classList.contains(NEAR_CLASS), false);
  assert.equal(second.classList.contains(NEAR_CLASS), true);
  segments.clear();
  assert.deepEqual(observer.targets, []);
});
