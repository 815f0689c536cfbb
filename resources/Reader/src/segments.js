// SPDX-License-Identifier: GPL-3.0-or-later
// The blocks of the reader live in segments: elements holding a run of
// top-level blocks each, which the browser neither lays out nor paints while
// they are off screen (content-visibility in the style sheet). A segment shows
// an estimate of its height until it has been laid out once, and its last
// height after that.
//
// A segment is a formatting context of its own, so a boundary must not change
// how the page looks. A segment begins only with a block whose top margin is
// zero and lets no margin of its content through: the bottom margin of the
// block before then stays at the end of the segment before, as tall as it would
// have been. Nor does a segment begin soon after a floating picture, which
// would otherwise stop at the boundary instead of beside the text after it.
//
// The browser keeps no reading position of its own when content above it
// changes height: once the reader has scrolled, the block at the top of the
// view is held in place; a view at the end of the page stays at the end.
//
// Estimates are only estimates: once the document is in, the segments not yet
// laid out are laid out one at a time in the background, a few milliseconds a
// frame, and each keeps its height. The page's height then stops changing, so
// the scroll bar keeps its length and a position near the end is where it
// says.

export const SEGMENT_CLASS = 'segment';
// Segments within a view's height of the view are laid out ahead, while
// nothing of them is seen yet.
export const NEAR_CLASS = 'near';
// A segment being measured: laid out although it is not near the view.
export const MEASURE_CLASS = 'measure';
// Background measuring stops for the frame after this long.
const MEASURE_BUDGET_MS = 4;
const NEAR_MARGIN = '100% 0px';
// Segments grow to this size; the first ones are smaller, so the first screen
// lays out little.
const SEGMENT_BLOCKS = 100;
const FIRST_SEGMENT_BLOCKS = 25;
// A segment that grew past this is split.
const MAX_SEGMENT_BLOCKS = 2 * SEGMENT_BLOCKS;
// Blocks after a floating picture that stay in its segment.
const FLOAT_REACH = 50;

// Blocks without a top margin that keep the margins of their content inside
// (by padding, a formatting context of their own, or inline content only).
const CLOSED = new Set(['P', 'PRE', 'TABLE', 'BLOCKQUOTE']);
const INLINE = new Set([
  'A', 'ABBR', 'B', 'BDI', 'BDO', 'BR', 'CITE', 'CODE', 'DATA', 'DEL', 'DFN', 'EM', 'I', 'IMG', 'INPUT', 'INS',
  'KBD', 'MARK', 'Q', 'S', 'SAMP', 'SMALL', 'SPAN', 'STRONG', 'SUB', 'SUP', 'TIME', 'U', 'VAR', 'WBR',
]);
// Elements that an align attribute of left or right makes float.
const FLOATING = new Set(['IMG', 'TABLE', 'VIDEO', 'EMBED', 'OBJECT', 'IFRAME', 'INPUT']);
const FLOAT_SELECTOR = '[align=left i], [align=right i]';
const SIDE = /^\s*(?:left|right)\s*$/i;

function isFloat(element) {
  return FLOATING.has(element.tagName) && SIDE.test(element.getAttribute('align') ?? '');
}

// Whether `element` holds (or is) a floating element.
export function holdsFloat(element) {
  return isFloat(element) || element.querySelector(FLOAT_SELECTOR) !== null;
}

// Whether a segment may begin with the top-level block `element`.
export function opensSegment(element) {
  if (isFloat(element)) return false;
  if (CLOSED.has(element.tagName)) return true;
  if (element.tagName !== 'UL' && element.tagName !== 'OL') return false;
  // A list has no top margin; its first item passes on that of its start.
  const item = element.firstElementChild;
  if (item === null) return false;
  for (const node of item.childNodes) {
    if (node.nodeType === 3) {
      if (node.data.trim() !== '') return true;
    } else if (node.nodeType === 1) {
      return (INLINE.has(node.tagName) || CLOSED.has(node.tagName)) && !isFloat(node);
    }
  }
  return true;
}

// The width and height of a line of text at `fontSize` with the measure
// `width` (0 for none) in `window`, as the style sheet sets them out: the page
// keeps 52 px either side.
export function lineMetrics(window, fontSize, width) {
  const view = Math.max(1, window.innerWidth - 104);
  return { lineWidth: width > 0 ? Math.min(width, view) : view, lineHeight: 1.68 * fontSize };
}

function targetBlocks(index) {
  return Math.min(SEGMENT_BLOCKS, FIRST_SEGMENT_BLOCKS << Math.min(index, 8));
}

