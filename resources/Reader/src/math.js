// SPDX-License-Identifier: GPL-3.0-or-later
// The math renderer (mathml.js, bundled as math.js) is loaded only by a
// document with math: the first formula rendered asks for it. A worker loads
// it at once; the page cannot, so a render on the page that meets a formula
// first throws MathPending, whose `ready` resolves once it can be tried again.
// A renderer that could not be loaded leaves each formula as its source.
//
// A source of the renderer is { get() }: the toMathML function, null when
// there is none, or a MathPending thrown while it loads.

// The name under which the bundle of mathml.js leaves its exports.
export const MATH_GLOBAL = 'quillmereMath';
export const MATH_SCRIPT = 'math.js';

export class MathPending extends Error {
  constructor(ready) {
    super('the math renderer is loading');
    this.ready = ready;
  }
}

// A renderer at hand, or none (null).
export function presentMath(toMathML) {
  return { get: () => toMathML };
}

// Loads with `load()`, a promise of the toMathML function, on first use.
export function deferredMath(load) {
  let toMathML = null;
  let loaded = false;
  let ready = null;
  return {
    get() {
      if (loaded) return toMathML;
      ready ??= Promise.resolve()
        .then(load)
        .then(
          (found) => {
            if (typeof found === 'function') toMathML = found;
          },
          () => {},
        )
        .then(() => {
          loaded = true;
        });
      throw new MathPending(ready);
    },
  };
}

// On the page: math.js from `url` as a script of the page.
export function pageMath(window, url) {
  if (!url) return presentMath(null);
  return deferredMath(
    () =>
      new Promise((resolve, reject) => {
        const document = window.document;
        const script = document.createElement('script');
        script.src = url;
        script.onload = () => resolve(window[MATH_GLOBAL]?.toMathML);
        script.onerror = () => reject(new Error(`${url} did not load`));
        document.head.append(script);
      }),
  );
}

// In a worker: math.js next to the worker's own script.
export function workerMath(scope) {
  let toMathML = null;
  let tried = false;
  return {
    get() {
      if (!tried) {
        tried = true;
        try {
          scope.importScripts(new URL(MATH_SCRIPT, scope.location.href).href);
          const found = scope[MATH_GLOBAL]?.toMathML;
          if (typeof found === 'function') toMathML = found;
        } catch {
          // Formulas stay as their source.
        }
      }
      return toMathML;
    },
  };
}
