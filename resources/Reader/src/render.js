// Turns Markdown into sanitized DOM: markdown-it for the parse, DOMPurify for
// everything it outputs (documents may hold raw HTML), then the check boxes
// and pictures are put in place.
import createDOMPurify from 'dompurify';
import { createMarkdown } from './markdown.js';
import { splitChunks } from './chunks.js';
import { lineStarts, readTaskPlaceholder } from './tasks.js';
import { rewriteImages } from './images.js';

// Addresses allowed in href and src: the schemes the app follows, and
// relative references.
const ALLOWED_URI = /^(?:(?:https?|mailto|tel|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const SANITIZE = Object.freeze({
  FORCE_BODY: true,
  RETURN_DOM_FRAGMENT: true,
  SANITIZE_NAMED_PROPS: true,
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  // Style sheets could restyle the reader itself; form controls have nothing
  // to submit to.
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'output'],
  FORBID_ATTR: ['style', 'action', 'formaction', 'background', 'ping'],
});

export const TASK_CHECKBOX_CLASS = 'task-list-item-checkbox';

export function randomNonce(crypto = globalThis.crypto) {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export class Renderer {
  #window;
  #purify;
  #nonce;
  #tasks = new WeakMap();

  constructor({ window, nonce = randomNonce(window.crypto) }) {
    this.#window = window;
    this.#purify = createDOMPurify(window);
    this.#nonce = nonce;
    this.md = createMarkdown({ taskNonce: nonce });
  }

  get nonce() {
    return this.#nonce;
  }

  // { tokens, env, chunks, starts } for `source`; `env.tasks` lists the task
  // items, `starts` the offsets of the source lines when there are tasks.
  parse(source) {
    const env = { source };
    const tokens = this.md.parse(source, env);
    const starts = env.tasks.length > 0 ? lineStarts(source) : null;
    return { tokens, env, chunks: splitChunks(tokens), starts };
  }

  // The source offset of chunk `index`, the base of its task offsets.
  base(parsed, index) {
    if (!parsed.starts) return 0;
    const map = parsed.tokens[parsed.chunks[index].start].map;
    return map ? parsed.starts[map[0]] : 0;
  }

  // The HTML of chunk `index`, unsanitized. It does not depend on where the
  // chunk lies in the source, so equal HTML means an equal chunk.
  html(parsed, index) {
    const chunk = parsed.chunks[index];
    chunk.html ??= this.md.renderer.render(parsed.tokens.slice(chunk.start, chunk.end), this.md.options, {
      ...parsed.env,
      taskBase: this.base(parsed, index),
    });
    return chunk.html;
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
    return this.#sanitize(html, editable, bases).fragment;
  }

  // Sanitized DOM for chunks [from, to), as one fragment and one record per
  // chunk: { html, nodes, base, boxes }. The chunks are sanitized together,
  // with a marker between them to tell their nodes apart.
  build(parsed, from, to, { editable }) {
    const cut = `<i data-qm-cut="${this.#nonce}"></i>`;
    const { html, bases } = this.sliceHtml(parsed, from, to, cut);
    const { fragment, boxes } = this.#sanitize(html, editable, bases);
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
        records: [{ html: whole.join(''), nodes: Array.from(fragment.childNodes), base: bases[0], boxes: boxes.flat() }],
      };
    }
    return {
      fragment,
      records: records.map((chunkNodes, j) => ({
        html: this.html(parsed, from + j),
        nodes: chunkNodes,
        base: bases[j],
        boxes: boxes[j] ?? [],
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

  #sanitize(html, editable, bases) {
    const fragment = this.#purify.sanitize(html, SANITIZE);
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
    rewriteImages(fragment, (reference) => this.md.normalizeLink(reference));
    return { fragment, boxes };
  }
}
