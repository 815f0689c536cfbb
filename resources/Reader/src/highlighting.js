// SPDX-License-Identifier: GPL-3.0-or-later
// Highlighting of fenced code by its language, off the page: the code of the
// blocks goes to a worker (highlighter.js, loaded only once a document has a
// fenced block with a language), a batch at a time after the page has
// painted, and the coloured HTML comes back for the blocks still showing the
// same text. The first screen never waits for it.

const BATCH_CHARACTERS = 64_000;
const BATCH_BLOCKS = 200;
const CODE = 'pre > code[class*="language-"]';

// What the worker may send: spans with classes around escaped text.
function cleanFragment(document, html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  for (const element of template.content.querySelectorAll('*')) {
    if (element.localName !== 'span') return null;
    for (const attribute of element.attributes) if (attribute.name !== 'class') return null;
  }
  return template.content;
}

export function languageOf(code) {
  for (const name of code.classList) if (name.startsWith('language-')) return name.slice('language-'.length);
  return null;
}

export class Highlighting {
  #window;
  #url;
  #create;
  #afterPaint;
  #worker = null;
  #broken = false;
  #queue = [];
  #waiting = new Map();
  #ids = 0;
  #scheduled = false;
  #inFlight = false;

  constructor({ window, url, create = (address) => new window.Worker(address), afterPaint }) {
    this.#window = window;
    this.#url = url;
    this.#create = create;
    this.#afterPaint = afterPaint;
  }

  // Takes the code blocks of a fragment about to be shown.
  add(root) {
    if (this.#broken || !this.#url) return;
    for (const code of root.querySelectorAll(CODE)) {
      const language = languageOf(code);
      if (language) this.#queue.push({ code, language, text: code.textContent });
    }
    this.#schedule();
  }

  #schedule() {
    if (this.#scheduled || this.#inFlight || this.#queue.length === 0) return;
    this.#scheduled = true;
    this.#afterPaint(() => {
      this.#scheduled = false;
      this.#send();
    });
  }

  #start() {
    if (this.#worker) return this.#worker;
    try {
      this.#worker = this.#create(this.#url);
    } catch {
      this.#fail();
      return null;
    }
    this.#worker.onmessage = ({ data }) => this.#received(data);
    this.#worker.onerror = (event) => {
      event?.preventDefault?.();
      this.#fail();
    };
    return this.#worker;
  }

  #fail() {
    this.#broken = true;
    this.#queue = [];
    this.#waiting.clear();
    this.#worker?.terminate();
    this.#worker = null;
  }

  #send() {
    // Blocks that left the page meanwhile are not sent.
    const batch = [];
    let characters = 0;
    while (this.#queue.length > 0 && batch.length < BATCH_BLOCKS && characters < BATCH_CHARACTERS) {
      const entry = this.#queue.shift();
      if (!entry.code.isConnected) continue;
      batch.push(entry);
      characters += entry.text.length;
    }
    if (batch.length === 0) return;
    const worker = this.#start();
    if (!worker) return;
    const id = ++this.#ids;
    this.#waiting.set(id, batch);
    this.#inFlight = true;
    worker.postMessage({ id, blocks: batch.map(({ text, language }) => ({ text, language })) });
  }

  #received({ id, html }) {
    const batch = this.#waiting.get(id);
    this.#waiting.delete(id);
    this.#inFlight = false;
    if (batch && Array.isArray(html)) {
      const document = this.#window.document;
      batch.forEach((entry, index) => {
        const coloured = html[index];
        const { code, text } = entry;
        if (typeof coloured !== 'string' || !code.isConnected || code.textContent !== text) return;
        const fragment = cleanFragment(document, coloured);
        if (!fragment || fragment.textContent !== text) return;
        code.replaceChildren(fragment);
        code.classList.add('hljs');
      });
    }
    this.#schedule();
  }
}
