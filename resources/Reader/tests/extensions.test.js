// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeReader, makePage, payload, shownHtml } from './dom.js';
import { Renderer } from '../src/render.js';
import { DocumentParser, parseDocument } from '../src/parser.js';
import { createMarkdown } from '../src/markdown.js';
import { Highlighting } from '../src/highlighting.js';
import { serveHighlights } from '../src/highlighter.js';

function render(source) {
  const page = makeReader();
  page.reader.render(payload(source));
  page.scheduler.runAll();
  return page;
}

// Raw HTML whose element would swallow what follows it, or make the render
// throw: the paragraph after it has to be in the page, outside any element
// that hides its content.
const SWALLOWING = [
  '<frameset><frame src="x.html"></frameset>',
  '<frameset>',
  '<title>A title',
  '<xmp>Example <b>markup</b>',
  '<noembed>No plug-in',
  '<noframes>No frames',
  '<plaintext>All that follows',
  '<form action="x">\n<input name="q">',
  '<form>',
  '<svg><style>text { fill: red }',
  '<math><style>mi { color: red }',
  '<textarea>Unclosed',
  '<style>p { display: none }',
  '<script>var a = 1;',
  '<iframe src="x.html">',
  '<noscript>No script',
  '<template>Template',
  '<select><option>One',
  '<object data="x">',
  '<head><title>Head</title></head><body>',
];
const HIDING = 'template, noscript, noembed, noframes, title, xmp, textarea, style, script, iframe, select, option, object, svg, math';

test('raw HTML never hides the blocks after it', async (t) => {
  for (const construct of SWALLOWING) {
    await t.test(construct, () => {
      const { element, document } = render(`${construct}\n\nThe sentinel paragraph.\n`);
      // As a paragraph, or as text where the raw HTML runs to the end (an
      // unclosed <script>, <style> or <textarea>, shown as text).
      const walker = document.createTreeWalker(element, 4);
      let sentinel = null;
      while (!sentinel && walker.nextNode()) if (walker.currentNode.data.includes('The sentinel paragraph.')) sentinel = walker.currentNode.parentElement;
      assert.ok(sentinel, element.innerHTML);
      assert.equal(sentinel.closest(HIDING), null, element.innerHTML);
    });
  }
});

test('the tag filter shows its tags as text, in raw HTML blocks and inline', () => {
  const { element } = render('<title>t</title> and <xmp>\n\ntext <style>x</style> <SCRIPT>y</SCRIPT> <b>kept</b>');
  assert.equal(element.querySelectorAll('title, xmp, style, script').length, 0);
  assert.match(element.textContent, /<title>t<\/title> and <xmp>/);
  assert.match(element.textContent, /<style>x<\/style> <SCRIPT>y<\/SCRIPT>/);
  assert.equal(element.querySelector('b').textContent, 'kept');
});

test('strikethrough takes one or two tildes, not three', () => {
  const { element } = render('~~Hi~~ Hello, ~there~ world! This ~~~not~~~ strikes; ~a~~ neither.');
  assert.deepEqual(Array.from(element.querySelectorAll('del'), (d) => d.textContent), ['Hi', 'there']);
  assert.match(element.textContent, /~~~not~~~/);
});

test('www. addresses become http links', () => {
  const { element } = render('Visit www.commonmark.org/help, or www.example.org.');
  assert.deepEqual(Array.from(element.querySelectorAll('a'), (a) => a.getAttribute('href')), ['http://www.commonmark.org/help', 'http://www.example.org']);
});

