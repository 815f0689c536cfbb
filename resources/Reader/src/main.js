// Entry point of the reader page: the app calls window.quillmereRender with
// the render payload (a JSON string) once the page has loaded, and again for
// every change; for a long document, window.quillmerePreview with a payload of
// its beginning may come first. It calls window.quillmereFinishRender before
// it reads the whole document out of the page. Loaded as a worker, the same
// script parses documents for the page.
import { Reader } from './reader.js';
import { Renderer } from './render.js';
import { installInteractions } from './interactions.js';
import { ParseWorker, serveParses } from './worker.js';
import { warmUp } from './warmup.js';
import { Highlighting } from './highlighting.js';
import { frameScheduler } from './scheduler.js';

if (typeof window === 'undefined') {
  serveParses(self);
} else {
  const script = document.currentScript?.src;
  const highlighter = new Highlighting({
    window,
    url: script && new URL('highlight.js', script).href,
    afterPaint: frameScheduler(window).afterPaint,
  });
  const renderer = new Renderer({ window, highlighter });
  const parser = new ParseWorker(script);
  // Long documents are parsed by a worker; the first one finds it loaded.
  parser.prepare();
  const reader = new Reader({ window, element: document.getElementById('reader'), renderer, backgroundParser: parser });
  installInteractions({ window, reader, normalizeLink: (value) => renderer.md.normalizeLink(value) });
  const stopWarmUp = warmUp({ window, renderer });

  const deliver = (show) => {
    stopWarmUp();
    // The page's first layout sets up its fonts: a hidden sample in the page
    // has that done while the page waits for its first document.
    document.getElementById('warm-up')?.remove();
    try {
      show();
    } finally {
      // A parse still to come takes the worker.
      if (!reader.pending) parser.release();
    }
  };
  window.quillmereRender = (payload) => deliver(() => reader.render(payload));
  // The beginning of a long document, ahead of its whole payload.
  window.quillmerePreview = (payload) => deliver(() => reader.preview(payload));
  // Resolves once the whole document is in #reader, for what reads or
  // searches all of it.
  window.quillmereFinishRender = () => reader.finish();
}
