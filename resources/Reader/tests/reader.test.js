// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeReader, payload, longDocument, oneShot, manualParser, shownHtml, shownBlocks } from './dom.js';
import { readPayload } from '../src/payload.js';

test('slices build the same DOM as rendering all at once', async (t) => {
  const documents = {
    'long document': longDocument(),
    'CRLF line ends': longDocument(40, { newline: '\r\n' }),
    'an element left open early': `<b>bold from here\n\n${longDocument(30)}`,
    'an unfinished tag': `<div class="x"\n\n${longDocument(30)}`,
    'an unclosed comment': `<div><!-- open\n\n${longDocument(30)}`,
    'HTML closed much later': `<section>\n\n${longDocument(30)}\n\n</section>\n\n${longDocument(20)}`,
  };
  for (const [name, source] of Object.entries(documents)) {
    await t.test(name, () => {
      const { reader, element, scheduler, renderer } = makeReader();
      reader.render(payload(source));
      scheduler.runAll();
      assert.equal(reader.pending, false);
      assert.equal(shownHtml(element), oneShot(renderer, source));
    });
  }
});

test('the first slice holds 150 blocks and the rest follows after painting', () => {
  const { reader, element, scheduler } = makeReader();
  reader.render(payload(Array.from({ length: 1000 }, (_, i) => `Paragraph ${i}.`).join('\n\n')));
  assert.equal(shownBlocks(element).length, 150);
  assert.ok(reader.pending);
  assert.ok(scheduler.runAll() >= 1);
  assert.equal(shownBlocks(element).length, 1000);
});

test('task offsets are right in every slice', () => {
  const source = longDocument(400, { newline: '\r\n' });
  const { reader, element, scheduler, renderer } = makeReader();
  const expected = renderer.parse(source).tasks.map((task) => task.offset);
  reader.render(payload(source));
  let steps = 0;
  do {
    steps++;
    const offsets = Array.from(element.querySelectorAll('input'), (box) => reader.taskOf(box).offset);
    assert.deepEqual(offsets, expected.slice(0, offsets.length));
    for (const offset of offsets) assert.match(source.slice(offset - 1, offset + 2), /^\[[ xX]\]$/);
  } while (scheduler.step());
  assert.equal(element.querySelectorAll('input').length, expected.length);
  assert.ok(steps > 3, `${steps} slices`);
});

test('a newer render cancels the pending slices', () => {
  const { reader, element, scheduler, renderer } = makeReader();
  reader.render(payload(longDocument(60)));
  scheduler.step();
  const second = longDocument(50).replace('Paragraph 3 ', 'Changed paragraph 3 ');
  reader.render(payload(second));
  scheduler.runAll();
  assert.equal(shownHtml(element), oneShot(renderer, second));

  reader.render(payload(longDocument(60), { identity: 'file:///other.md' }));
  reader.render(payload('# Short', { identity: 'file:///third.md' }));
  assert.equal(scheduler.waiting, 0);
  assert.equal(shownHtml(element), '<h1 dir="auto" id="user-content-short">Short</h1>\n');
});

test('a new version of the same document replaces only what changed', () => {
  const { reader, element, scheduler, renderer, window } = makeReader();
  const first = longDocument(30);
  reader.render(payload(first));
  scheduler.runAll();
  const before = shownBlocks(element);

  const changed = first.replace('- [ ] task 12.a', '- [x] task 12.a');
  reader.render(payload(changed, { version: 2 }));
  assert.equal(reader.pending, false);
  const after = shownBlocks(element);
  assert.equal(shownHtml(element), oneShot(renderer, changed));
  assert.equal(after.length, before.length);
  const replaced = after.filter((node, i) => node !== before[i]);
  assert.equal(replaced.length, 1);
  assert.match(replaced[0].textContent, /task 12\.a/);
  assert.deepEqual(window.scrolls, [['to', 0, 0]]);
});

// The payload of an edit: `inserted` in place of the `removed` units at `from`
// of the text of version `base`.
function editPayload(base, from, removed, inserted, extra = {}) {
  const { source, ...settings } = payload('', { version: base + 1, ...extra });
  return { ...settings, edit: { base, from, removed, inserted } };
}

