// What a click on a link does. Addresses the app may open are posted to it as
// "openLink"; in-page anchors are followed here; anything else does nothing.

const FOLLOWED_SCHEMES = new Set(['http', 'https', 'mailto', 'tel', 'file']);
const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const IGNORED = /[\t\n\r]/g;

// The sanitizer gives every id and name in the document this prefix.
export const ID_PREFIX = 'user-content-';

// { kind: 'anchor', fragment } | { kind: 'open', address } | { kind: 'none' }
export function classifyLink(href) {
  if (typeof href !== 'string') return { kind: 'none' };
  // eslint-disable-next-line no-control-regex
  const value = href.replace(IGNORED, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  if (value === '') return { kind: 'none' };
  if (value.startsWith('#')) return { kind: 'anchor', fragment: decodeFragment(value.slice(1)) };
  const scheme = SCHEME.exec(value);
  if (scheme && !FOLLOWED_SCHEMES.has(scheme[1].toLowerCase())) return { kind: 'none' };
  return { kind: 'open', address: value };
}

function decodeFragment(fragment) {
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}

// The element an in-page link points at, `null` for the top of the page, or
// `undefined` when there is none.
export function findAnchorTarget(document, fragment) {
  const names = fragment.startsWith(ID_PREFIX)
    ? [fragment]
    : [ID_PREFIX + fragment, ID_PREFIX + fragment.toLowerCase()];
  for (const name of names) {
    const target = document.getElementById(name) || document.getElementsByName(name)[0];
    if (target) return target;
  }
  if (fragment === '' || fragment.toLowerCase() === 'top') return null;
  return undefined;
}
