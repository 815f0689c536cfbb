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

// Chunks of `tokens` as { start, end, blocks }, token ranges [start, end).
export function splitChunks(tokens) {
  const chunks = [];
  const balance = new HtmlBalance();
  let start = 0;
  let blocks = 0;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.type === 'html_block') {
      balance.feed(token.content);
    } else if (token.type === 'inline' && token.children) {
      for (const child of token.children) {
        if (child.type === 'html_inline') balance.feed(child.content);
      }
    }
    if (token.level === 0 && token.nesting !== 1) {
      blocks++;
      if (balance.balanced) {
        chunks.push({ start, end: i + 1, blocks });
        start = i + 1;
        blocks = 0;
      }
    }
  }
  if (start < tokens.length) chunks.push({ start, end: tokens.length, blocks: Math.max(blocks, 1) });
  return chunks;
}
