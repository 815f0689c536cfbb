// SPDX-License-Identifier: GPL-3.0-or-later
// What a click on a link does. Addresses the app may open are posted to it as
// "openLink"; in-page anchors are followed here; anything else does nothing.

const FOLLOWED_SCHEMES = new Set(['http', 'https', 'mailto', 'tel', 'file']);
// Schemes whose links run or hold a document of their own: never links here.
const SCRIPT_SCHEMES = new Set(['javascript', 'vbscript', 'livescript', 'mocha', 'jscript', 'data']);
const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const IGNORED = /[\t\n\r]/g;
// Controls, white space and the characters that show as nothing: what hides
// a scheme from a reader (and from a check) but not always from a program.
// eslint-disable-next-line no-control-regex, no-misleading-character-class
const INVISIBLE = /[\u0000-\u0020\u007F-\u00A0\u00AD\u034F\u061C\u115F\u1160\u1680\u17B4\u17B5\u180B-\u180F\u2000-\u200F\u2028-\u202F\u205F-\u206F\u3000\u3164\uFE00-\uFE0F\uFEFF\uFFA0\uFFF0-\uFFF8]|\uDB40[\uDC00-\uDFFF]/g;

// The sanitizer gives every id and name in the document this prefix.
export const ID_PREFIX = 'user-content-';

// An address as someone reading it would take it: percent escapes and
// entities decoded, what shows as nothing taken out.
export function addressSkeleton(value) {
  let text = String(value);
  for (let round = 0; round < 3 && /%[0-9A-Fa-f]{2}/.test(text); round++) {
    text = text.replace(/(?:%[0-9A-Fa-f]{2})+/g, (run) => {
      try {
        return decodeURIComponent(run);
      } catch {
        return run.replace(/%([0-9A-Fa-f]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
      }
    });
  }
  text = text.replace(/&#(?:x([0-9a-f]+)|(\d+));?/gi, (_, hex, decimal) => {
    const code = hex !== undefined ? parseInt(hex, 16) : parseInt(decimal, 10);
    return code <= 0x10ffff ? String.fromCodePoint(code) : '';
  });
  return text.replace(INVISIBLE, '').replace(/&colon;?/gi, ':').toLowerCase();
}

// The scheme of an address as written, lower-cased, or null.
function schemeOf(value) {
  const found = SCHEME.exec(value.replace(IGNORED, '').replace(/^[\u0000-\u0020]+/, ''));
  return found ? found[1].toLowerCase() : null;
}

// True when `value` may stand as a link: no script scheme, neither as written
// nor behind encodings or invisible characters; a scheme that only shows
// once decoded is not taken either.
export function isSafeLink(value) {
  const text = String(value);
  const written = schemeOf(text);
  const seen = SCHEME.exec(addressSkeleton(text))?.[1] ?? null;
  if (written !== null && SCRIPT_SCHEMES.has(written)) return false;
  if (seen !== null && SCRIPT_SCHEMES.has(seen)) return false;
  return seen === null || seen === written;
}

// { kind: 'anchor', fragment } | { kind: 'open', address } | { kind: 'none' }
export function classifyLink(href) {
  if (typeof href !== 'string') return { kind: 'none' };
  // eslint-disable-next-line no-control-regex
  const value = href.replace(IGNORED, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  if (value === '') return { kind: 'none' };
  if (value.startsWith('#')) return { kind: 'anchor', fragment: decodeFragment(value.slice(1)) };
  if (!isSafeLink(value)) return { kind: 'none' };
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
