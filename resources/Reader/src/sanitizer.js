// What the reader keeps of rendered HTML. HTML that holds raw HTML from the
// document goes through DOMPurify. The Markdown parser's own output has only
// the parser's elements, with all text and attribute values escaped; the
// parser writes its attributes as DOMPurify would leave them (see
// cleanAttribute), so an inert parse of that output gives the same DOM as
// DOMPurify for a fraction of the work.
import createDOMPurify from 'dompurify';
import { ID_PREFIX } from './links.js';

// Addresses allowed in href and src: the schemes the app follows, and
// relative references.
export const ALLOWED_URI = /^(?:(?:https?|mailto|tel|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
// What DOMPurify strips from an address before testing it.
// eslint-disable-next-line no-control-regex
const URI_WHITESPACE = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;

// True when DOMPurify keeps `value` as an href or src (data URLs aside).
export function isAllowedURI(value) {
  const trimmed = String(value).trim();
  return trimmed === '' || ALLOWED_URI.test(trimmed.replace(URI_WHITESPACE, ''));
}

export const SANITIZE = Object.freeze({
  FORCE_BODY: true,
  RETURN_DOM_FRAGMENT: true,
  SANITIZE_NAMED_PROPS: true,
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  // Style sheets could restyle the reader itself; form controls have nothing
  // to submit to.
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'output'],
  FORBID_ATTR: ['style', 'action', 'formaction', 'background', 'ping'],
});

// What DOMPurify does to the attributes the parser writes, with the
// configuration above: the value trimmed, an id prefixed, a value that could
// close markup dropped, addresses checked (data URLs are kept on media only).
const PARSER_ATTRIBUTES = new Set(['id', 'class', 'href', 'src', 'title', 'alt', 'start']);
const URI_SAFE_ATTRIBUTES = new Set(['id', 'class', 'title', 'alt']);
const DATA_URI_TAGS = new Set(['audio', 'video', 'img', 'source', 'image', 'track']);
const MARKUP_BREAKOUT = /((--!?|])>)|<\/(style|script|title|xmp|textarea|noscript|iframe|noembed|noframes)/i;

// The value DOMPurify keeps of attribute `name` on a `tag` element, or null
// when it drops the attribute; undefined for an attribute the parser does not
// write, which only DOMPurify itself can judge. (DOMPurify also drops an id
// that names a property of a document or a form; none starts with the prefix.)
export function cleanAttribute(tag, name, value) {
  if (!PARSER_ATTRIBUTES.has(name)) return undefined;
  let kept = value.trim();
  if (name === 'id' && !kept.startsWith(ID_PREFIX)) kept = ID_PREFIX + kept;
  if (MARKUP_BREAKOUT.test(kept)) return null;
  if (URI_SAFE_ATTRIBUTES.has(name)) return kept;
  if (ALLOWED_URI.test(kept.replace(URI_WHITESPACE, ''))) return kept;
  if ((name === 'href' || name === 'src') && kept.startsWith('data:') && DATA_URI_TAGS.has(tag)) return kept;
  return kept === '' ? kept : null;
}

export class Sanitizer {
  #window;
  #document;
  // Set up on first use: only raw HTML needs it.
  #purify = null;

  constructor(window) {
    this.#window = window;
    this.#document = window.document;
  }

  // A sanitized fragment for any HTML.
  sanitize(html) {
    if (!this.#purify) {
      this.#purify = createDOMPurify(this.#window);
      this.#purify.setConfig(SANITIZE);
    }
    return this.#purify.sanitize(html);
  }

  // A fragment for HTML the Markdown parser wrote, with cleaned attributes,
  // from a document without raw HTML: equal to what `sanitize` makes of the
  // parser's plain output. The template parses it without running or loading
  // anything.
  markdown(html) {
    const template = this.#document.createElement('template');
    template.innerHTML = html;
    return template.content;
  }
}
