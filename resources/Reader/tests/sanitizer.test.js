// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Sanitizer, isAllowedURI } from '../src/sanitizer.js';
import { createMarkdown, validateLink } from '../src/markdown.js';
import { makePage, makeReader, payload, shownHtml } from './dom.js';
import { random, generate } from './corpus.js';
import { splitChunks } from '../src/chunks.js';
import { lineStarts } from '../src/tasks.js';

const md = createMarkdown({ taskNonce: 'test-nonce' });
// The parser without its attribute cleaning: what DOMPurify used to be given.
const plain = createMarkdown({ taskNonce: 'test-nonce' });
plain.renderer.renderAttrs = Object.getPrototypeOf(plain.renderer).renderAttrs;

function hasRawHtml(source) {
  return md.parse(source, { source }).some(
    (token) => token.type === 'html_block' || (token.children ?? []).some((child) => child.type === 'html_inline'),
  );
}

function serialize(document, fragment) {
  const holder = document.createElement('div');
  holder.append(fragment);
  return holder.innerHTML;
}

// The fast path on the parser's HTML for `source`, and DOMPurify on its plain
// HTML.
function bothPaths(sanitizer, document, source) {
  md.renderer.needsSanitizer = false;
  const html = md.render(source, { source });
  assert.equal(md.renderer.needsSanitizer, false, 'an attribute only DOMPurify can judge');
  return {
    fast: serialize(document, sanitizer.markdown(html)),
    purified: serialize(document, sanitizer.sanitize(plain.render(source, { source }))),
  };
}

// Markdown without raw HTML that tries to get an address, an attribute or
// markup past the parser: every case has to come out of the fast path exactly
// as DOMPurify makes it.
const hostile = [
  ['script schemes', '[a](javascript:alert(1)) [b](JaVaScRiPt:alert(1)) [c](  javascript:x) [d](vbscript:x) ![e](javascript:x)'],
  ['entity-encoded schemes', '[a](&#106;avascript:alert(1)) [b](javascript&colon;alert(1)) [c](&#x6A;&#x61;vascript:x) [d](java&#x09;script:x)'],
  ['schemes split by white space', '[a](java%09script:x) [b](java&#8203;script:x) [c](&#1;javascript:x) [d](javascript&#xA0;:x) [e](java%E2%80%8Bscript:x) [f](&#x6A;ava%0Ascript:x)'],
  ['autolinks', '<javascript:alert(1)> <JAVASCRIPT:x> <vbscript:x> <data:text/html,x> <ftp://example.org> <https://example.org/"onmouseover="x> <irc://x> <mailto:ada@example.org> <ada@example.org>'],
  ['linkified text', 'www.example.org/"x" https://example.org/a?b=<1> ftp://example.org/f //host/x javascript://x%0aalert(1) file:///etc/passwd'],
  ['data URLs', '![a](data:image/png;base64,iVBOR) ![b](DATA:image/png;base64,iVBOR) ![c](data:image/svg+xml,%3Csvg%3E) ![d](data:text/html,x) [e](data:image/png;base64,iVBOR) [f](data:text/html;base64,PHNjcmlwdD4=)'],
  ['other schemes', '[a](ftp://x) [b](quillmere-reader://bundle/index.html) [c](blob:https://x/y) [d](custom+x.y-z:abc) [e](tel:+44) [f](MAILTO:a@b) [g](HTTPS://X) [h](file:///home/ada)'],
  ['relative and odd addresses', '[a]() [b](<>) [c](#frag) [d](?q) [e](/abs) [f](../up) [g](a:b:c) [h](-x:y) [i](.x:y) [j](%6Aavascript:x) [k](<a b>)'],
  ['quotes in titles and alts', '[a](x "say \\"hi\\"") [b](x \'it\'\'s\') [c](x (paren "q")) ![d "e" \'f\' `g`](x.png "t\\"t") ![&quot;&lt;&gt;](y.png)'],
  ['titles that break out of markup', '[a](x "a-->b") [b](x "a--!>b") [c](x "a]>b") [d](x "a/>b") [e](x "</style>") [f](x "</TITLE>") [g](x "</textarea>") [h](x "</script>") ![i-->j](p.png) ![k/>](q.png) [l](x "</xmp>") [m](x "</NoScript>") [n](x "</iframe>") [o](x "</noembed>") [p](x "</noframes>")'],
  ['titles with padding', '[a](x " pad ") [b](x "\u00A0nbsp\u00A0") [c](x "   ") [d](x "\u2028line\u2029") [e](x "\ttab\t") ![ f ](p.png " g ")'],
  ['fence info strings', '```js" onclick="alert(1)\nx\n```\n\n```a-->b\ny\n```\n\n```x/>\nz\n```\n\n``` ]>\nw\n```\n\n~~~ lang=x onmouseover=y\nv\n~~~\n\n```&quot;&gt;&lt;\nu\n```'],
  ['heading text', '# constructor\n\n# __proto__\n\n# getElementById\n\n# body\n\n# !!!\n\n# user-content-x\n\n# a-->b ]> /> "q"\n\n# `code` &lt;script&gt;\n\nSetext\n===\n\n# Straße Ünï 😀'],
  ['entities and odd characters', 'a\u0000b &#0; &#x110000; &NotAnEntity; &amp;lt; &#x3C;script&#x3E; \u202Eevil \uFEFF\n\n&lt;img src=x onerror=alert(1)&gt;'],
  ['code spans and escapes', '`<script>alert(1)</script>` \\<b\\> `` ` `` \\[a\\](javascript:x) a\\\nb'],
  ['references', '[a] [b] [c][] ![d]\n\n[a]: javascript:alert(1)\n[b]: <ftp://x> "t"\n[c]: https://example.org \'-->\'\n[d]: data:image/gif;base64,R0lGOD " sp "'],
  ['lists, tasks and tables', '3. [ ] three\n4. [x] four\n\n0) zero\n\n123456789. big\n\n- [ ] a\n  - [x] b\n\n| a | b | c |\n|:--|:-:|--:|\n| [x](javascript:y) | `|` | ![i](p.png) |'],
];