export class Segments {
  #element;
  #window;
  // Top-level blocks that hold a floating element.
  #floats = new WeakSet();
  // What the estimates go by: the size of the text, the measure (0 for
  // none) and, once a segment was laid out, the width of a line.
  #fontSize = 16;
  #measure = 0;
  #lineWidth = 0;
  // Laid-out height over estimated height, over the segments laid out so far.
  #measured = 0;
  #estimated = 0;
  #estimates = new WeakMap();
  #observer = null;
  #near = null;
  // The block held in place and its top in the view: { node, top }.
  #anchor = null;
  // The view stays at the end of the page while heights settle.
  #atEnd = false;
  #scheduler;
  // Cancels the background measuring, while it runs.
  #measuring = null;

  constructor({ element, window, scheduler = null }) {
    this.#element = element;
    this.#window = window;
    this.#scheduler = scheduler;
    const Observer = window.ResizeObserver;
    if (typeof Observer === 'function') {
      this.#observer = new Observer((entries) => this.#resized(entries));
      window.addEventListener('scroll', () => this.#scrolled(), { passive: true });
    }
    const Intersection = window.IntersectionObserver;
    if (typeof Intersection === 'function') {
      this.#near = new Intersection(
        (entries) => {
          for (const entry of entries) entry.target.classList.toggle(NEAR_CLASS, entry.isIntersecting);
        },
        { rootMargin: NEAR_MARGIN },
      );
    }
  }

  // The text size and measure (0 for none) the estimates go by.
  setMetrics({ fontSize, width }) {
    if (fontSize !== this.#fontSize || width !== this.#measure) this.#lineWidth = 0;
    this.#fontSize = fontSize;
    this.#measure = width;
  }

  // Whether `node` is in a segment of the element.
  holds(node) {
    const segment = node.parentNode;
    return segment !== null && segment.parentNode === this.#element && segment.classList?.contains(SEGMENT_CLASS) === true;
  }

  // Empties the element.
  clear() {
    this.#stopMeasuring();
    this.#observer?.disconnect();
    this.#near?.disconnect();
    this.#element.replaceChildren();
    this.#anchor = null;
    this.#atEnd = false;
  }

  // Goes to the end of the page and stays there while the heights of the
  // segments brought into view settle.
  scrollToEnd() {
    this.#anchor = null;
    this.#atEnd = true;
    this.#toEnd();
  }

  // Lays out, in the background, the segments that still stand at an
  // estimate, so that each keeps its real height. Only in a page that lays
  // out (one with a ResizeObserver).
  measure() {
    if (this.#observer === null || this.#scheduler === null) return;
    this.#stopMeasuring();
    let next = this.#element.firstElementChild;
    const step = () => {
      this.#measuring = null;
      const start = this.#scheduler.now();
      const change = () => {
        while (next !== null) {
          const segment = next;
          next = segment.nextElementSibling;
          if (segment.parentNode !== this.#element || !this.#estimates.has(segment)) continue;
          this.#measureOne(segment);
          if (this.#scheduler.now() - start >= MEASURE_BUDGET_MS) break;
        }
      };
      if (this.#atEnd) {
        change();
        this.#toEnd();
      } else {
        this.keepPlace(change, { release: false });
      }
      if (next !== null) this.#measuring = this.#scheduler.afterPaint(step);
    };
    this.#measuring = this.#scheduler.afterPaint(step);
  }

  #stopMeasuring() {
    this.#measuring?.();
    this.#measuring = null;
  }

  #measureOne(segment) {
    const estimate = this.#estimates.get(segment);
    segment.classList.add(MEASURE_CLASS);
    const height = segment.getBoundingClientRect().height;
    segment.classList.remove(MEASURE_CLASS);
    this.#estimates.delete(segment);
    if (!(height > 0)) return;
    this.#measured += height;
    this.#estimated += estimate;
    segment.style.containIntrinsicSize = `auto ${height}px`;
  }

  #root() {
    const document = this.#window.document;
    return document.scrollingElement ?? document.documentElement;
  }

  #toEnd() {
    const root = this.#root();
    const end = Math.max(0, root.scrollHeight - this.#window.innerHeight);
    // At once: a smooth scroll still under way (Home pressed just before) stops here.
    if (this.#window.scrollY !== end) this.#window.scrollTo({ left: 0, top: end, behavior: 'instant' });
  }

  #isAtEnd() {
    const y = this.#window.scrollY;
    const height = this.#root().scrollHeight;
    return y > 0 && height > this.#window.innerHeight && y + this.#window.innerHeight >= height - 1;
  }

  // Puts the nodes of `fragment` in before `before`, a node in a segment, or
  // at the end when it is null. `raw` holds the top-level elements of the
  // fragment that may hold floating pictures.
  insert(fragment, { before = null, raw = [] } = {}) {
    for (const element of raw) if (holdsFloat(element)) this.#floats.add(element);
    if (before === null) {
      this.#append(Array.from(fragment.childNodes));
      return;
    }
    const segment = before.parentNode;
    const previous = before.previousSibling ?? segment.previousElementSibling?.lastChild ?? null;
    const target = previous === null ? segment : previous.parentNode;
    target.insertBefore(fragment, previous === null ? before : previous.nextSibling);
    this.#settle([target]);
  }

  // Takes `nodes` out of their segments.
  remove(nodes) {
    const touched = new Set();
    for (const node of nodes) {
      const segment = node.parentNode;
      if (segment === null) continue;
      node.remove();
      touched.add(segment);
    }
    this.#settle(Array.from(touched));
  }

  // Adds nodes at the end: to the last segment until it is full, then to new
  // segments, which go in together.
  #append(nodes) {
    const element = this.#element;
    const added = [];
    let segment = element.lastElementChild;
    let index = element.childElementCount - 1;
    let blocks = segment === null ? 0 : segment.childElementCount;
    let sinceFloat = segment === null ? FLOAT_REACH : this.#blocksSinceFloat(segment);
    // The last segment, when nodes went into it.
    let grown = null;
    for (const node of nodes) {
      const block = node.nodeType === 1;
      const full = segment !== null && blocks >= targetBlocks(index) && sinceFloat >= FLOAT_REACH;
      if (segment === null || (block && full && opensSegment(node))) {
        segment = this.#create();
        added.push(segment);
        index++;
        blocks = 0;
      }
      if (added.length === 0) grown = segment;
      segment.append(node);
      if (!block) continue;
      blocks++;
      sinceFloat = this.#floats.has(node) ? 0 : sinceFloat + 1;
    }
    if (grown !== null) this.#estimate(grown);
    for (const created of added) this.#estimate(created);
    element.append(...added);
    for (const created of added) this.#watch(created);
  }

