// SPDX-License-Identifier: GPL-3.0-or-later
// Parses a document a part at a time: the block structure a number of
// top-level blocks at a time, then each new part through the rest of the
// parser's rules, cut into chunks and turned into HTML. The parts put together
// are exactly the parse of the whole document, so a long document can be shown
// while the rest of it is still being parsed.
//
// Inline content depends on the link reference definitions of the whole
// document. A definition always holds "]:", so only a document without that
// text is read block by block; any other gets its block structure at once.
import { ChunkSplitter } from './chunks.js';
import { lineStarts } from './tasks.js';

// The top-level loop of the parser's block tokenizer, a block at a time.
class BlockReader {
  #md;
  #state;
  #rules;
  #line;
  #hasEmptyLines = false;

  constructor(md, state) {
    this.#md = md;
    this.#state = state;
    this.#rules = md.block.ruler.getRules('');
    this.#line = state.line;
  }

  get done() {
    return this.#line >= this.#state.lineMax;
  }

  // Reads up to `count` more top-level blocks into the state's tokens.
  read(count) {
    const state = this.#state;
    const end = state.lineMax;
    let line = this.#line;
    for (let read = 0; read < count && line < end; read++) {
      state.line = line = state.skipEmptyLines(line);
      if (line >= end) break;
      if (state.sCount[line] < state.blkIndent) {
        line = end;
        break;
      }
      if (state.level >= this.#md.options.maxNesting) {
        state.line = line = end;
        break;
      }
      const before = state.line;
      let matched = false;
      for (const rule of this.#rules) {
        if (!rule(state, line, end, false)) continue;
        if (before >= state.line) throw new Error("block rule didn't increment state.line");
        matched = true;
        break;
      }
      if (!matched) throw new Error('none of the block rules matched');
      state.tight = !this.#hasEmptyLines;
      if (state.isEmpty(state.line - 1)) this.#hasEmptyLines = true;
      line = state.line;
      if (line < end && state.isEmpty(line)) {
        this.#hasEmptyLines = true;
        line++;
        state.line = line;
      }
    }
    this.#line = line;
  }
}

// Where the first `count` top-level blocks of `tokens` from `start` end (the
// end of `tokens` when there are fewer).
function blocksEnd(tokens, start, count) {
  let blocks = 0;
  for (let i = start; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.level === 0 && token.nesting !== 1 && ++blocks === count) return i + 1;
  }
  return tokens.length;
}

export class DocumentParser {
  #md;
  #env;
  #src;
  #blockState = null;
  #blocks = null;
  // Block tokens not yet through the later rules, from #next on.
  #waiting = [];
  #next = 0;
  #laterRules;
  #splitter = new ChunkSplitter();
  #done = false;

  constructor(md, text) {
    // A byte-order mark is no text: read as a line break, it keeps every
    // offset where it was and starts no paragraph.
    const source = text.charCodeAt(0) === 0xfeff ? `\n${text.slice(1)}` : text;
    this.#md = md;
    this.#env = { source };
    const [normalize, block, ...later] = md.core.ruler.__rules__.filter((rule) => rule.enabled);
    if (normalize?.name !== 'normalize' || block?.name !== 'block') throw new Error('unexpected parser rules');
    this.#laterRules = later.map((rule) => rule.fn);
    const core = new md.core.State(source, md, this.#env);
    normalize.fn(core);
    this.#src = core.src;
    if (!this.#src) return;
    this.#blockState = new md.block.State(this.#src, md, this.#env, []);
    this.#blocks = new BlockReader(md, this.#blockState);
    if (this.#src.includes(']:')) this.#blocks.read(Infinity);
  }

  get done() {
    return this.#done;
  }

  // { offset, checked } of the task items parsed so far.
  get tasks() {
    return this.#env.tasks ?? [];
  }

  // Parses about `count` more top-level blocks; answers the chunks this
  // completes, as { html, blocks, raw, base }: `raw` when the chunk's HTML
  // needs the full sanitizer (it holds raw HTML, or an attribute the fast
  // path cannot judge).
  step(count = Infinity) {
    if (this.#done) return [];
    const blocks = this.#blocks;
    if (blocks && this.#next === this.#waiting.length) {
      blocks.read(count);
      const tokens = this.#blockState.tokens;
      this.#waiting = tokens.slice();
      this.#next = 0;
      // The tokenizer never looks back at the blocks it has finished.
      tokens.length = 0;
    }
    const end = blocksEnd(this.#waiting, this.#next, count);
    const part = this.#waiting.slice(this.#next, end);
    this.#next = end;
    const last = this.#next === this.#waiting.length && (!blocks || blocks.done);
    // What gathers the whole document at its end (footnotes) waits for the
    // last part.
    this.#env.partial = !last;
    const found = this.#splitter.push(this.#process(part));
    if (last) {
      this.#done = true;
      this.#waiting = [];
      const last = this.#splitter.end();
      if (last) found.push(last);
    }
    return found.map((chunk) => this.#render(chunk));
  }

  // Runs the rules that follow the block structure over `tokens`.
  #process(tokens) {
    // The last part runs the rules even when empty: it may gather the notes.
    if (tokens.length === 0 && this.#env.partial) return tokens;
    const state = new this.#md.core.State(this.#src, this.#md, this.#env);
    state.tokens = tokens;
    for (const rule of this.#laterRules) rule(state);
    return state.tokens;
  }

  // The HTML of a chunk does not depend on where it lies in the source: its
  // task offsets count from `base`, the offset of its first line.
  #render({ tokens, blocks, raw }) {
    const env = this.#env;
    let base = 0;
    if (tokens[0].map) {
      env.lineStarts ??= lineStarts(env.source);
      base = env.lineStarts[tokens[0].map[0]];
    }
    const renderer = this.#md.renderer;
    renderer.needsSanitizer = false;
    const html = renderer.render(tokens, this.#md.options, { ...env, taskBase: base });
    return { html, blocks, raw: raw || renderer.needsSanitizer, base };
  }
}

// The whole parse of `source`: { chunks, tasks }.
export function parseDocument(md, source) {
  const parser = new DocumentParser(md, source);
  const chunks = [];
  while (!parser.done) for (const chunk of parser.step()) chunks.push(chunk);
  return { chunks, tasks: parser.tasks };
}
