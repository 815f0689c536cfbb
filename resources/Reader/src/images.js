// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the document are fetched through the app's image scheme, which
// serves files at or below the document's folder. The reference travels, as
// written, in the query item "path". Remote pictures are never fetched.

export const IMAGE_URL_PREFIX = 'quillmere-image://document/?path=';

const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
// What the URL parser would drop from an address anyway.
const IGNORED = /[\t\n\r]/g;

export function imageURL(reference) {
  return IMAGE_URL_PREFIX + encodeURIComponent(reference);
}

// How an image reference is shown: 'local' (through the image scheme),
// 'inline' (a data URL, kept as it is) or 'blocked' (never loaded).
export function classifyImage(reference) {
  const value = String(reference).replace(IGNORED, '').trim();
  if (value === '' || value.startsWith('//')) return 'blocked';
  const scheme = SCHEME.exec(value);
  if (!scheme) return 'local';
  switch (scheme[1].toLowerCase()) {
    case 'file':
      return 'local';
    case 'data':
      return 'inline';
    default:
      return 'blocked';
  }
}

// Points one picture at the image scheme, or takes away a source it may not
// load. `normalize` turns a reference into the URL form the parser gives
// Markdown images, so raw HTML pictures match them.
export function rewriteImage(image, normalize = (value) => value) {
  image.removeAttribute('srcset');
  const reference = image.getAttribute('src');
  if (reference === null) return;
  switch (classifyImage(reference)) {
    case 'local':
      image.setAttribute('src', imageURL(normalize(reference.trim())));
      break;
    case 'inline':
      break;
    default:
      image.removeAttribute('src');
      image.classList.add('remote-image');
  }
}

// Rewrites every picture below `root`.
export function rewriteImages(root, normalize = (value) => value) {
  for (const source of root.querySelectorAll('source[srcset]')) source.removeAttribute('srcset');
  for (const image of root.querySelectorAll('img')) rewriteImage(image, normalize);
}