  // Keeps the segments around those that changed valid: none empty, every
  // boundary one that changes nothing, none too large.
  #settle(segments) {
    for (let segment of segments) {
      if (segment.parentNode !== this.#element) continue;
      if (segment.firstChild === null) {
        this.#drop(segment);
        continue;
      }
      const previous = segment.previousElementSibling;
      if (previous !== null && !this.#validBoundary(previous, segment)) {
        this.#merge(previous, segment);
        segment = previous;
      }
      for (let next = segment.nextElementSibling; next !== null && !this.#validBoundary(segment, next); ) {
        this.#merge(segment, next);
        next = segment.nextElementSibling;
      }
      if (segment.childElementCount > MAX_SEGMENT_BLOCKS) this.#split(segment);
      else this.#estimate(segment);
    }
  }

  #validBoundary(before, segment) {
    const first = segment.firstElementChild;
    return first !== null && opensSegment(first) && this.#blocksSinceFloat(before) >= FLOAT_REACH;
  }

  // Top-level blocks at the end of `segment` (and those before it) after the
  // last one that holds a float, up to FLOAT_REACH.
  #blocksSinceFloat(segment) {
    let count = 0;
    for (let current = segment; current !== null; current = current.previousElementSibling) {
      for (let block = current.lastElementChild; block !== null; block = block.previousElementSibling) {
        if (this.#floats.has(block)) return count;
        if (++count >= FLOAT_REACH) return count;
      }
    }
    return FLOAT_REACH;
  }

  // Moves the content of `segment` to the end of `into`.
  #merge(into, segment) {
    into.append(...segment.childNodes);
    this.#drop(segment);
  }

  // Cuts `segment` into segments of about SEGMENT_BLOCKS blocks. Every node
  // moves once (no ranges: live ones slow down every later change).
  #split(segment) {
    const groups = [[]];
    const total = segment.childElementCount;
    let seen = 0;
    let blocks = 0;
    let sinceFloat = segment.previousElementSibling === null ? FLOAT_REACH : this.#blocksSinceFloat(segment.previousElementSibling);
    for (const node of Array.from(segment.childNodes)) {
      if (node.nodeType === 1) {
        const rest = total - seen;
        if (blocks >= SEGMENT_BLOCKS && rest > SEGMENT_BLOCKS / 4 && sinceFloat >= FLOAT_REACH && opensSegment(node)) {
          groups.push([]);
          blocks = 0;
        }
        blocks++;
        seen++;
        sinceFloat = this.#floats.has(node) ? 0 : sinceFloat + 1;
      }
      groups.at(-1).push(node);
    }
    const created = groups.slice(1).map((nodes) => {
      const next = this.#create();
      next.append(...nodes);
      return next;
    });
    segment.after(...created);
    for (const each of [segment, ...created]) this.#estimate(each);
    for (const each of created) this.#watch(each);
  }

  #create() {
    const segment = this.#element.ownerDocument.createElement('div');
    segment.className = SEGMENT_CLASS;
    return segment;
  }

  #watch(segment) {
    this.#observer?.observe(segment);
    this.#near?.observe(segment);
  }

  #drop(segment) {
    this.#observer?.unobserve(segment);
    this.#near?.unobserve(segment);
    segment.remove();
  }

  // The height `segment` stands at until it has been laid out: lines of text
  // and rows at the line height, and the margins between blocks.
  #estimate(segment) {
    const size = this.#fontSize;
    const metrics = lineMetrics(this.#window, size, this.#measure);
    // Once a segment was laid out, the width of its lines.
    const perLine = Math.max(16, (this.#lineWidth || metrics.lineWidth) / (0.5 * size));
    const line = metrics.lineHeight;
    let lines = 0;
    let gaps = 0;
    for (let block = segment.firstElementChild; block !== null; block = block.nextElementSibling) {
      const text = block.textContent;
      let rows = 1;
      switch (block.tagName) {
        case 'PRE':
          rows = text.split('\n').length + 1;
          break;
        case 'TABLE':
          rows = block.getElementsByTagName('tr').length * 1.2;
          break;
        case 'UL':
        case 'OL':
          rows = block.getElementsByTagName('li').length * 1.2;
          break;
        case 'HR':
          rows = 0;
          gaps += 3;
          break;
        default:
          if (/^H[1-6]$/.test(block.tagName)) rows = 1.5 + Math.ceil(text.length / perLine);
      }
      lines += Math.max(rows, Math.ceil(text.length / perLine));
      gaps++;
    }
    const ratio = this.#estimated > 0 ? this.#measured / this.#estimated : 1;
    const estimate = Math.max(1, Math.round((lines * line + gaps * 1.1 * size) * ratio));
    this.#estimates.set(segment, estimate);
    segment.style.containIntrinsicSize = `auto ${estimate}px`;
  }

  // Runs `change`. Once the reader has scrolled, the block at the top of the
  // view stays where it is: content changed above it moves the view along.
  // Changed content is no settling of heights: a view at the end of the page
  // no longer follows the end, unless `release` is false.
  keepPlace(change, { release = true } = {}) {
    if (release) this.#atEnd = false;
    const anchor = this.#topBlock();
    change();
    if (anchor === null || !anchor.node.isConnected) return;
    const moved = anchor.node.getBoundingClientRect().top - anchor.top;
    if (moved !== 0) this.#window.scrollBy(0, moved);
    this.#anchor = { node: anchor.node, top: anchor.top };
  }

  #scrolled() {
    this.#atEnd = this.#isAtEnd();
    this.#anchor = this.#atEnd ? null : this.#topBlock();
  }

  // The first block that reaches below the top of the view, in a segment that
  // is laid out, and where it is; null at the top of the page.
  #topBlock() {
    if (this.#window.scrollY <= 0) return null;
    const segments = this.#element.children;
    let low = 0;
    let high = segments.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (segments[middle].getBoundingClientRect().bottom > 0) high = middle;
      else low = middle + 1;
    }
    for (let i = low; i < segments.length && i <= low + 1; i++) {
      const first = segments[i].firstElementChild;
      if (first === null || first.checkVisibility?.({ contentVisibilityAuto: true }) === false) continue;
      for (let block = first; block !== null; block = block.nextElementSibling) {
        const box = block.getBoundingClientRect();
        if (box.bottom > 0) return { node: block, top: box.top };
      }
    }
    return null;
  }

  // After layout, before the frame is painted: segments changed height.
  #resized(entries) {
    for (const entry of entries) {
      const segment = entry.target;
      const estimate = this.#estimates.get(segment);
      const height = entry.contentRect.height;
      if (estimate === undefined || height === estimate) continue;
      // Laid out for the first time: the estimates learn from it.
      if (segment.firstElementChild?.checkVisibility?.({ contentVisibilityAuto: true }) === false) continue;
      this.#estimates.delete(segment);
      this.#measured += height;
      this.#estimated += estimate;
      this.#lineWidth = entry.contentRect.width;
    }
    if (this.#atEnd) {
      this.#toEnd();
      return;
    }
    const anchor = this.#anchor;
    if (anchor === null || !anchor.node.isConnected) return;
    const moved = anchor.node.getBoundingClientRect().top - anchor.top;
    if (moved === 0) return;
    this.#window.scrollBy(0, moved);
    anchor.top = anchor.node.getBoundingClientRect().top;
  }
}
