// SPDX-License-Identifier: GPL-3.0-or-later
// The reader: renders each payload into the #reader element. Large documents
// are built in slices, the first at once and the rest after the first frame
// has been painted; a new version of the same document replaces only the
// chunks that changed, so the reading position stays where it was. A long
// document shows its beginning first while the rest is parsed a part at a
// time, off the page when a background parser is at hand. The blocks live in
// segments (segments.js), which are laid out only near the view. A document
// whose beginning has math waits for the math renderer to load.
import { Renderer } from './render.js';
import { MathPending } from './math.js';
import { readPayload, applyStyle } from './payload.js';
import { reparse, gathers, gathersAfterEdit } from './reparse.js';
import { frameScheduler } from './scheduler.js';
import { Segments, lineMetrics } from './segments.js';

export const FIRST_SLICE_BLOCKS = 150;
const LATER_SLICE_BLOCKS = 1000;
// Later slices double up to this size. Each frame costs more than what it
// adds, so a large document is built in a few dozen frames rather than
// hundreds; but the page stays busy through a frame, and one of a few
// thousand blocks already takes a quarter of a second.
const MAX_SLICE_BLOCKS = 3000;
const SLICE_BUDGET_MS = 12;
// Documents longer than this (in UTF-16 units) show a parse of their
// beginning first; so do those over twice as long as the beginning that
// define no link references, which a parse of the beginning would not know.
export const PREVIEW_THRESHOLD = 64_000;
// The beginning: half as much again as a screen of dense text holds at the
// size and measure of the page, within these bounds.
const PREVIEW_LENGTH = [3_000, 16_000];
// Handing a source to the background parser costs the page a copy of it
// (some 7 ms a million units): one longer than this waits for the first paint.
export const DEFERRED_PARSE_LENGTH = 1_000_000;

function previewLength(window, { fontSize, width }) {
  const { lineWidth, lineHeight } = lineMetrics(window, fontSize, width);
  const screen = (lineWidth / (0.45 * fontSize)) * (window.innerHeight / lineHeight);
  const [low, high] = PREVIEW_LENGTH;
  return Number.isFinite(screen) ? Math.round(Math.min(high, Math.max(low, 1.5 * screen))) : high;
}

// Where the shown beginning ends: after the last blank line before `length`,
// else after the last line break.
function previewEnd(source, length) {
  const head = source.slice(0, length);
  const blank = /\n[ \t]*\r?\n/g;
  let end = -1;
  for (let match; (match = blank.exec(head)) !== null; ) end = match.index + match[0].length;
  if (end < 0) end = head.lastIndexOf('\n') + 1;
  return end > 0 ? end : head.length;
}

function sumBlocks(chunks, from, to) {
  let blocks = 0;
  for (let i = from; i < to; i++) blocks += chunks[i].blocks;
  return blocks;
}

// The first node of the records in `lists`, in order.
function firstNode(lists) {
  for (const records of lists) {
    for (const record of records) {
      if (record.nodes.length > 0) return record.nodes[0];
    }
  }
  return null;
}

export class Reader {
  #window;
  #element;
  #segments;
  #renderer;
  #scheduler;
  #backgroundParser;
  #firstSliceBlocks;
  #previewThreshold;
  #previewLength;
  #deferredParseLength;

  #identity = null;
  #metrics = { fontSize: 16, width: 740 };
  #source = null;
  // Whether #source may hold what is gathered from the whole document, once
  // known; else null.
  #gathered = null;
  #version = 0;
  #editable = false;
  // What #element holds, chunk by chunk, in order: { html, nodes }.
  #mounted = [];
  // The slices still to build, or null.
  #job = null;
  // The parse of a long document still coming in, after its beginning is
  // shown: { source, parsed, cancel }.
  #pendingParse = null;
  // The beginning shown ahead of its document's whole payload (`preview`),
  // until that payload comes.
  #head = null;
  // The element keeps its former height while a new version is built.
  #heldHeight = false;
  // Those waiting for the whole document to be in the element.
  #waiters = [];
  // A render or preview that waits for the math renderer: { done }, a
  // promise that settles once it has run.
  #waiting = null;
  // End was pressed while the document was still being parsed, and the
  // reader has not scrolled since.
  #endWanted = false;

