// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the reader page: the app calls window.quillmereRender with
// the render payload (a JSON string) once the page has loaded, and again for
// every change, or window.quillmereEdit with the span that changed; for a long
// document, window.quillmerePreview with a payload of its beginning may come
// first. It calls window.quillmereFinishRender before it reads the whole
// document out of the page, and window.quillmereCountMatches for find's
// count. Loaded as a worker, the same
// script parses documents for the page.
import { Reader } from './reader.js';
import { Renderer } from './render.js';
import { installInteractions } from './interactions.js';
import { ParseWorker, serveParses } from './worker.js';
import { warmUp } from './warmup.js';
import { Highlighting } from './highlighting.js';
import { frameScheduler } from './scheduler.js';
import { pageMath, MATH_SCRIPT } from './math.js';
import { countMatches } from './find.js';

if (typeof window === 'undefined') {
  serveParses(self);
} else {
  const script = document.currentScript?.src;
  const highlighter = new Highlighting({
    window,
    url: script && new URL('highlight.js', script).href,
    afterPaint: frameScheduler(window).afterPaint,
  });
  // The math renderer, loaded by the first document with a formula.
  const math = pageMath(window, script && new URL(MATH_SCRIPT, script).href);
  const renderer = new Renderer({ window, highlighter, math });
  const parser = new ParseWorker(script);
  // Long documents are parsed by a worker; the first one finds it loaded.
  parser.prepare();
  const reader = new Reader({ window, element: document.getElementById('reader'), renderer, backgroundParser: parser });
  installInteractions({ window, reader, normalizeLink: (value) => renderer.md.normalizeLink(value) });
  const stopWarmUp = warmUp({ window, renderer });

  // A parse still to come takes the worker; so may a render that waits for
  // the math renderer.
  const releaseWhenIdle = () => {
    const waiting = reader.waiting;
    if (waiting) waiting.then(releaseWhenIdle);
    else if (!reader.pending) parser.release();
  };
  const deliver = (show) => {
    stopWarmUp();
    // The page's first layout sets up its fonts: a hidden sample in the page
    // has that done while the page waits for its first document.
    document.getElementById('warm-up')?.remove();
    try {
      show();
    } finally {
      releaseWhenIdle();
    }
  };
  window.quillmereRender = (payload) => deliver(() => reader.render(payload));
  // An edit of the text the page holds; false when the page needs the whole.
  window.quillmereEdit = (payload) => {
    let applied = false;
    deliver(() => {
      applied = reader.edit(payload);
    });
    return applied;
  };
  // The beginning of a long document, ahead of its whole payload.
  window.quillmerePreview = (payload) => deliver(() => reader.preview(payload));
  // Resolves once the whole document is in #reader, for what reads or
  // searches all of it.
  window.quillmereFinishRender = () => reader.finish();
  // How many matches of `query` find steps through in the document.
  window.quillmereCountMatches = (query) => countMatches(document.getElementById('reader')?.textContent ?? '', String(query));
}
