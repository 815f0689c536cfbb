// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the render payload the app sends: a JSON string (or an object) with
// the keys source, version, editable, identity, fontSize, width, bodyFont,
// headingFont and dark.

export const FONT_NAMES = Object.freeze(['system', 'instrumentSerif', 'monospaced']);

export const DEFAULTS = Object.freeze({
  version: 0,
  editable: false,
  identity: 'untitled',
  fontSize: 16,
  width: 740,
  bodyFont: 'system',
  headingFont: 'system',
  dark: false,
});

const FONT_SIZE_RANGE = [8, 72];
const WIDTH_RANGE = [320, 4000];

function clamp(value, [low, high]) {
  return Math.min(high, Math.max(low, value));
}

function number(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function font(value) {
  return FONT_NAMES.includes(value) ? value : 'system';
}

// The payload with every key present and in range. Throws a TypeError when
// there is nothing to render, so the app shows the plain source instead.
export function readPayload(input) {
  const payload = typeof input === 'string' ? JSON.parse(input) : input;
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
    throw new TypeError('The render payload is not an object');
  }
  if (typeof payload.source !== 'string') {
    throw new TypeError('The render payload has no source text');
  }
  const width = number(payload.width, DEFAULTS.width);
  return {
    source: payload.source,
    version: Number.isInteger(payload.version) ? payload.version : DEFAULTS.version,
    editable: payload.editable === true,
    identity: typeof payload.identity === 'string' ? payload.identity : DEFAULTS.identity,
    fontSize: clamp(number(payload.fontSize, DEFAULTS.fontSize), FONT_SIZE_RANGE),
    width: width <= 0 ? 0 : clamp(width, WIDTH_RANGE),
    bodyFont: font(payload.bodyFont),
    headingFont: font(payload.headingFont),
    dark: payload.dark === true,
  };
}

// Sets the reading style on the root element: sizes as custom properties,
// faces and colour scheme as attributes the style sheet selects on.
// Only what changed is set: a change on the root restyles the whole page,
// which on a long document takes seconds, even when the value is the same.
export function applyStyle(root, { fontSize, width, bodyFont, headingFont, dark }) {
  const property = (name, value) => {
    if (root.style.getPropertyValue(name) !== value) root.style.setProperty(name, value);
  };
  const data = (name, value) => {
    if (root.dataset[name] !== value) root.dataset[name] = value;
  };
  property('--reader-font-size', `${fontSize}px`);
  property('--reader-measure', width === 0 ? 'none' : `${width}px`);
  data('bodyFont', bodyFont);
  data('headingFont', headingFont);
  data('theme', dark ? 'dark' : 'light');
}
