// SPDX-License-Identifier: GPL-3.0-or-later
// TeX to MathML through Temml, bundled on its own as math.js: only a document
// with math loads it (math.js in the main bundle). Styles are left to the
// style sheet. Throws when the TeX does not parse.
import temml from 'temml';

const STYLE_ATTRIBUTE = / style="[^"]*"/g;
// Characters past Latin-1 (Greek letters, operators) are written as
// character references: the HTML of a whole part stays in the 8-bit string
// form, which the page's HTML parser and layout handle markedly faster.
const WIDE_CHARACTER = /[^\u0000-\u00ff]/gu;
const wide = (character) => `&#x${character.codePointAt(0).toString(16)};`;

// Formulas recur (a variable, a product of the same terms): each is
// converted once, up to this many kept.
const KEPT = 10_000;
const converted = [new Map(), new Map()];

export function toMathML(tex, display) {
  const kept = converted[display ? 1 : 0];
  let mathml = kept.get(tex);
  if (mathml === undefined) {
    mathml = temml
      .renderToString(tex, { displayMode: display, throwOnError: true, trust: false })
      .replace(STYLE_ATTRIBUTE, '')
      .replace(WIDE_CHARACTER, wide);
    if (kept.size >= KEPT) kept.clear();
    kept.set(tex, mathml);
  }
  return mathml;
}