test('footnotes link to their notes and back, with GitHub\'s ids', () => {
  const { element } = render('One[^a] and two[^b], one again[^a].\n\n[^a]: First note.\n[^b]: Second *note*.\n');
  const refs = Array.from(element.querySelectorAll('.footnote-ref'), (a) => [a.getAttribute('href'), a.id, a.textContent]);
  assert.deepEqual(refs, [
    ['#user-content-fn-1', 'user-content-fnref-1', '1'],
    ['#user-content-fn-2', 'user-content-fnref-2', '2'],
    ['#user-content-fn-1', 'user-content-fnref-1-2', '1'],
  ]);
  const notes = element.querySelectorAll('section.footnotes li');
  assert.deepEqual(Array.from(notes, (li) => li.id), ['user-content-fn-1', 'user-content-fn-2']);
  assert.deepEqual(Array.from(notes[0].querySelectorAll('.footnote-backref'), (a) => a.getAttribute('href')), ['#user-content-fnref-1', '#user-content-fnref-1-2']);
  assert.equal(notes[1].querySelector('em').textContent, 'note');
  assert.equal(element.querySelectorAll('section.footnotes').length, 1);
  assert.equal(element.lastElementChild.lastElementChild.localName, 'section', 'the notes close the document');
});

test('footnotes of a document parsed in parts come out as in one parse', () => {
  const md = createMarkdown({ taskNonce: 'n' });
  const sections = [];
  for (let i = 0; i < 400; i++) sections.push(`Paragraph ${i} with a note.[^n${i}]\n\n[^n${i}]: Note ${i}.`);
  const source = sections.join('\n\n');
  const whole = md.render(source, { source });
  const parser = new DocumentParser(md, source);
  const chunks = [];
  while (!parser.done) chunks.push(...parser.step(50));
  assert.ok(chunks.length > 10);
  assert.equal(chunks.map((chunk) => chunk.html).join(''), whole);
  assert.equal(parseDocument(md, source).chunks.map((chunk) => chunk.html).join(''), whole);
  assert.equal((whole.match(/<section class="footnotes">/g) ?? []).length, 1);
  // A last step with no block left still gathers the notes.
  const trailing = `${source}\n\n\n\n\n`;
  const steps = new DocumentParser(md, trailing);
  const html = [];
  while (!steps.done) html.push(...steps.step(1).map((chunk) => chunk.html));
  assert.equal(html.join(''), md.render(trailing, { source: trailing }));
});