test('the fast path gives what DOMPurify gives for hostile Markdown', async (t) => {
  const { window, document } = makePage();
  const sanitizer = new Sanitizer(window);
  for (const [name, source] of hostile) {
    await t.test(name, () => {
      assert.equal(hasRawHtml(source), false, 'the case holds raw HTML');
      const { fast, purified } = bothPaths(sanitizer, document, source);
      assert.equal(fast, purified);
    });
  }
});

test('the fast path gives what DOMPurify gives for random documents', () => {
  const { window, document } = makePage();
  const sanitizer = new Sanitizer(window);
  for (let seed = 1; seed <= 300; seed++) {
    const source = generate(random(seed));
    if (hasRawHtml(source)) assert.fail(`seed ${seed} made raw HTML:\n${source}`);
    const { fast, purified } = bothPaths(sanitizer, document, source);
    assert.equal(fast, purified, `seed ${seed}:\n${source}`);
  }
});

// What the reader showed for `source` before: the plain parse, all of it
// through DOMPurify.
function purifiedWhole(renderer, source) {
  const env = { source };
  const tokens = plain.parse(source, env);
  const starts = lineStarts(source);
  const chunks = splitChunks(tokens).map(({ start, end }) => {
    const base = tokens[start].map ? starts[tokens[start].map[0]] : 0;
    return { html: plain.renderer.render(tokens.slice(start, end), plain.options, { ...env, taskBase: base }), base };
  });
  const page = makePage();
  const { html, bases } = renderer.sliceHtml({ chunks }, 0, chunks.length);
  page.element.append(renderer.fragment(html, { editable: true, bases }));
  return page.element.innerHTML;
}