test('an edit of the text shown renders what its whole text would', async (t) => {
  const paragraphs = Array.from({ length: 60 }, (_, i) =>
    i % 9 === 4 ? `- [ ] task ${i}\n- [x] done ${i}` : `Paragraph ${i} 😀 with *some* [text][a].`,
  ).join('\n\n');
  const cases = [
    ['a word typed in a paragraph', paragraphs, (text) => [text.indexOf('Paragraph 30') + 9, 0, ' more']],
    ['two paragraphs joined', paragraphs, (text) => [text.indexOf('Paragraph 20') - 2, 2, ' ']],
    ['an emoji made another', paragraphs, (text) => [text.indexOf('😀', text.indexOf('Paragraph 40')), 2, '😁']],
    ['a footnote added', paragraphs, (text) => [text.length, 0, ' See[^1].\n\n[^1]: The note.\n']],
    // "[a]x:" loses its "x": a link reference definition forms across the edit.
    ['a definition formed across the edit', `${paragraphs}\n\n[a]x: https://example.org\n`, (text) => [text.lastIndexOf(']x:') + 1, 1, '']],
    ['the first character', paragraphs, () => [0, 1, 'Q']],
  ];
  for (const [label, first, span] of cases) {
    await t.test(label, () => {
      const { reader, element, scheduler, renderer } = makeReader();
      reader.render(payload(first));
      scheduler.runAll();
      const [from, removed, inserted] = span(first);
      const expected = first.slice(0, from) + inserted + first.slice(from + removed);
      assert.equal(reader.edit(JSON.stringify(editPayload(1, from, removed, inserted))), true);
      scheduler.runAll();
      assert.equal(reader.version, 2);
      assert.equal(shownHtml(element), oneShot(renderer, expected));
    });
  }
  await t.test('the blocks the edit did not touch are kept', () => {
    const { reader, element, scheduler } = makeReader();
    reader.render(payload(paragraphs));
    scheduler.runAll();
    const before = shownBlocks(element);
    reader.edit(editPayload(1, paragraphs.indexOf('Paragraph 30') + 9, 0, ' more'));
    const after = shownBlocks(element);
    const replaced = after.filter((node, i) => node !== before[i]);
    assert.equal(replaced.length, 1);
    assert.match(replaced[0].textContent, /Paragraph more 30/);
  });
});

test('an edit against a text the page does not hold changes nothing and answers false', async (t) => {
  const first = longDocument(20);
  const cases = [
    ['another version', (reader) => reader.edit(editPayload(7, 0, 0, 'x'))],
    ['another document', (reader) => reader.edit(editPayload(1, 0, 0, 'x', { identity: 'file:///other.md' }))],
    ['beyond the end', (reader) => reader.edit(editPayload(1, first.length, 1, ''))],
    ['a negative offset', (reader) => reader.edit(editPayload(1, -1, 1, ''))],
    ['no edit', (reader) => reader.edit(payload('', { version: 2 }))],
    ['a beginning shown, its whole still to come', (reader) => {
      reader.preview(payload(first.slice(0, 2000), { version: 2 }));
      return reader.edit(editPayload(2, 0, 0, 'x'));
    }],
  ];
  for (const [label, attempt] of cases) {
    await t.test(label, () => {
      const { reader, element, scheduler } = makeReader();
      reader.render(payload(first));
      scheduler.runAll();
      const before = shownHtml(element);
      assert.equal(attempt(reader), false);
      assert.equal(shownHtml(element), before);
    });
  }
  const { reader } = makeReader();
  assert.equal(reader.edit(editPayload(0, 0, 0, 'x')), false, 'nothing shown yet');
});

test('kept check boxes follow their markers when text before them changes', () => {
  const { reader, element, scheduler, renderer } = makeReader();
  const first = longDocument(30);
  reader.render(payload(first));
  scheduler.runAll();
  const boxes = Array.from(element.querySelectorAll('input'));

  const changed = `Intro 😀 with more words.\r\n\r\n${first}`.replace('task 20.a', 'task 20.a, longer');
  reader.render(payload(changed, { version: 2 }));
  scheduler.runAll();
  const after = Array.from(element.querySelectorAll('input'));
  // Those after the second change, sections 21 to 29, stay.
  assert.ok(after.filter((box, i) => box === boxes[i]).length >= 36, 'later check boxes were kept');
  assert.deepEqual(
    after.map((box) => reader.taskOf(box).offset),
    renderer.parse(changed).tasks.map((task) => task.offset),
  );
});