test('alerts of the five kinds, and quotes that are not alerts', () => {
  const kinds = ['NOTE', 'TIP', 'IMPORTANT', 'WARNING', 'CAUTION'];
  const source = [
    ...kinds.map((kind) => `> [!${kind}]\n> Text of the ${kind.toLowerCase()}.`),
    '> [!note]\n> Lower case works too.',
    '> [!NOTE] Text on the same line',
    '> Plain [!NOTE]',
    '> - [!NOTE]\n>   in a list',
    '> [!NOTE]\n> Outer\n>\n> > Inner quote\n>\n> Outer again',
    '> [!UNKNOWN]\n> Not a kind',
  ].join('\n\n');
  const { element } = render(source);
  const alerts = Array.from(element.querySelectorAll('.markdown-alert'));
  assert.deepEqual(alerts.map((a) => a.className), [...kinds, 'NOTE', 'NOTE'].map((k) => `markdown-alert markdown-alert-${k.toLowerCase()}`));
  for (const alert of alerts) {
    assert.ok(alert.querySelector(':scope > .markdown-alert-title > svg'));
    assert.doesNotMatch(alert.textContent, /\[!/);
  }
  assert.equal(alerts[0].querySelector('.markdown-alert-title').textContent, 'Note');
  assert.equal(alerts[6].querySelector('blockquote').textContent.trim(), 'Inner quote');
  assert.match(alerts[6].lastElementChild.textContent, /Outer again/);
  assert.equal(element.querySelectorAll(':scope > .segment > blockquote').length, 4);
});

test('math renders as MathML without inline styles; bad TeX shows its source', () => {
  const { element } = render('Inline $x^2 + y_1$ here, $$\\sum_i i$$ there.\n\n$$\n\\frac{a}{b}\n$$\n\n```math\n\\sqrt{2}\n```\n\nBad $\\frac{a$ TeX.\n\nPrices $5 and $6 stay text.');
  const formulas = element.querySelectorAll('math');
  assert.equal(formulas.length, 4);
  assert.equal(element.querySelectorAll('math[style], math [style]').length, 0);
  assert.equal(element.querySelectorAll('.math-display > math').length, 3);
  assert.ok(element.querySelector('mfrac'));
  assert.ok(element.querySelector('msqrt'));
  assert.equal(element.querySelector('.math-error').textContent, '\\frac{a');
  assert.match(element.textContent, /Prices \$5 and \$6 stay text\./);
});

// Workers in this thread, answering when the test says.
function fakeHighlighter() {
  const pending = [];
  const workers = [];
  const create = (url) => {
    const scope = {};
    const worker = {
      url,
      onmessage: null,
      postMessage: (data) => pending.push(() => scope.onmessage({ data: structuredClone(data) })),
      terminate() {},
    };
    scope.postMessage = (data) => pending.push(() => worker.onmessage({ data: structuredClone(data) }));
    serveHighlights(scope);
    workers.push(worker);
    return worker;
  };
  return { create, workers, run: () => { while (pending.length) pending.shift()(); } };
}

test('fenced code is highlighted off the page, after the paint, by its language', () => {
  const page = makePage();
  const painted = [];
  const fake = fakeHighlighter();
  const highlighter = new Highlighting({ window: page.window, url: 'highlight.js', create: fake.create, afterPaint: (task) => painted.push(task) });
  const renderer = new Renderer({ window: page.window, nonce: 'n', highlighter });
  const { Reader } = page.window.__reader ?? {};
  void Reader;
  const parsed = renderer.parse('```js\nconst a = "x" < 1;\n```\n\n```\nplain\n```\n\n```nosuchlanguage\ntext\n```\n\n```python\ndef f(): pass\n```');
  const { fragment } = renderer.build(parsed, 0, parsed.chunks.length, { editable: false });
  page.element.append(fragment);
  assert.equal(fake.workers.length, 0, 'no worker before the paint');
  assert.equal(page.element.querySelectorAll('.hljs-keyword').length, 0);
  painted.shift()();
  fake.run();
  const [js, plain, unknown, python] = page.element.querySelectorAll('pre > code');
  assert.equal(js.textContent, 'const a = "x" < 1;\n');
  assert.deepEqual(Array.from(js.querySelectorAll('span'), (s) => s.className), ['hljs-keyword', 'hljs-string', 'hljs-number']);
  assert.equal(plain.children.length, 0);
  assert.equal(unknown.children.length, 0);
  assert.equal(python.querySelector('.hljs-keyword').textContent, 'def');
  assert.equal(fake.workers.length, 1);
});

test('highlighting leaves code that changed meanwhile, and takes nothing but spans', () => {
  const page = makePage();
  const painted = [];
  let worker = null;
  const sent = [];
  const create = () => (worker = { postMessage: (data) => sent.push(data), terminate() {}, onmessage: null });
  const highlighter = new Highlighting({ window: page.window, url: 'highlight.js', create, afterPaint: (task) => painted.push(task) });
  page.element.innerHTML = ['a', 'b', 'c', 'd'].map((text) => `<pre><code class="language-js">${text}</code></pre>`).join('');
  highlighter.add(page.element);
  painted.shift()();
  assert.deepEqual(sent[0].blocks.map((block) => block.text), ['a', 'b', 'c', 'd']);
  const [a, b, c, d] = page.element.querySelectorAll('code');
  b.textContent = 'changed';
  worker.onmessage({
    data: {
      id: sent[0].id,
      html: ['<span class="hljs-keyword">a</span>', '<span class="x">b</span>', '<img src="x" onerror="alert(1)">c', '<span class="x" onclick="y">d</span>'],
    },
  });
  assert.equal(a.innerHTML, '<span class="hljs-keyword">a</span>');
  assert.equal(b.innerHTML, 'changed');
  assert.equal(c.innerHTML, 'c');
  assert.equal(d.innerHTML, 'd');
});
