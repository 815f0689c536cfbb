// TeX to MathML through Temml, bundled on its own as math.js: only a document
// with math loads it (math.js in the main bundle). Styles are left to the
// style sheet. Throws when the TeX does not parse.
import temml from 'temml';

const STYLE_ATTRIBUTE = / style="[^"]*"/g;

export function toMathML(tex, display) {
  return temml.renderToString(tex, { displayMode: display, throwOnError: true, trust: false }).replace(STYLE_ATTRIBUTE, '');
}
