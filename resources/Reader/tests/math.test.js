// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';
import temml from 'temml';
import { makePage, makeReader, payload, shownHtml, fakeWorkers, manualParser, longDocument } from './dom.js';
import { deferredMath, presentMath, MATH_GLOBAL } from '../src/math.js';
import { toMathML } from '../src/mathml.js';
import { createMarkdown } from '../src/markdown.js';
import { parseDocument } from '../src/parser.js';
import { ParseWorker, serveParses } from '../src/worker.js';

const FORMULAS = 'Inline $x^2$ and\n\n$$\n\\frac{a}{b}\n$$\n\n```math\n\\sqrt{2}\n```\n';

// A renderer that loads as the page's does, a turn later, counting its loads.
function loadingMath({ fails = false } = {}) {
  const counted = { loads: 0 };
  counted.math = deferredMath(async () => {
    counted.loads++;
    if (fails) throw new Error('did not load');
    return (await import('../src/mathml.js')).toMathML;
  });
  return counted;
}

// What the reader shows for `source` with the renderer at hand.
function expectedHtml(source, options = {}) {
  const page = makeReader(options);
  page.reader.render(payload(source));
  page.scheduler.runAll();
  return shownHtml(page.element);
}

test('a document without math never loads the math renderer and renders at once', () => {
  const documents = {
    'text, code and dollars that are no formula': '# Title\n\nPrices $5 and $6 stay text.\n\n```js\nconst a = "$x$";\n```\n\n`$y$`\n',
    'a long document': longDocument(120),
  };
  for (const [name, source] of Object.entries(documents)) {
    const counted = loadingMath();
    const page = makeReader({ math: counted.math, previewThreshold: 4_000 });
    page.reader.render(payload(source));
    page.scheduler.runAll();
    assert.equal(page.reader.pending, false, name);
    assert.equal(shownHtml(page.element), expectedHtml(source, { previewThreshold: 4_000 }), name);
    assert.equal(counted.loads, 0, name);
  }
});

test('a document with math waits for the math renderer, loads it once and renders as the renderer at hand does', async (t) => {
  await t.test('a short document', async () => {
    const counted = loadingMath();
    const page = makeReader({ math: counted.math });
    page.reader.render(payload(FORMULAS));
    assert.equal(page.element.innerHTML, '', 'nothing is shown without its formulas');
    assert.equal(page.reader.pending, true);
    const finished = page.reader.finish();
    await page.reader.waiting;
    assert.equal(await finished, true);
    page.scheduler.runAll();
    assert.equal(shownHtml(page.element), expectedHtml(FORMULAS));
    assert.equal(page.element.querySelectorAll('math').length, 3);
    assert.equal(page.element.querySelectorAll('math[style], math [style]').length, 0);
    // A second document finds it loaded.
    page.reader.render(payload(`${FORMULAS}\nMore $y$.\n`));
    page.scheduler.runAll();
    assert.equal(page.element.querySelectorAll('math').length, 4);
    assert.equal(counted.loads, 1);
  });

  await t.test('a newer render while it loads replaces the waiting one', async () => {
    const { math } = loadingMath();
    const page = makeReader({ math });
    page.reader.render(payload(FORMULAS));
    const waiting = page.reader.waiting;
    page.reader.render(payload('# Plain'));
    assert.equal(page.reader.waiting, null);
    await waiting;
    page.scheduler.runAll();
    assert.equal(shownHtml(page.element), expectedHtml('# Plain'));
  });

  await t.test('a long document whose formulas come after its beginning, parsed on the page', async () => {
    const source = `${longDocument(40)}\n\n${FORMULAS}`;
    const counted = loadingMath();
    const page = makeReader({ math: counted.math, previewThreshold: 4_000 });
    page.reader.render(payload(source));
    assert.ok(page.element.children.length > 0, 'the beginning is shown at once');
    page.scheduler.runAll();
    assert.equal(page.reader.pending, true);
    await page.reader.finish();
    page.scheduler.runAll();
    assert.equal(shownHtml(page.element), expectedHtml(source, { previewThreshold: 4_000 }));
    assert.equal(counted.loads, 1);
  });

  await t.test('End while the rest is parsed in the background', async () => {
    const source = `${longDocument(40)}\n\n${FORMULAS}`;
    const { math } = loadingMath();
    const background = manualParser();
    const page = makeReader({ math, previewThreshold: 4_000, backgroundParser: background });
    page.reader.render(payload(source));
    const waiting = page.reader.flush();
    // The page cannot parse the formulas yet: the background parse goes on.
    assert.ok(waiting instanceof Promise);
    assert.equal(background.calls[0].cancelled, false);
    await waiting;
    // End leaves the parse to the background parser.
    page.reader.scrollToEnd();
    assert.equal(background.calls[0].cancelled, false);
    background.calls[0].chunks(page.renderer.parse(source).chunks, true);
    page.scheduler.runAll();
    assert.equal(page.reader.pending, false);
    assert.equal(shownHtml(page.element), expectedHtml(source, { previewThreshold: 4_000 }));
  });

  await t.test('a renderer that fails to load leaves the formulas as their source', async () => {
    const { math } = loadingMath({ fails: true });
    const page = makeReader({ math });
    page.reader.render(payload(FORMULAS));
    await page.reader.finish();
    page.scheduler.runAll();
    assert.equal(page.element.querySelectorAll('math').length, 0);
    assert.deepEqual(
      Array.from(page.element.querySelectorAll('.math-error'), (node) => node.textContent),
      ['x^2', '\n\\frac{a}{b}\n', '\\sqrt{2}\n'],
    );
  });
});