  constructor({
    window,
    element,
    scheduler = frameScheduler(window),
    renderer,
    backgroundParser = null,
    firstSliceBlocks = FIRST_SLICE_BLOCKS,
    previewThreshold = PREVIEW_THRESHOLD,
    previewLength = null,
    deferredParseLength = DEFERRED_PARSE_LENGTH,
  }) {
    this.#window = window;
    this.#element = element;
    this.#segments = new Segments({ element, window, scheduler });
    this.#scheduler = scheduler;
    this.#renderer = renderer ?? new Renderer({ window });
    this.#backgroundParser = backgroundParser;
    this.#firstSliceBlocks = firstSliceBlocks;
    this.#previewThreshold = previewThreshold;
    this.#previewLength = previewLength;
    this.#deferredParseLength = deferredParseLength;
    // The reader's own scrolling ends a wait for the end (End itself sets it again).
    const moved = () => {
      this.#endWanted = false;
    };
    for (const type of ['keydown', 'wheel', 'pointerdown', 'touchstart']) window.addEventListener(type, moved, { passive: true });
  }

  get version() {
    return this.#version;
  }

  get editable() {
    return this.#editable;
  }

  get pending() {
    return this.#job !== null || this.#pendingParse !== null || this.#head !== null || this.#waiting !== null;
  }

  // While the last render or preview waits for the math renderer, a promise
  // that settles once it has run; else null.
  get waiting() {
    return this.#waiting?.done ?? null;
  }

  // Goes to the end of the document and stays there while the heights of the
  // blocks there settle. Its last blocks are built first; the rest comes in
  // above them in slices. While the document is still being parsed, the view
  // goes to the end of what is shown, and to the end of the document once its
  // parse is in, unless the reader has scrolled meanwhile (a key, the wheel,
  // the pointer).
  scrollToEnd() {
    this.#buildEnd();
    this.#segments.scrollToEnd();
    this.#endWanted = this.#pendingParse !== null;
  }

  // Builds the last blocks of the document ahead of those still to come.
  #buildEnd() {
    const job = this.#job;
    if (!job || job.parsed.complete === false || job.next >= job.end) return;
    const { chunks } = job.parsed;
    let start = job.end;
    for (let blocks = 0; start > job.next && blocks < this.#firstSliceBlocks; ) blocks += chunks[--start].blocks;
    if (start <= job.next) {
      this.#segments.keepPlace(() => this.#buildSlice(job, Infinity), { release: false });
    } else {
      const tail = { ...job, next: start, built: [] };
      this.#buildSlice(tail, Infinity);
      job.suffix = tail.built.concat(job.suffix);
      job.before = firstNode([tail.built]) ?? job.before;
      job.end = start;
    }
    if (job.next >= job.end && job.parsed.complete !== false) {
      job.cancel?.();
      job.cancel = null;
      this.#finish(job);
    }
  }

  // After End while the parse was still coming in: once it is in, the view
  // goes on to the end of the document, unless the reader scrolled away.
  #followEnd() {
    if (!this.#endWanted || this.#pendingParse !== null) return;
    this.#endWanted = false;
    this.scrollToEnd();
  }

  taskOf(element) {
    return this.#renderer.taskOf(element);
  }

  // Renders a payload (a JSON string or an object). Throws when it cannot.
  render(input) {
    this.#waiting = null;
    // A render run again takes the payload as read, not its JSON again.
    let payload = input;
    try {
      payload = readPayload(input);
      this.#render(payload);
    } catch (error) {
      this.#waitForMath(error, () => this.render(payload));
    } finally {
      this.#settle();
    }
  }