test('content inserted above the reading position keeps that position', () => {
  const { reader, element, scheduler, window } = makeReader();
  // Every top-level block is 20 px high, a segment as high as its blocks;
  // the view starts at scrollY.
  let scrollY = 2000;
  Object.defineProperty(window, 'scrollY', { get: () => scrollY });
  window.scrollBy = (x, y) => {
    scrollY += y;
  };
  window.Element.prototype.getBoundingClientRect = function () {
    const blocks = shownBlocks(element);
    const first = blocks.indexOf(this.parentNode === element ? this.firstElementChild : this);
    const last = this.parentNode === element ? blocks.indexOf(this.lastElementChild) : first;
    return { top: first * 20 - scrollY, bottom: (last + 1) * 20 - scrollY };
  };
  const first = longDocument(30);
  reader.render(payload(first));
  scheduler.runAll();
  const reading = shownBlocks(element)[100];
  const top = reading.getBoundingClientRect().top;

  reader.render(payload(first.replace('Paragraph 1 ', 'New one.\n\nNew two.\n\nParagraph 1 ')));
  scheduler.runAll();
  assert.ok(reading.isConnected);
  assert.equal(reading.getBoundingClientRect().top, top);
  assert.equal(scrollY, 2040);
});

test('a long rebuild keeps the former height until it is done', () => {
  const { reader, element, scheduler } = makeReader();
  reader.render(payload(longDocument(60)));
  scheduler.runAll();
  reader.render(payload(`# New start\n\n${longDocument(60)}`.replace(/Paragraph/g, 'Line')));
  assert.ok(reader.pending);
  assert.notEqual(element.style.minHeight, '');
  scheduler.runAll();
  assert.equal(element.style.minHeight, '');
});

test('a new identity starts again at the top; the same one keeps the position', () => {
  const { reader, element, window } = makeReader();
  reader.render(payload('# One\n\ntext'));
  const heading = element.firstChild;
  reader.render(payload('# One\n\ntext, more'));
  assert.equal(element.firstChild, heading);
  assert.deepEqual(window.scrolls, [['to', 0, 0]]);

  reader.render(payload('# One\n\ntext, more', { identity: 'untitled' }));
  assert.notEqual(element.firstChild, heading);
  assert.deepEqual(window.scrolls, [['to', 0, 0], ['to', 0, 0]]);
});

test('a change of settings restyles without rebuilding', () => {
  const { reader, element, document } = makeReader();
  reader.render(JSON.stringify(payload('# Title')));
  const heading = element.firstChild;
  reader.render(JSON.stringify(payload('# Title', { fontSize: 20, width: 0, headingFont: 'instrumentSerif', bodyFont: 'monospaced', dark: true })));
  assert.equal(element.firstChild, heading);
  const root = document.documentElement;
  assert.equal(root.style.getPropertyValue('--reader-font-size'), '20px');
  assert.equal(root.style.getPropertyValue('--reader-measure'), 'none');
  assert.equal(root.dataset.headingFont, 'instrumentSerif');
  assert.equal(root.dataset.bodyFont, 'monospaced');
  assert.equal(root.dataset.theme, 'dark');
});

const preview = { previewThreshold: 40_000, previewLength: 6_000 };

