// SPDX-License-Identifier: GPL-3.0-or-later
// Splits a parsed document into chunks: runs of top-level blocks that can be
// turned into DOM one at a time with the same result as the whole document at
// once. A chunk ends after a top-level block only where the raw HTML seen so
// far leaves no element open; otherwise the HTML parser would carry that
// element (or a half-written tag) into the following blocks.

const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param',
  'source', 'track', 'wbr',
]);

const MARKUP = /<!--[\s\S]*?-->|<!(?!--)[^>]*>|<\?[^>]*>|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*>/g;
const TAG_START = /<[A-Za-z/!?]/;

export class HtmlBalance {
  #open = new Map();
  #total = 0;
  #broken = false;

  get balanced() {
    return this.#total === 0 && !this.#broken;
  }

  feed(html) {
    if (this.#broken || !html.includes('<')) return;
    MARKUP.lastIndex = 0;
    let consumed = 0;
    for (let match; (match = MARKUP.exec(html)) !== null; ) {
      if (TAG_START.test(html.slice(consumed, match.index))) {
        this.#broken = true;
        return;
      }
      consumed = match.index + match[0].length;
      if (match[2] !== undefined) this.#tag(match[2].toLowerCase(), match[1] === '/', match[0].endsWith('/>'));
    }
    // A tag left unfinished swallows whatever follows it.
    if (TAG_START.test(html.slice(consumed))) this.#broken = true;
  }

  #tag(name, closing, selfClosing) {
    if (VOID_ELEMENTS.has(name)) return;
    const count = this.#open.get(name) || 0;
    if (closing) {
      if (count > 0) {
        this.#open.set(name, count - 1);
        this.#total--;
      }
      return;
    }
    // "<x/>" closes itself only inside SVG and MathML.
    if (selfClosing && ((this.#open.get('svg') || 0) > 0 || (this.#open.get('math') || 0) > 0)) return;
    this.#open.set(name, count + 1);
    this.#total++;
  }
}

// Cuts tokens into chunks as they come: { tokens, blocks, raw }, where `raw`
// tells whether the chunk holds raw HTML.
export class ChunkSplitter {
  #balance = new HtmlBalance();
  #tokens = [];
  #blocks = 0;
  #raw = false;

  // Takes the next tokens of the document; answers the chunks they complete.
  push(tokens) {
    const chunks = [];
    for (const token of tokens) {
      this.#tokens.push(token);
      if (token.type === 'html_block') {
        this.#raw = true;
        this.#balance.feed(token.content);
      } else if (token.type === 'inline' && token.children) {
        for (const child of token.children) {
          if (child.type !== 'html_inline') continue;
          this.#raw = true;
          this.#balance.feed(child.content);
        }
      }
      if (token.level === 0 && token.nesting !== 1) {
        this.#blocks++;
        if (this.#balance.balanced) chunks.push(this.#take(this.#blocks));
      }
    }
    return chunks;
  }

  // The chunk still open at the end of the document, or null.
  end() {
    return this.#tokens.length > 0 ? this.#take(Math.max(this.#blocks, 1)) : null;
  }

  #take(blocks) {
    const chunk = { tokens: this.#tokens, blocks, raw: this.#raw };
    this.#tokens = [];
    this.#blocks = 0;
    this.#raw = false;
    return chunk;
  }
}

// Chunks of `tokens` as { start, end, blocks, raw }, token ranges [start, end).
export function splitChunks(tokens) {
  const splitter = new ChunkSplitter();
  const found = splitter.push(tokens);
  const last = splitter.end();
  if (last) found.push(last);
  let start = 0;
  return found.map(({ tokens: part, blocks, raw }) => {
    const chunk = { start, end: start + part.length, blocks, raw };
    start = chunk.end;
    return chunk;
  });
}