  // Renders an edit of the text the page holds: a payload whose `edit`
  // ({ base, from, removed, inserted }, offsets in UTF-16 units) stands for its
  // source, the text of version `base` with the edit applied. Answers false,
  // changing nothing, when the page does not hold that text (the app then
  // sends the whole); else renders as `render` does and answers true.
  edit(input) {
    const payload = typeof input === 'string' ? JSON.parse(input) : input;
    const edit = payload?.edit;
    const previous = this.#source;
    if (
      previous === null ||
      edit === null ||
      typeof edit !== 'object' ||
      edit.base !== this.#version ||
      payload.identity !== this.#identity ||
      typeof edit.inserted !== 'string' ||
      !Number.isSafeInteger(edit.from) ||
      !Number.isSafeInteger(edit.removed) ||
      edit.from < 0 ||
      edit.removed < 0 ||
      edit.from + edit.removed > previous.length
    )
      return false;
    const { from, removed, inserted } = edit;
    const source = previous.slice(0, from) + inserted + previous.slice(from + removed);
    this.#waiting = null;
    let read = null;
    try {
      read = readPayload({ ...payload, source });
      this.#render(read, { from, removed, inserted });
    } catch (error) {
      this.#waitForMath(error, () => this.render(read));
    } finally {
      this.#settle();
    }
    return true;
  }

