// SPDX-License-Identifier: GPL-3.0-or-later
// Turns Markdown into sanitized DOM: markdown-it for the parse, then the
// sanitizer (documents may hold raw HTML), then the check boxes and pictures
// are put in place.
import { createMarkdown } from './markdown.js';
import { parseDocument } from './parser.js';
import { readTaskPlaceholder } from './tasks.js';
import { Sanitizer } from './sanitizer.js';

export const TASK_CHECKBOX_CLASS = 'task-list-item-checkbox';

export function randomNonce(crypto = globalThis.crypto) {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export class Renderer {
  #window;
  #sanitizer;
  #nonce;
  #tasks = new WeakMap();

  // `highlighter` (optional) takes every fragment built, for its fenced code;
  // `math` gives the math renderer (math.js). A parse that meets a formula
  // while the renderer loads throws MathPending.
  constructor({ window, nonce = randomNonce(window.crypto), highlighter = null, math = null }) {
    this.#window = window;
    this.highlighter = highlighter;
    this.#sanitizer = new Sanitizer(window, { normalize: (reference) => this.md.normalizeLink(reference) });
    this.#nonce = nonce;
    this.md = createMarkdown({ taskNonce: nonce, math });
  }

  get nonce() {
    return this.#nonce;
  }

  // { chunks, tasks } for `source`: the chunks as { html, blocks, raw, base },
  // the task items as { offset, checked }.
  parse(source) {
    return parseDocument(this.md, source);
  }

  // The source offset of chunk `index`, the base of its task offsets.
  base(parsed, index) {
    return parsed.chunks[index].base;
  }

  // The HTML of chunk `index`, unsanitized. It does not depend on where the
  // chunk lies in the source, so equal HTML means an equal chunk.
  html(parsed, index) {
    return parsed.chunks[index].html;
  }

  // The HTML of chunks [from, to) joined by `separator`, with each task
  // placeholder numbered by its chunk, and the chunks' bases.
  sliceHtml(parsed, from, to, separator = '') {
    const tag = `data-qm-task="${this.#nonce}:`;
    const parts = [];
    const bases = [];
    for (let i = from; i < to; i++) {
      const html = this.html(parsed, i);
      parts.push(html.includes(tag) ? html.replaceAll(tag, `${tag}${i - from}:`) : html);
      bases.push(this.base(parsed, i));
    }
    return { html: parts.join(separator), bases };
  }

  // Sanitized DOM for `html` (from sliceHtml), with live check boxes (enabled
  // when `editable`) and pictures pointed at the image scheme.
  fragment(html, { editable, bases = [0] }) {
    return this.#complete(this.#sanitizer.sanitize(html), editable, bases).fragment;
  }

  // Sanitized DOM for chunks [from, to), as one fragment and one record per
  // chunk: { html, nodes, base, boxes, raw }. Runs of chunks with raw HTML go
  // through the sanitizer, runs without through its fast path.
  build(parsed, from, to, { editable }) {
    const fragment = this.#window.document.createDocumentFragment();
    const records = [];
    for (let start = from; start < to; ) {
      const raw = parsed.chunks[start].raw;
      let end = start + 1;
      while (end < to && parsed.chunks[end].raw === raw) end++;
      const run = this.#buildRun(parsed, start, end, editable, raw);
      fragment.append(run.fragment);
      for (const record of run.records) records.push(record);
      start = end;
    }
    return { fragment, records };
  }

  // Chunks [from, to) are built together, with a marker between them to tell
  // their nodes apart.
  #buildRun(parsed, from, to, editable, raw) {
    const cut = `<i data-qm-cut="${this.#nonce}"></i>`;
    const { html, bases } = this.sliceHtml(parsed, from, to, cut);
    const clean = raw ? this.#sanitizer.sanitize(html) : this.#sanitizer.markdown(html);
    const { fragment, boxes } = this.#complete(clean, editable, bases);
    const records = [];
    let nodes = [];
    for (const node of Array.from(fragment.childNodes)) {
      if (node.nodeType === 1 && node.getAttribute('data-qm-cut') === this.#nonce) {
        node.remove();
        records.push(nodes);
        nodes = [];
      } else {
        nodes.push(node);
      }
    }
    records.push(nodes);
    const count = to - from;
    if (records.length !== count) {
      // A marker ended up inside an element: keep the chunks as one record.
      for (const marker of fragment.querySelectorAll(`[data-qm-cut="${this.#nonce}"]`)) marker.remove();
      const whole = [];
      for (let i = from; i < to; i++) whole.push(this.html(parsed, i));
      return {
        fragment,
        records: [{ html: whole.join(''), nodes: Array.from(fragment.childNodes), base: bases[0], boxes: boxes.flat(), raw }],
      };
    }
    return {
      fragment,
      records: records.map((chunkNodes, j) => ({
        html: this.html(parsed, from + j),
        nodes: chunkNodes,
        base: bases[j],
        boxes: boxes[j] ?? [],
        raw,
      })),
    };
  }

  // Moves the task offsets of a record that now starts at `base`.
  rebase(record, base) {
    const delta = base - record.base;
    if (delta === 0) return;
    for (const box of record.boxes) {
      const task = this.#tasks.get(box);
      if (task.offset >= 0) task.offset += delta;
    }
    record.base = base;
  }

  // The task behind a check box, { offset, checked }, or undefined.
  taskOf(element) {
    return this.#tasks.get(element);
  }

  // Turns the task placeholders of a sanitized fragment into check boxes.
  #complete(fragment, editable, bases) {
    const document = this.#window.document;
    const boxes = [];
    for (const placeholder of fragment.querySelectorAll('[data-qm-task]')) {
      const found = readTaskPlaceholder(placeholder.getAttribute('data-qm-task'), this.#nonce);
      if (!found || found.chunk >= bases.length) {
        placeholder.removeAttribute('data-qm-task');
        continue;
      }
      const offset = found.relative < 0 ? -1 : bases[found.chunk] + found.relative;
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.className = TASK_CHECKBOX_CLASS;
      box.defaultChecked = found.checked;
      box.checked = found.checked;
      box.disabled = !editable || offset < 0;
      this.#tasks.set(box, { offset, checked: found.checked });
      (boxes[found.chunk] ??= []).push(box);
      placeholder.replaceWith(box);
    }
    this.highlighter?.add(fragment);
    return { fragment, boxes };
  }
}