test('a long document shows its beginning first, then the whole parse', () => {
  const { reader, element, scheduler, renderer } = makeReader(preview);
  let source = '';
  for (let i = 0; source.length <= preview.previewThreshold; i++) source += `${longDocument(1).replace(/Section 0/g, `Section ${i}`)}\n\nSee [the index][index].\n\n`;
  source += '[index]: index.md\n';
  reader.render(payload(source));
  assert.ok(reader.pending);
  // The reference is defined at the very end, beyond the beginning parsed.
  assert.ok(element.textContent.includes('[the index][index]'));
  const kept = shownBlocks(element)[0];
  scheduler.runAll();
  assert.equal(shownBlocks(element)[0], kept);
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('a change of settings lets the pending parse go on; new text replaces it', () => {
  const { reader, element, scheduler, renderer } = makeReader(preview);
  const long = 'Paragraph of text.\n\n'.repeat(preview.previewThreshold / 16);
  reader.render(payload(long));
  assert.ok(reader.pending);
  reader.render(payload(long, { fontSize: 18 }));
  scheduler.runAll();
  assert.equal(shownBlocks(element).length, preview.previewThreshold / 16);

  reader.render(payload(long, { identity: 'file:///other.md' }));
  reader.render(payload('# Changed', { identity: 'file:///other.md' }));
  scheduler.runAll();
  assert.equal(shownHtml(element), oneShot(renderer, '# Changed'));
});

function offsetsShown(reader, element) {
  return Array.from(element.querySelectorAll('input'), (box) => reader.taskOf(box).offset);
}

test('the rest of a long document comes in from the background parser after the first paint', () => {
  const background = manualParser();
  const { reader, element, scheduler, renderer } = makeReader({ ...preview, backgroundParser: background });
  const source = longDocument(400, { newline: '\r\n' });
  reader.render(payload(source));
  const [call] = background.calls;
  assert.equal(call.source, source);
  assert.equal(call.nonce, renderer.nonce);
  const { chunks, tasks } = renderer.parse(source);
  const expected = tasks.map((task) => task.offset);
  const kept = shownBlocks(element)[0];
  const shown = shownHtml(element);
  // What is shown stays until the parts that came in decide what is kept.
  scheduler.step();
  assert.equal(shownHtml(element), shown);
  call.chunks(chunks.slice(0, 40), false);
  assert.equal(shownHtml(element), shown);
  const parts = [chunks.slice(40, 41), chunks.slice(41, 700), [], chunks.slice(700)];
  for (;;) {
    assert.ok(scheduler.step() || parts.length > 0, 'the reader stopped before the end');
    const offsets = offsetsShown(reader, element);
    assert.deepEqual(offsets, expected.slice(0, offsets.length));
    if (!reader.pending) break;
    if (scheduler.waiting === 0) {
      const part = parts.shift();
      call.chunks(part, parts.length === 0);
    }
  }
  assert.equal(shownBlocks(element)[0], kept);
  assert.equal(shownHtml(element), oneShot(renderer, source));
  assert.equal(call.cancelled, false);
});

test('End builds the last blocks first, waiting for no parse, and the rest comes in above them', async (t) => {
  const source = Array.from({ length: 3000 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  const last = (element) => shownBlocks(element).at(-1)?.textContent;
  await t.test('with the whole parse in', () => {
    const { reader, element, scheduler, renderer } = makeReader({ previewThreshold: Infinity, previewLength: Infinity });
    reader.render(payload(source));
    assert.ok(reader.pending);
    reader.scrollToEnd();
    assert.equal(last(element), 'Paragraph 2999.');
    // Not all of it at once.
    assert.ok(reader.pending);
    assert.ok(shownBlocks(element).length < 1000, `${shownBlocks(element).length} blocks`);
    scheduler.runAll();
    assert.equal(reader.pending, false);
    assert.equal(shownHtml(element), oneShot(renderer, source));
  });
  await t.test('while the background parser still works', () => {
    const background = manualParser();
    const { reader, element, scheduler, renderer } = makeReader({ ...preview, backgroundParser: background });
    reader.render(payload(source));
    const [call] = background.calls;
    scheduler.step();
    const shown = shownBlocks(element).length;
    reader.scrollToEnd();
    // Answered at once, at the end of what is shown, without parsing on the page.
    assert.equal(shownBlocks(element).length, shown);
    assert.equal(call.cancelled, false);
    const { chunks } = renderer.parse(source);
    call.chunks(chunks, true);
    assert.equal(last(element), 'Paragraph 2999.');
    assert.ok(reader.pending);
    scheduler.runAll();
    assert.equal(shownHtml(element), oneShot(renderer, source));
  });
  await t.test('unless the reader scrolled meanwhile', () => {
    const background = manualParser();
    const { reader, element, scheduler, renderer, window } = makeReader({ ...preview, backgroundParser: background });
    reader.render(payload(source));
    const [call] = background.calls;
    scheduler.step();
    reader.scrollToEnd();
    window.dispatchEvent(new window.WheelEvent('wheel', { deltaY: -120 }));
    call.chunks(renderer.parse(source).chunks, true);
    assert.notEqual(last(element), 'Paragraph 2999.');
    scheduler.runAll();
    assert.equal(shownHtml(element), oneShot(renderer, source));
  });
});

// The beginning the app sends ahead: whole lines within its first `length` units.
function beginningOf(source, length = 20_000) {
  return source.slice(0, source.lastIndexOf('\n', length - 1) + 1);
}

test('a beginning sent ahead stays shown, and counts as pending, until its whole payload takes over', async () => {
  const background = manualParser();
  const { reader, element, scheduler, renderer } = makeReader({ ...preview, backgroundParser: background });
  const source = longDocument(400, { newline: '\r\n' });
  reader.preview(payload(beginningOf(source)));
  const shown = shownHtml(element);
  assert.ok(shownBlocks(element).length > 0);
  assert.ok(reader.pending);
  scheduler.runAll();
  assert.equal(background.calls.length, 0, 'the beginning is not parsed further');
  assert.equal(shownHtml(element), shown);
  const { chunks, tasks } = renderer.parse(source);
  const offsets = offsetsShown(reader, element);
  assert.ok(offsets.length > 0);
  assert.deepEqual(offsets, tasks.slice(0, offsets.length).map((task) => task.offset));
  let finished = false;
  reader.finish().then(() => {
    finished = true;
  });
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(finished, false, 'finishing waits for the whole');

  const kept = shownBlocks(element)[0];
  reader.render(payload(source));
  assert.equal(shownBlocks(element)[0], kept, 'the beginning is not built again');
  const [call] = background.calls;
  assert.equal(call.source, source);
  call.chunks(chunks, true);
  scheduler.runAll();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(finished, true);
  assert.equal(reader.pending, false);
  assert.equal(shownBlocks(element)[0], kept);
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('a whole payload that does not continue the beginning shown replaces it', async (t) => {
  const source = longDocument(400);
  const cases = {
    'text changed meanwhile': [payload(source.replace('Section 0 ', 'Changed 0 '), { version: 2 }), true],
    'another document': [payload(longDocument(30), { identity: 'file:///other.md' }), false],
    'a short one': [payload('# Short'), true],
  };
  for (const [name, [whole, keepsScroll]] of Object.entries(cases)) {
    await t.test(name, () => {
      const { reader, element, scheduler, renderer, window } = makeReader(preview);
      reader.preview(payload(beginningOf(source)));
      window.scrolls.length = 0;
      reader.render(whole);
      scheduler.runAll();
      assert.equal(reader.pending, false);
      assert.equal(shownHtml(element), oneShot(renderer, whole.source));
      assert.equal(window.scrolls.length === 0, keepsScroll);
    });
  }
});

test('a beginning for a document already shown leaves it to the whole payload', () => {
  const { reader, element, scheduler, renderer } = makeReader(preview);
  const source = longDocument(30);
  reader.render(payload(source));
  scheduler.runAll();
  const shown = shownHtml(element);
  reader.preview(payload(beginningOf(source, 2_000), { version: 2 }));
  assert.equal(shownHtml(element), shown);
  assert.equal(reader.pending, false);
  reader.render(payload(source, { version: 2 }));
  scheduler.runAll();
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('a source longer than the deferred length goes to the background parser once the beginning is painted', async (t) => {
  const source = longDocument(400);
  for (const [name, deferredParseLength, sentAtOnce] of [
    ['longer', source.length - 1, false],
    ['exactly as long', source.length, true],
  ]) {
    await t.test(name, () => {
      const background = manualParser();
      const { reader, element, scheduler, renderer } = makeReader({ ...preview, backgroundParser: background, deferredParseLength });
      reader.render(payload(source));
      assert.equal(background.calls.length, sentAtOnce ? 1 : 0);
      const shown = shownHtml(element);
      scheduler.step();
      const [call] = background.calls;
      assert.equal(call.source, source);
      assert.equal(shownHtml(element), shown, 'the beginning stays until the parts come');
      call.chunks(renderer.parse(source).chunks, true);
      scheduler.runAll();
      assert.equal(shownHtml(element), oneShot(renderer, source));
      assert.equal(reader.pending, false);
    });
  }
});

test('finishing before the paint starts a deferred background parse and waits for it', async () => {
  const background = manualParser();
  const { reader, element, renderer } = makeReader({ ...preview, backgroundParser: background, deferredParseLength: 0 });
  const source = longDocument(400);
  reader.render(payload(source));
  assert.equal(background.calls.length, 0);
  let finished = false;
  reader.finish().then(() => {
    finished = true;
  });
  const [call] = background.calls;
  assert.equal(call.source, source);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(finished, false);
  call.chunks(renderer.parse(source).chunks, true);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(finished, true);
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('parts that arrive before the first paint wait for it', () => {
  const background = manualParser();
  const { reader, element, scheduler, renderer } = makeReader({ ...preview, backgroundParser: background });
  const source = longDocument(400);
  reader.render(payload(source));
  const shown = shownHtml(element);
  background.calls[0].chunks(renderer.parse(source).chunks, true);
  assert.equal(shownHtml(element), shown);
  scheduler.step();
  assert.notEqual(shownHtml(element), shown);
});

test('a background parse gives way to newer text, a flush or a failure', async (t) => {
  const source = longDocument(400);
  const cases = {
    'newer text': ({ reader, call }) => {
      reader.render(payload(source.replace('Paragraph 7 ', 'Changed 7 ')));
      call.chunks([{ html: '<p>stale</p>', blocks: 1, raw: false, base: 0 }], true);
      return source.replace('Paragraph 7 ', 'Changed 7 ');
    },
    flush: ({ reader }) => {
      reader.flush();
      assert.equal(reader.pending, false);
      return source;
    },
    'a failure before the first paint': ({ call }) => {
      call.failed();
      return source;
    },
    'a failure after some parts': ({ call, scheduler, renderer }) => {
      call.chunks(renderer.parse(source).chunks.slice(0, 300), false);
      scheduler.step();
      scheduler.step();
      call.failed();
      return source;
    },
  };
  for (const [name, act] of Object.entries(cases)) {
    await t.test(name, () => {
      const background = manualParser();
      const page = makeReader({ ...preview, backgroundParser: background });
      page.reader.render(payload(source));
      const [call] = background.calls;
      const shown = act({ ...page, call });
      page.scheduler.runAll();
      assert.equal(page.reader.pending, false);
      assert.equal(shownHtml(page.element), oneShot(page.renderer, shown));
      assert.equal(call.cancelled, !name.startsWith('a failure'));
    });
  }
});

test('the plain source written by the app is replaced by the next render', () => {
  const { reader, element, renderer } = makeReader();
  const source = '# Title\n\n- [ ] task';
  reader.render(payload(source));
  element.textContent = source;
  reader.render(payload(source));
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('the plain source written while slices are pending stays until the next render', () => {
  const { reader, element, scheduler, renderer } = makeReader();
  const source = longDocument(60);
  reader.render(payload(source));
  assert.ok(reader.pending);
  element.textContent = source;
  scheduler.runAll();
  assert.equal(element.textContent, source);
  assert.equal(reader.pending, false);
  reader.render(payload(source));
  scheduler.runAll();
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('payloads are read from JSON strings or objects', async (t) => {
  await t.test('every key is read', () => {
    const text = JSON.stringify(payload('x', { version: 3, fontSize: 18.5, width: 620, dark: true }));
    assert.deepEqual(readPayload(text), {
      source: 'x',
      version: 3,
      editable: true,
      identity: 'file:///home/ada/notes.md',
      fontSize: 18.5,
      width: 620,
      bodyFont: 'system',
      headingFont: 'system',
      dark: true,
    });
  });
  await t.test('odd values fall back to the defaults', () => {
    const read = readPayload({ source: '', version: 1.5, editable: 'yes', fontSize: 'big', width: -5, bodyFont: 'Serif', headingFont: 'serif', dark: 1 });
    assert.deepEqual(read, {
      source: '',
      version: 0,
      editable: false,
      identity: 'untitled',
      fontSize: 16,
      width: 0,
      bodyFont: 'system',
      headingFont: 'system',
      dark: false,
    });
    assert.equal(readPayload({ source: '', fontSize: 1e9, width: 1 }).fontSize, 72);
  });
  await t.test('nothing to render throws', () => {
    for (const bad of ['not json', '[]', 'null', '{"source": 5}', '{}', 42]) {
      assert.throws(() => readPayload(bad), Error, String(bad));
    }
    const { reader } = makeReader();
    assert.throws(() => reader.render('{"version": 1}'), TypeError);
  });
});