test('whole renders build the same DOM through either path', () => {
  // Documents mixing raw HTML with the hostile Markdown: the reader sends the
  // runs without raw HTML through the fast path.
  for (let seed = 1; seed <= 40; seed++) {
    const next = random(seed * 7919);
    const parts = [generate(next), '<div class="note">\n\n*inside* [x](javascript:y)\n\n</div>', generate(next), 'text <b>bold</b> <a href="ftp://x">raw</a>', generate(next)];
    const source = parts.join('\n\n');
    const { reader, element, scheduler, renderer } = makeReader();
    reader.render(payload(source));
    scheduler.runAll();
    assert.equal(shownHtml(element), purifiedWhole(renderer, source), `seed ${seed}`);
  }
});

test('the parser links to any address but a script\'s, and the sanitizer keeps the same', () => {
  const cases = [
    ['https://example.org', true],
    ['HTTP://EXAMPLE.ORG', true],
    ['mailto:ada@example.org', true],
    ['tel:+44', true],
    ['file:///home/ada', true],
    ['notes.md', true],
    ['../up/notes.md', true],
    ['#part', true],
    ['', true],
    ['a:b', true],
    ['ftp://example.org', true],
    ['made-up-scheme://foo,bar', true],
    ['quillmere-reader://bundle/index.html', true],
    ['javascript:alert(1)', false],
    [' javascript:alert(1)', false],
    ['java%09script:x', false],
    ['java%E2%80%8Bscript:x', false],
    ['java\u200Bscript:x', false],
    ['\u0001javascript:x', false],
    ['&#1;javascript:x', false],
    ['%6Aavascript:x', false],
    ['ht%09tp://example.org', false],
    ['vbscript:x', false],
    ['data:text/html,x', false],
  ];
  for (const [url, allowed] of cases) {
    assert.equal(isAllowedURI(url), allowed, url);
    assert.equal(validateLink(url), allowed, url);
  }
  // Of data URLs only pictures pass the parser; the sanitizer keeps them on
  // pictures alone.
  assert.equal(validateLink('data:image/png;base64,AA'), true);
  assert.equal(validateLink('data:image/svg+xml,<svg>'), false);
  assert.equal(isAllowedURI('data:image/png;base64,AA'), false);
});

test('links of any scheme show as links; pictures of other schemes are not loaded', () => {
  const { reader, element } = makeReader();
  reader.render(payload('[ftp](ftp://example.org) <irc://x> [web](https://example.org) ![pic](ftp://x/p.png) [js](java%09script:x)'));
  assert.equal(element.textContent.trim(), 'ftp irc://x web  [js](java%09script:x)');
  assert.deepEqual(Array.from(element.querySelectorAll('a'), (link) => link.getAttribute('href')), ['ftp://example.org', 'irc://x', 'https://example.org']);
  assert.ok(element.querySelector('img').classList.contains('remote-image'));
  assert.equal(element.querySelector('img').hasAttribute('src'), false);
});

test('the fast path judges every attribute the parser writes', () => {
  const { reader, element, renderer } = makeReader();
  renderer.md.core.ruler.push('odd_attributes', (state) => {
    for (const token of state.tokens) {
      if (token.type === 'heading_open') token.attrSet('onclick', 'alert(1)');
      if (token.type === 'paragraph_open') token.attrSet('data-note', 'kept');
    }
  });
  const parsed = renderer.parse('# Title\n\nText\n\n- item');
  assert.deepEqual(parsed.chunks.map((chunk) => chunk.raw), [false, false, false]);
  reader.render(payload('# Title\n\nText\n\n- item'));
  assert.equal(shownHtml(element), '<h1 dir="auto" id="user-content-title">Title</h1>\n<p dir="auto" data-note="kept">Text</p>\n<ul dir="auto">\n<li>item</li>\n</ul>\n');
});

test('the fast path parses outside the page, where nothing runs or loads', () => {
  const { window, document } = makePage();
  const sanitizer = new Sanitizer(window);
  const fragment = sanitizer.markdown('<p><img src="https://example.org/p.png" alt="p"><a href="x">x</a></p>');
  const owner = fragment.querySelector('img').ownerDocument;
  assert.notEqual(owner, document);
  assert.equal(owner.defaultView, null);
});
