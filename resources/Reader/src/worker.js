// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing off the page. The page's own script also runs as a worker, which
// parses a document a part at a time and sends the chunks of each part as
// soon as they are ready; the page stays free to scroll and builds the chunks
// while the worker goes on.
import { createMarkdown } from './markdown.js';
import { DocumentParser } from './parser.js';
import { SAMPLE } from './warmup.js';
import { workerMath } from './math.js';

const FIRST_STEP_BLOCKS = 500;
const MAX_STEP_BLOCKS = 4000;

// A string sent to another thread arrives in 16-bit form, which
// JavaScriptCore's HTML parser and the text layout after it handle markedly
// slower than the 8-bit form it gives Latin-1 text decoded from UTF-8. So the
// HTML of a step travels as UTF-8, with each chunk's length in UTF-16 units;
// text that is not well-formed UTF-16 travels as it is.
function pack(chunks) {
  const html = chunks.map((chunk) => chunk.html).join('');
  const records = chunks.map(({ html: text, ...rest }) => ({ ...rest, length: text.length }));
  if (html.isWellFormed?.() === false) return { message: { chunks }, transfer: [] };
  const bytes = new TextEncoder().encode(html);
  return { message: { chunks: records, bytes }, transfer: [bytes.buffer] };
}

function unpack({ chunks, bytes }) {
  if (bytes === undefined) return chunks;
  const html = new TextDecoder().decode(bytes);
  let offset = 0;
  return chunks.map(({ length, ...rest }) => ({ html: html.slice(offset, (offset += length)), ...rest }));
}

// In the worker: answers each { id, source, nonce } with messages
// { id, chunks, done } (or { id, error }) until done. A worker started ahead
// of its first document is sent { warmUp: true }: the parser's code runs
// unoptimized at first, so it parses a sample while it waits. The math
// renderer is loaded by the first formula.
export function serveParses(scope, { math = workerMath(scope) } = {}) {
  scope.onmessage = ({ data }) => {
    if (data.warmUp) {
      const sample = new DocumentParser(createMarkdown({ taskNonce: 'warm-up' }), SAMPLE.repeat(20));
      while (!sample.done) pack(sample.step(MAX_STEP_BLOCKS));
      return;
    }
    const { id, source, nonce } = data;
    try {
      const parser = new DocumentParser(createMarkdown({ taskNonce: nonce, math }), source);
      let blocks = FIRST_STEP_BLOCKS;
      do {
        const { message, transfer } = pack(parser.step(blocks));
        scope.postMessage({ id, ...message, done: parser.done }, transfer);
        blocks = Math.min(blocks * 2, MAX_STEP_BLOCKS);
      } while (!parser.done);
    } catch (error) {
      scope.postMessage({ id, error: String(error) });
    }
  };
}

// On the page: a background parser for the reader, one worker per parse.
// Once a worker could not start or failed, parsing stays on the page. A
// worker takes a while to load and compile its script, so one can be started
// ahead, while the page waits for its first document.
export class ParseWorker {
  #url;
  #create;
  #worker = null;
  #spare = null;
  #job = null;
  #ids = 0;
  #broken = false;

  constructor(url, create = (address) => new Worker(address)) {
    this.#url = url;
    this.#create = create;
  }

  // Starts the worker the next parse will use.
  prepare() {
    if (this.#spare || this.#broken || !this.#url) return;
    try {
      this.#spare = this.#spawn();
      this.#spare.postMessage({ warmUp: true });
    } catch {
      this.#broken = true;
    }
  }

  // Stops the worker started ahead if no parse took it.
  release() {
    this.#spare?.terminate();
    this.#spare = null;
  }

  // Parses `source` with task placeholders carrying `nonce`; calls
  // `chunks(list, done)` as parts arrive, or `failed()`. Answers a function
  // that cancels the parse, or null when no worker can run.
  parse(source, nonce, { chunks, failed }) {
    this.#stop();
    if (this.#broken || !this.#url) return null;
    let worker;
    try {
      worker = this.#start();
    } catch {
      this.#broken = true;
      return null;
    }
    const job = { id: ++this.#ids, chunks, failed };
    this.#job = job;
    worker.postMessage({ id: job.id, source, nonce });
    return () => {
      if (this.#job === job) this.#stop();
    };
  }

  #spawn() {
    const worker = this.#create(this.#url);
    // Until a parse takes it, a failure to load only means none can run.
    worker.onerror = (event) => {
      event?.preventDefault?.();
      this.#broken = true;
      if (this.#spare === worker) this.#spare = null;
      worker.terminate();
    };
    return worker;
  }

  #start() {
    const worker = this.#spare ?? this.#spawn();
    this.#spare = null;
    this.#worker = worker;
    worker.onmessage = ({ data }) => {
      const job = this.#job;
      if (!job || data.id !== job.id) return;
      if (data.error !== undefined) {
        this.#stop();
        job.failed();
        return;
      }
      if (data.done) this.#stop();
      job.chunks(unpack(data), data.done);
    };
    worker.onerror = (event) => {
      event?.preventDefault?.();
      const job = this.#job;
      this.#broken = true;
      this.#stop();
      job?.failed();
    };
    return worker;
  }

  #stop() {
    this.#job = null;
    this.#worker?.terminate();
    this.#worker = null;
  }
}
