// SPDX-License-Identifier: GPL-3.0-or-later
// What the reader keeps of rendered HTML. HTML that holds raw HTML from the
// document goes through DOMPurify, with hooks that keep what is harmless
// (unknown elements, attributes that load nothing, values as written) and
// drop every address that could make the page fetch something: the page has
// to be safe without its Content-Security-Policy. The only addresses that
// load are pictures of the document, which go through the image scheme.
//
// The Markdown parser's own output has only the parser's elements, with all
// text and attribute values escaped; the parser writes its attributes as
// DOMPurify would leave them (see cleanAttribute), so an inert parse of that
// output gives the same DOM as DOMPurify for a fraction of the work.
import createDOMPurify from 'dompurify';
import { ID_PREFIX, isSafeLink } from './links.js';
import { classifyImage, rewriteImage, rewriteImages } from './images.js';

// Addresses DOMPurify checks itself (attributes the hooks leave to it):
// the schemes the app follows, and relative references.
export const ALLOWED_URI = /^(?:(?:https?|mailto|tel|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

// True when `value` may stand in a link's href (data URLs aside).
export function isAllowedURI(value) {
  return isSafeLink(value);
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

// Attributes that hold an address something could be fetched from (or that
// name one for the reader to follow: href).
const URL_ATTRIBUTES = new Set([
  'href', 'xlink:href', 'src', 'srcset', 'poster', 'background', 'action', 'formaction', 'data', 'cite',
  'longdesc', 'lowsrc', 'dynsrc', 'codebase', 'code', 'manifest', 'ping', 'archive', 'classid', 'profile',
  'usemap', 'itemtype', 'itemid', 'icon', 'srcdoc', 'imagesrcset', 'attributionsrc', 'xml:base', 'xmlns:xlink',
]);
// Elements whose href is a link the reader may follow.
const LINK_ELEMENTS = new Set(['a', 'area']);
// Attributes that change what the page does rather than what it shows.
const UNSAFE_ATTRIBUTES = new Set([
  'style', 'is', 'slot', 'nonce', 'contenteditable', 'autofocus', 'accesskey', 'http-equiv', 'content',
  'attributename', 'values', 'from', 'to', 'by', 'begin', 'end', 'popovertarget', 'popovertargetaction',
  'commandfor', 'command', 'formtarget', 'formmethod', 'formenctype', 'shadowrootmode', 'shadowrootclonable',
  'shadowrootdelegatesfocus', 'shadowrootserializable', 'integrity', 'blocking',
]);
const HARMLESS_NAME = /^[a-z_][a-z0-9_.:-]*$/;
// A CSS function that fetches (presentation attributes of SVG take url()).
const FETCHING_FUNCTION = /(?:url|image|image-set|cross-fade|element|src)\s*\(/i;
const FRAGMENT_URL = /^\s*url\(\s*(["']?)#[^"')]*\1\s*\)\s*$/i;
// What DOMPurify drops before a hook can keep an attribute.
const MARKUP_BREAKOUT = /((--!?|])>)|<\/(style|script|title|xmp|textarea|noscript|iframe|noembed|noframes)/i;

// How an attribute of raw HTML is treated: 'keep' (as written), 'drop', or
// 'default' (DOMPurify's own rules: ids and names, which it prefixes, and
// xmlns). An unknown element loads nothing, whatever its attributes say.
export function judgeAttribute(tag, name, value, { inert = false } = {}) {
  if (name.startsWith('on') || UNSAFE_ATTRIBUTES.has(name)) return 'drop';
  if (name === 'id' || name === 'name' || name === 'xmlns') return 'default';
  if (URL_ATTRIBUTES.has(name) && !inert) {
    if (name === 'href' || name === 'xlink:href') {
      if (LINK_ELEMENTS.has(tag)) return isSafeLink(value) ? 'keep' : 'drop';
      return value.trim().startsWith('#') ? 'keep' : 'drop';
    }
    if (name === 'usemap') return value.trim().startsWith('#') ? 'keep' : 'drop';
    if (name === 'src' && tag === 'img') return classifyImage(value) === 'blocked' ? 'drop' : 'keep';
    return 'drop';
  }
  if (FETCHING_FUNCTION.test(value) && !FRAGMENT_URL.test(value)) return 'drop';
  return HARMLESS_NAME.test(name) ? 'keep' : 'drop';
}

// The value DOMPurify keeps of attribute `name` on a `tag` element written
// by the parser, or null when it drops the attribute.
export function cleanAttribute(tag, name, value) {
  const verdict = judgeAttribute(tag, name, value);
  // A picture that may not load keeps its source until the inert parse has
  // marked it (rewriteImages), as the hooks mark it.
  if (tag === 'img' && name === 'src' && verdict === 'drop') return value;
  if (verdict === 'drop' || MARKUP_BREAKOUT.test(value)) return null;
  if (verdict === 'keep') return value;
  let kept = value.trim();
  if ((name === 'id' || name === 'name') && !kept.startsWith(ID_PREFIX)) kept = ID_PREFIX + kept;
  return MARKUP_BREAKOUT.test(kept) ? null : kept;
}

// Elements that are never kept, known or not: those that load, embed, run,
// submit or change how the rest of the page is parsed.
const NEVER_KEPT = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'noframes', 'object', 'embed', 'applet', 'param', 'base',
  'link', 'meta', 'title', 'xmp', 'plaintext', 'listing', 'noembed', 'noscript', 'template', 'slot', 'portal',
  'fencedframe', 'bgsound', 'keygen', 'isindex', 'image', 'html', 'head', 'body', 'form', 'input', 'button',
  'select', 'option', 'optgroup', 'textarea', 'datalist', 'output', 'selectedcontent',
]);
const ELEMENT_NAME = /^[a-z][a-z0-9._-]*$/;
const RESTRUCTURING_TAG = /<\/?(?:frameset|frame|select|option|optgroup|datalist|template|noscript|form|head|body|html)(?=[\s/>])[^>]*>/gi;
const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';

// Elements of a drawing that draw nothing themselves.
const UNDRAWN = new Set(['title', 'desc', 'metadata']);

// Whether a drawing holds anything that draws; its text outside any element
// is not drawn.
function draws(svg) {
  for (const child of svg.children) if (!UNDRAWN.has(child.localName) && (child.localName !== 'svg' || draws(child))) return true;
  return false;
}

export class Sanitizer {
  #window;
  #document;
  #normalize;
  // Set up on first use: only raw HTML needs it.
  #purify = null;
  // Drawings that lost an element to the sanitizer.
  #emptied = new WeakSet();

  // `normalize` turns a picture's reference into the URL form the parser
  // gives Markdown images.
  constructor(window, { normalize = (value) => value } = {}) {
    this.#window = window;
    this.#document = window.document;
    this.#normalize = normalize;
  }

  #setUp() {
    const purify = createDOMPurify(this.#window);
    const window = this.#window;
    // The element being judged, when the HTML parser knows nothing of it: an
    // unknown or custom element, which is inert and kept with its text.
    let unknown = null;
    const inert = new WeakSet();
    purify.addHook('uponSanitizeElement', (node, data) => {
      unknown = null;
      if (NEVER_KEPT.has(data.tagName)) this.#noteLoss(node);
      if (node.nodeType !== 1 || node.namespaceURI !== HTML_NAMESPACE) return;
      const name = data.tagName;
      if (NEVER_KEPT.has(name) || !ELEMENT_NAME.test(name)) return;
      const plain = Object.getPrototypeOf(node);
      if (plain === window.HTMLUnknownElement.prototype || (name.includes('-') && plain === window.HTMLElement.prototype)) {
        unknown = name;
        inert.add(node);
      }
    });
    const remote = new WeakSet();
    purify.addHook('uponSanitizeAttribute', (node, data) => {
      const tag = node.localName.toLowerCase();
      const verdict = judgeAttribute(tag, data.attrName, data.attrValue, { inert: inert.has(node) });
      if (verdict === 'drop') {
        data.keepAttr = false;
        if (tag === 'img' && data.attrName === 'src') remote.add(node);
      } else if (verdict === 'keep') {
        data.forceKeepAttr = true;
      }
    });
    purify.addHook('afterSanitizeAttributes', (node) => {
      if (remote.has(node)) node.classList.add('remote-image');
      // Pictures point at the image scheme before the page can see them.
      if (node.localName === 'img') rewriteImage(node, this.#normalize);
    });
    purify.setConfig({ ...SANITIZE, ADD_TAGS: (name) => name === unknown });
    return purify;
  }

  // A sanitized fragment for any HTML, with its pictures rewritten. The tags
  // of elements that would change how the rest is parsed (a frameset ends
  // the body, a select or a template takes in what follows) go first; their
  // content stays.
  sanitize(html) {
    this.#purify ??= this.#setUp();
    const fragment = this.#purify.sanitize(html.replace(RESTRUCTURING_TAG, ''));
    if (!fragment) return this.#document.createDocumentFragment();
    // A drawing whose content was taken out or shown as text (a script) draws
    // nothing, but would stand as an empty box of 300 by 150.
    for (const svg of Array.from(fragment.querySelectorAll('svg'))) {
      if (svg.parentElement?.closest('svg') || draws(svg)) continue;
      if (svg.firstChild !== null || this.#emptied.has(svg)) svg.remove();
    }
    return fragment;
  }

  // `node` is going: the drawing it stands in may be left empty.
  #noteLoss(node) {
    for (let parent = node.parentNode; parent !== null; parent = parent.parentNode) {
      if (parent.nodeType === 1 && parent.localName === 'svg') this.#emptied.add(parent);
    }
  }

  // A fragment for HTML the Markdown parser wrote, with cleaned attributes,
  // from a document without raw HTML: equal to what `sanitize` makes of the
  // parser's plain output. The template parses it without running or loading
  // anything; its pictures are rewritten before it joins the page.
  markdown(html) {
    const template = this.#document.createElement('template');
    template.innerHTML = html;
    rewriteImages(template.content, this.#normalize);
    return template.content;
  }
}
