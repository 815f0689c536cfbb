// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown parser of the reader: CommonMark with GitHub's extensions
// (tables, strikethrough, autolinks, task list items, footnotes, alerts, math,
// the tag filter) and heading ids. Raw HTML is passed through here and made
// safe by the sanitizer afterwards.
import MarkdownIt from 'markdown-it';
import anchor from 'markdown-it-anchor';
import { taskLists } from './tasks.js';
import { cleanAttribute } from './sanitizer.js';
import { isSafeLink, ID_PREFIX } from './links.js';
import { gitHubExtensions } from './extensions.js';

// Links and images may have any address but a script's; of data URLs only
// pictures are allowed. What the app follows is decided when one is clicked.
const DATA_IMAGE = /^data:image\/(?:gif|png|jpeg|webp);/;

export function validateLink(url) {
  return isSafeLink(url) || DATA_IMAGE.test(url.trim().toLowerCase());
}

// Heading ids in the style people write links to: lower case, punctuation
// dropped, spaces turned into hyphens.
export function slugify(text) {
  return String(text)
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, '')
    .replace(/ /g, '-');
}

// Table cells carry their alignment as a class: style attributes are not
// kept by the sanitizer.
const CELL_ALIGN = /^text-align:(left|center|right)$/;

function alignCells(state) {
  for (const token of state.tokens) {
    if (token.type !== 'th_open' && token.type !== 'td_open') continue;
    const style = token.attrGet('style');
    const align = style && CELL_ALIGN.exec(style);
    if (!align) continue;
    token.attrs = token.attrs.filter(([name]) => name !== 'style');
    token.attrJoin('class', `align-${align[1]}`);
  }
}

// Blocks of text take the direction of their first strong letter, as on
// GitHub, so Hebrew and Arabic run from the right.
const AUTO_DIRECTION = new Set(['paragraph_open', 'heading_open', 'bullet_list_open', 'ordered_list_open']);

function autoDirection(state) {
  // First, where the sanitizer would leave it: it puts ids it prefixes last.
  for (const token of state.tokens) {
    if (AUTO_DIRECTION.has(token.type) && token.attrIndex('dir') < 0) token.attrs = [['dir', 'auto'], ...(token.attrs ?? [])];
  }
}

// The plugin makes repeated slugs unique by trying "-1", "-2", … from the
// start each time; this remembers where to go on.
function uniqueSlug(title, state) {
  const base = slugify(title);
  const taken = state.env.markdownItAnchor.slugs;
  if (!Object.hasOwn(taken, base)) return base;
  const next = (state.env.slugCounters ??= new Map());
  let index = next.get(base) ?? 1;
  while (Object.hasOwn(taken, `${base}-${index}`)) index++;
  next.set(base, index + 1);
  return `${base}-${index}`;
}

// markdown-it-anchor looks every heading up again in the whole token list,
// which takes quadratic time on long documents: hand it one heading at a
// time. Its slug registry lives in `env`, so ids stay unique.
function useAnchors(md, options) {
  md.use(anchor, options);
  const ruler = md.core.ruler;
  const perHeading = ruler.__rules__[ruler.__find__('anchor')].fn;
  ruler.at('anchor', (state) => {
    const tokens = state.tokens;
    for (let i = 0; i + 1 < tokens.length; i++) {
      if (tokens[i].type !== 'heading_open') continue;
      perHeading({ tokens: [tokens[i], tokens[i + 1]], env: state.env, Token: state.Token, md: state.md });
    }
  });
}

// Writes the attributes of a token as the sanitizer would leave them. An
// attribute it cannot judge is written as it is, and the renderer notes that
// its output needs the full sanitizer.
function cleanAttributes(md) {
  const escape = md.utils.escapeHtml;
  md.renderer.renderAttrs = function renderAttrs(token) {
    let result = '';
    for (const [name, value] of token.attrs ?? []) {
      const kept = cleanAttribute(token.tag, name, String(value));
      if (kept === undefined) this.needsSanitizer = true;
      if (kept !== null) result += ` ${escape(name)}="${escape(kept ?? String(value))}"`;
    }
    return result;
  };
}

// `math` gives the math renderer (math.js); without it formulas show their
// source.
export function createMarkdown({ taskNonce, math = null }) {
  const md = new MarkdownIt({ html: true, linkify: true });
  md.validateLink = validateLink;
  cleanAttributes(md);
  // Bare "//host" and ftp addresses would only become dead links here.
  md.linkify.add('//', null);
  md.linkify.add('ftp:', null);
  md.core.ruler.push('align_cells', alignCells);
  useAnchors(md, { slugifyWithState: uniqueSlug, tabIndex: false });
  md.use(taskLists, { nonce: taskNonce });
  md.use(gitHubExtensions, { idPrefix: ID_PREFIX, math });
  // Last, so blocks that other rules make (footnotes) take it too.
  md.core.ruler.push('auto_direction', autoDirection);
  return md;
}
