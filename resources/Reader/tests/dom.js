// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up for the reader tests: a page like index.html in jsdom, a
// scheduler that runs deferred slices only when told to (its clock moves a
// little on every reading, so a slice's time budget runs out), and background
// parsers driven by the test.
import { JSDOM } from 'jsdom';
import { Renderer } from '../src/render.js';
import { Reader } from '../src/reader.js';
import { serveParses } from '../src/worker.js';
import { presentMath } from '../src/math.js';
import { toMathML } from '../src/mathml.js';

export function makePage() {
  const dom = new JSDOM('<!DOCTYPE html><html><head></head><body><article id="reader"></article></body></html>', {
    url: 'quillmere-reader://bundle/index.html',
  });
  const window = dom.window;
  window.scrolls = [];
  window.scrollTo = (...args) => window.scrolls.push(['to', ...args]);
  window.scrollBy = (...args) => window.scrolls.push(['by', ...args]);
  return { window, document: window.document, element: window.document.getElementById('reader') };
}

export function manualScheduler() {
  const queue = [];
  let clock = 0;
  return {
    now: () => (clock += 4),
    afterPaint(task) {
      const entry = { task, cancelled: false };
      queue.push(entry);
      return () => {
        entry.cancelled = true;
      };
    },
    // Runs the next queued task; false when there was none.
    step() {
      while (queue.length > 0) {
        const entry = queue.shift();
        if (entry.cancelled) continue;
        entry.task();
        return true;
      }
      return false;
    },
    runAll() {
      let steps = 0;
      while (this.step()) steps++;
      return steps;
    },
    get waiting() {
      return queue.filter((entry) => !entry.cancelled).length;
    },
  };
}

// `math`: the math renderer's source, one at hand unless given.
export function makeReader({ math = presentMath(toMathML), ...options } = {}) {
  const page = makePage();
  const scheduler = manualScheduler();
  const renderer = new Renderer({ window: page.window, nonce: 'test-nonce', math });
  const reader = new Reader({ window: page.window, element: page.element, scheduler, renderer, ...options });
  return { ...page, scheduler, renderer, reader };
}

// What the reader shows, out of the segments that hold it: its HTML and its
// top-level blocks. Anything else in the element is kept as it is.
export function shownHtml(element) {
  return Array.from(element.childNodes, (node) => {
    if (node.nodeType !== 1) return node.textContent;
    return node.classList.contains('segment') ? node.innerHTML : node.outerHTML;
  }).join('');
}

export function shownBlocks(element) {
  return Array.from(element.children).flatMap((segment) => Array.from(segment.children));
}

// The HTML of `source` rendered all at once.
export function oneShot(renderer, source, editable = true) {
  const page = makePage();
  const parsed = renderer.parse(source);
  const { html, bases } = renderer.sliceHtml(parsed, 0, parsed.chunks.length);
  page.element.append(renderer.fragment(html, { editable, bases }));
  return page.element.innerHTML;
}

// A background parser whose parts are handed over by the test.
export function manualParser() {
  const calls = [];
  return {
    calls,
    parse(source, nonce, handlers) {
      const call = { source, nonce, ...handlers, cancelled: false };
      calls.push(call);
      return () => {
        call.cancelled = true;
      };
    },
  };
}

// Workers that run in this thread: messages are cloned as between threads and
// delivered only when `step()` or `run()` is called.
export function fakeWorkers({ serve = serveParses } = {}) {
  const queue = [];
  const workers = [];
  const create = (url) => {
    const worker = {
      url,
      terminated: false,
      onmessage: null,
      onerror: null,
      postMessage(data) {
        queue.push(() => scope.onmessage({ data: structuredClone(data) }));
      },
      terminate() {
        this.terminated = true;
      },
    };
    const scope = {
      postMessage(message, transfer = []) {
        const data = structuredClone(message, { transfer });
        queue.push(() => {
          if (!worker.terminated) worker.onmessage({ data });
        });
      },
    };
    serve(scope);
    workers.push(worker);
    return worker;
  };
  return {
    create,
    workers,
    // Delivers the next message; false when there was none.
    step() {
      const next = queue.shift();
      next?.();
      return next !== undefined;
    },
    run() {
      while (queue.length > 0) queue.shift()();
    },
  };
}

export function payload(source, extra = {}) {
  return {
    source,
    version: 1,
    editable: true,
    identity: 'file:///home/ada/notes.md',
    fontSize: 16,
    width: 740,
    bodyFont: 'system',
    headingFont: 'system',
    dark: false,
    ...extra,
  };
}

// A long document with every kind of block, task items in lists and quotes,
// code that looks like tasks, and raw HTML that spans several blocks.
export function longDocument(sections = 60, { newline = '\n' } = {}) {
  const parts = [];
  for (let i = 0; i < sections; i++) {
    parts.push(
      `## Section ${i} 😀`,
      `Paragraph ${i} with *emphasis*, a [link](notes-${i}.md) and ![a picture](img/${i}.png).`,
      `- [ ] task ${i}.a\n- [x] task ${i}.b\n  1) [ ] nested ${i}`,
      `> - [X] quoted ${i}`,
      '```\n- [ ] code, not a task\n```',
      `| a | b |\n|---|:-:|\n| ${i} | x |`,
      `<div class="note">\n\nMarkdown inside HTML ${i}\n\n</div>`,
      '---',
    );
  }
  return parts.join(newline + newline);
}