  // Shows the beginning of a long document whose whole payload is on its way
  // (a payload whose source is that beginning); what is already shown stays
  // until the whole comes. Throws when it cannot.
  preview(input) {
    this.#waiting = null;
    let payload = input;
    try {
      payload = readPayload(input);
      this.#apply(payload);
      this.#source = null;
      if (this.#mounted.length > 0 || this.#job || this.#pendingParse) return;
      const length = this.#previewLength ?? previewLength(this.#window, this.#metrics);
      const head = payload.source.slice(0, previewEnd(payload.source, length));
      const parsed = this.#renderer.parse(head);
      this.#head = head;
      this.#rebuild(parsed, { firstSliceOnly: true });
    } catch (error) {
      this.#waitForMath(error, () => this.preview(payload));
    } finally {
      this.#settle();
    }
  }

  // A parse on the page met a formula while the math renderer loads (nothing
  // was shown of it): `retry` runs once it has loaded, unless another render
  // or preview came meanwhile. Any other error is thrown on.
  #waitForMath(error, retry) {
    if (!(error instanceof MathPending)) throw error;
    const waiting = {};
    waiting.done = error.ready.then(() => {
      if (this.#waiting === waiting) retry();
    });
    this.#waiting = waiting;
  }

  // Builds all that is still to come of the current document without waiting
  // for frames; resolves (to true) once all of it is in the element, or, when
  // a newer render came meanwhile, all of that one.
  finish() {
    if (!this.pending) return Promise.resolve(true);
    return new Promise((resolve) => {
      this.#waiters.push(resolve);
      this.#settle();
    });
  }

  // `edit`, when known, is the edit that turned the text shown into the
  // payload's ({ from, removed, inserted }).
  #render(payload, edit = null) {
    this.#apply(payload);
    if (payload.source === this.#source) return;
    const previous = this.#source;
    // Applying the settings may have cleared what was shown.
    if (previous === null) edit = null;
    const gathered =
      edit && gathersAfterEdit(this.#gathered ?? gathers(previous), payload.source, edit.from, edit.inserted);
    this.#source = null;
    this.#show(payload.source, previous, edit && { ...edit, gathered });
    this.#source = payload.source;
    this.#gathered = gathered;
  }

  // Takes in the settings, identity and version of a payload.
  #apply(payload) {
    // A new size, face or measure moves the text: the block at the top of the view stays put.
    this.#segments.keepPlace(() => applyStyle(this.#window.document.documentElement, payload), { release: false });
    this.#metrics = { fontSize: payload.fontSize, width: payload.width };
    this.#segments.setMetrics(this.#metrics);
    this.#version = payload.version;
    if (payload.identity !== this.#identity) {
      this.#clear();
      this.#identity = payload.identity;
      this.#window.scrollTo(0, 0);
    } else if (!this.#intact()) {
      this.#clear();
    }
    if (payload.editable !== this.#editable) {
      this.#editable = payload.editable;
      this.#updateEditable();
    }
    this.#restoreTaskStates();
    return payload;
  }

  // Builds whatever is still pending, at once. When the rest of the document
  // has to wait for the math renderer, it comes in as it would, and this
  // answers a promise that resolves once the renderer has loaded.
  flush() {
    const pending = this.#pendingParse;
    let waiting = null;
    if (pending) {
      const { parsed, ready } = this.#parseNow(pending.source);
      waiting = ready;
      if (parsed) {
        this.#cancelParse();
        this.#build(parsed);
      }
    }
    const job = this.#job;
    if (!job) return waiting;
    job.cancel?.();
    job.cancel = null;
    this.#segments.keepPlace(() => this.#buildSlice(job, Infinity));
    this.#finish(job);
    this.#settle();
    return waiting;
  }

  // While someone waits for the whole document, builds what there is at once
  // and answers them when nothing is left to come.
  #settle() {
    if (this.#waiters.length === 0) return;
    if (this.pending && !this.#intact()) this.#abandon();
    this.#pendingParse?.hurry();
    if (this.#job) this.#advance(this.#job);
    if (this.pending) return;
    const waiters = this.#waiters;
    this.#waiters = [];
    for (const resolve of waiters) resolve(true);
  }

  // Parsing a long document takes a while. When nothing is shown yet, its
  // beginning is parsed and shown first; the whole parse comes in after the
  // first frame, and the chunks that come out the same are kept.
  #show(source, previous = null, edit = null) {
    // All of the text before is shown: only what the edit touched is parsed again.
    const shown = previous !== null && !this.#job && !this.#pendingParse && this.#head === null;
    this.#cancelParse();
    // The beginning shown stays when this is its document's whole.
    const head = this.#head;
    this.#head = null;
    if (head !== null && source.startsWith(head) && this.#intact()) {
      this.#pendingParse = this.#parseLater(source);
      return;
    }
    const length = this.#previewLength ?? previewLength(this.#window, this.#metrics);
    const long = source.length > this.#previewThreshold || (source.length > 2 * length && !source.includes(']:'));
    if (long && this.#mounted.length === 0 && !this.#job) {
      const end = previewEnd(source, length);
      this.#rebuild(this.#renderer.parse(source.slice(0, end)), { firstSliceOnly: true });
      this.#pendingParse = this.#parseLater(source);
      return;
    }
    const renderer = this.#renderer;
    const edited = shown ? reparse((text) => renderer.parse(text), this.#mounted, previous, source, edit) : null;
    this.#rebuild(edited ?? renderer.parse(source));
  }

  // Starts the whole parse of `source`: in the background parser when there is
  // one (its chunks are taken in after the first paint; a long source goes to
  // it only then), else on the page after the first paint. On the page it is
  // parsed in one go: steps would keep the page responsive but make the whole
  // take longer. Hurried, it takes in the chunks without waiting for the paint;
  // a background parse is still waited for, as it is ahead of a parse started
  // on the page now.
  #parseLater(source) {
    const pending = { source, parsed: { chunks: [], complete: false }, cancel: null, hurry: null };
    let painted = false;
    let failed = false;
    let cancelBackground = null;
    const onPage = () => {
      const { parsed, ready } = this.#parseNow(source);
      if (ready) {
        ready.then(() => {
          if (this.#pendingParse !== pending) return;
          onPage();
          this.#settle();
        });
        return;
      }
      // Those that came in from the background parser are the same.
      this.#received(pending, parsed.chunks.slice(pending.parsed.chunks.length), true, true);
    };
    const startBackground = () => {
      cancelBackground =
        this.#backgroundParser?.parse(source, this.#renderer.nonce, {
          chunks: (chunks, done) => {
            if (this.#pendingParse !== pending) return;
            this.#received(pending, chunks, done, painted);
            this.#settle();
          },
          failed: () => {
            if (this.#pendingParse !== pending || failed) return;
            failed = true;
            if (painted) onPage();
            this.#settle();
          },
        }) ?? null;
    };
    const deferred = source.length > this.#deferredParseLength;
    if (!deferred) startBackground();
    const onPainted = () => {
      if (deferred) startBackground();
      painted = true;
      if (!cancelBackground || failed) onPage();
      else this.#received(pending, [], pending.parsed.complete, true);
    };
    const cancelPaint = this.#scheduler.afterPaint(onPainted);
    pending.cancel = () => {
      cancelPaint();
      cancelBackground?.();
    };
    pending.hurry = () => {
      if (painted) return;
      cancelPaint();
      onPainted();
    };
    return pending;
  }

  // Takes in chunks of the whole parse; once the first frame is painted, builds
  // them as they come.
  #received(pending, chunks, done, painted) {
    const parsed = pending.parsed;
    for (const chunk of chunks) parsed.chunks.push(chunk);
    if (done) parsed.complete = true;
    if (!painted) return;
    if (done) this.#pendingParse = null;
    const job = this.#job;
    if (job && job.parsed === parsed) {
      job.end = parsed.chunks.length;
      this.#advance(job);
      this.#followEnd();
      return;
    }
    // The chunks decide which of those shown can stay; wait until they do.
    const old = this.#mounted;
    const n = parsed.chunks.length;
    let p = 0;
    while (p < n && p < old.length && parsed.chunks[p].html === old[p].html) p++;
    if (!done && p === n && p < old.length) return;
    // The app wrote something else in: it stays until the next render.
    if (!this.#intact()) {
      this.#abandon();
      return;
    }
    this.#rebuild(parsed);
    this.#followEnd();
  }

  // { parsed }, the parse of `source` on the page, or { ready } when it has
  // to wait for the math renderer, a promise that resolves once it can.
  #parseNow(source) {
    try {
      return { parsed: this.#renderer.parse(source) };
    } catch (error) {
      if (!(error instanceof MathPending)) throw error;
      return { ready: error.ready };
    }
  }

  #build(parsed) {
    this.#pendingParse = null;
    if (!this.#intact()) this.#emptyElement();
    this.#rebuild(parsed);
  }

  #cancelParse() {
    this.#pendingParse?.cancel();
    this.#pendingParse = null;
  }

  // Shows `parsed` in place of what is shown. A parse still coming in
  // (`parsed.complete` false) grows at its end, so only the chunks at the
  // start can be kept.
  #rebuild(parsed, { firstSliceOnly = false } = {}) {
    this.#stopJob();
    const { chunks } = parsed;
    const growing = parsed.complete === false;
    const renderer = this.#renderer;
    const old = this.#mounted;
    const n = chunks.length;
    const m = old.length;
    let p = 0;
    while (p < n && p < m && renderer.html(parsed, p) === old[p].html) p++;
    let q = 0;
    while (!growing && q < n - p && q < m - p && renderer.html(parsed, n - 1 - q) === old[m - 1 - q].html) q++;
    // Kept chunks may have moved in the source (text before them changed).
    for (let i = 0; i < p; i++) renderer.rebase(old[i], renderer.base(parsed, i));
    for (let k = 0; k < q; k++) renderer.rebase(old[m - 1 - k], renderer.base(parsed, n - 1 - k));

    const suffix = old.slice(m - q);
    const job = {
      parsed,
      next: p,
      end: n - q,
      prefix: old.slice(0, p),
      built: [],
      suffix,
      sliceBlocks: LATER_SLICE_BLOCKS,
      before: firstNode([suffix]),
      cancel: null,
    };
    this.#job = job;
    this.#segments.keepPlace(() => {
      if (m > 0 && !this.#heldHeight && sumBlocks(chunks, p, n - q) > this.#firstSliceBlocks) {
        this.#element.style.minHeight = `${this.#element.offsetHeight}px`;
        this.#heldHeight = true;
      }
      this.#segments.remove(old.slice(p, m - q).flatMap((record) => record.nodes));
      this.#buildSlice(job, this.#firstSliceBlocks);
    });
    if (firstSliceOnly) this.#finish(job);
    else this.#advance(job);
  }

  // Goes on after the next paint while there are chunks to build, at once
  // while someone waits for them; finishes when all are built and no more are
  // coming.
  #advance(job) {
    if (this.#job !== job) return;
    if (job.next < job.end) {
      if (this.#waiters.length === 0) {
        job.cancel ??= this.#scheduler.afterPaint(() => this.#continue(job));
        return;
      }
      job.cancel?.();
      job.cancel = null;
      this.#segments.keepPlace(() => this.#buildSlice(job, Infinity));
    }
    if (job.parsed.complete !== false) this.#finish(job);
  }

  #continue(job) {
    job.cancel = null;
    if (this.#job !== job) return;
    if (!this.#intact()) {
      this.#abandon();
      return;
    }
    const deadline = this.#scheduler.now() + SLICE_BUDGET_MS;
    this.#segments.keepPlace(() => {
      do {
        this.#buildSlice(job, job.sliceBlocks);
      } while (job.next < job.end && this.#scheduler.now() < deadline);
    });
    job.sliceBlocks = Math.min(job.sliceBlocks * 2, MAX_SLICE_BLOCKS);
    this.#followEnd();
    this.#advance(job);
  }

  // Builds chunks from job.next until about `blocks` top-level blocks are in.
  #buildSlice(job, blocks) {
    const { chunks } = job.parsed;
    const from = job.next;
    let to = from;
    let count = 0;
    while (to < job.end && count < blocks) count += chunks[to++].blocks;
    if (to === from) return;
    const { fragment, records } = this.#renderer.build(job.parsed, from, to, { editable: this.#editable });
    const raw = [];
    for (const record of records) {
      job.built.push(record);
      if (record.raw) for (const node of record.nodes) if (node.nodeType === 1) raw.push(node);
    }
    this.#segments.insert(fragment, { before: job.before, raw });
    job.next = to;
  }

  #finish(job) {
    this.#mounted = job.prefix.concat(job.built, job.suffix);
    this.#job = null;
    if (this.#heldHeight) {
      this.#element.style.minHeight = '';
      this.#heldHeight = false;
    }
    // What is shown now stays: its segments learn their heights.
    this.#segments.measure();
  }

  // Cancels the pending slices; what was built so far stays.
  #stopJob() {
    const job = this.#job;
    if (!job) return;
    job.cancel?.();
    this.#mounted = job.prefix.concat(job.built, job.suffix);
    this.#job = null;
  }

  #clear() {
    this.#cancelParse();
    this.#endWanted = false;
    this.#head = null;
    this.#source = null;
    this.#emptyElement();
  }

  // Gives up what is pending and what is shown, leaving the element as it is.
  #abandon() {
    this.#cancelParse();
    this.#head = null;
    this.#waiting = null;
    this.#stopJob();
    this.#source = null;
    this.#mounted = [];
    if (this.#heldHeight) {
      this.#element.style.minHeight = '';
      this.#heldHeight = false;
    }
  }

  #emptyElement() {
    this.#stopJob();
    this.#segments.clear();
    this.#mounted = [];
    if (this.#heldHeight) {
      this.#element.style.minHeight = '';
      this.#heldHeight = false;
    }
  }

  // False when something else replaced the content (the app writes the plain
  // source into the element when a render fails).
  #intact() {
    const job = this.#job;
    const node = firstNode(job ? [job.prefix, job.built, job.suffix] : [this.#mounted]);
    if (node === null) return this.#element.firstChild === null;
    return this.#segments.holds(node);
  }

  *#checkBoxes() {
    const job = this.#job;
    for (const records of job ? [job.prefix, job.built, job.suffix] : [this.#mounted]) {
      for (const record of records) yield* record.boxes;
    }
  }

  #updateEditable() {
    for (const box of this.#checkBoxes()) {
      const task = this.#renderer.taskOf(box);
      box.disabled = !this.#editable || !task || task.offset < 0;
    }
  }

  // A box the user clicked shows the state of the source again until the
  // app has applied the change.
  #restoreTaskStates() {
    for (const box of this.#checkBoxes()) box.checked = box.defaultChecked;
  }
}