test('the parse worker loads the math renderer beside its script, only for a document with math', () => {
  const imported = [];
  const fake = fakeWorkers({
    serve: (scope) => {
      scope.location = { href: 'quillmere-reader://bundle/reader.js' };
      scope.importScripts = (url) => {
        imported.push(url);
        scope[MATH_GLOBAL] = { toMathML };
      };
      serveParses(scope);
    },
  });
  const parser = new ParseWorker('reader.js', fake.create);
  const parse = (source) => {
    const chunks = [];
    parser.parse(source, 'n', { chunks: (list) => chunks.push(...list), failed: () => assert.fail('failed') });
    fake.run();
    return chunks;
  };
  parse(longDocument(20));
  assert.deepEqual(imported, []);
  const source = `${longDocument(20)}\n\n${FORMULAS}`;
  assert.deepEqual(parse(source), parseDocument(createMarkdown({ taskNonce: 'n', math: presentMath(toMathML) }), source).chunks);
  assert.deepEqual(imported, ['quillmere-reader://bundle/math.js']);
});

test('the page script bundles no math renderer; math.js, loaded by its worker, renders the formulas', () => {
  const bundle = (file, options = {}) => {
    const entry = fileURLToPath(new URL(`../src/${file}`, import.meta.url));
    return buildSync({ entryPoints: [entry], bundle: true, format: 'iife', write: false, metafile: true, logLevel: 'silent', ...options });
  };
  const page = bundle('main.js', { external: ['katex'] });
  const inputs = Object.keys(page.metafile.inputs);
  assert.ok(inputs.some((input) => input.includes('node_modules/markdown-it-texmath/')));
  assert.deepEqual(inputs.filter((input) => input.includes('node_modules/temml/')), []);
  const math = bundle('mathml.js', { globalName: MATH_GLOBAL });

  const posted = [];
  const imported = [];
  const scope = {
    postMessage: (message, transfer) => posted.push(structuredClone(message, { transfer })),
    location: { href: 'quillmere-reader://bundle/reader.js' },
    importScripts(url) {
      imported.push(url);
      vm.runInContext(math.outputFiles[0].text, scope);
    },
    TextEncoder,
    TextDecoder,
    URL,
  };
  scope.self = scope;
  vm.createContext(scope);
  vm.runInContext(page.outputFiles[0].text, scope);
  scope.onmessage({ data: { id: 1, source: '# Plain', nonce: 'n' } });
  assert.deepEqual(imported, []);
  scope.onmessage({ data: { id: 2, source: 'The area $\\pi r^2$.', nonce: 'n' } });
  assert.deepEqual(imported, ['quillmere-reader://bundle/math.js']);
  const html = new TextDecoder().decode(posted[1].bytes);
  assert.equal(html, `<p dir="auto">The area ${toMathML('\\pi r^2', false)}.</p>\n`);
});

test('the MathML is Temml\'s without styles, in 8-bit text: wide characters as references', () => {
  const { document } = makePage();
  const parsed = (html) => {
    const template = document.createElement('template');
    template.innerHTML = html;
    for (const element of template.content.querySelectorAll('[style]')) element.removeAttribute('style');
    return template.innerHTML;
  };
  const formulas = [
    ['\\omega = 2\\pi / T', false],
    ['\\sum_{k=1}^{n} \\alpha_k \\leq \\infty', true],
    ['\\mathbb{R} \\to \\mathcal{C}', false],
    ['\\text{naïve} \\; 😀', false],
    ['\\color{red} x \\rule{1em}{2em}', true],
  ];
  for (const [tex, display] of formulas) {
    const mathml = toMathML(tex, display);
    assert.match(mathml, /^[\u0000-\u00ff]*$/, tex);
    assert.doesNotMatch(mathml, / style=/, tex);
    assert.equal(parsed(mathml), parsed(temml.renderToString(tex, { displayMode: display, throwOnError: true, trust: false })), tex);
  }
});
