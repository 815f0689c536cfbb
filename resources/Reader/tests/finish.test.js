// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeReader, payload, longDocument, oneShot, manualParser, fakeWorkers, shownHtml, shownBlocks } from './dom.js';
import { ParseWorker } from '../src/worker.js';

const preview = { previewThreshold: 40_000, previewLength: 6_000 };

// Follows a promise: `state.done` turns true once it has resolved.
function watch(promise) {
  const state = { done: false, value: undefined };
  promise.then((value) => {
    state.done = true;
    state.value = value;
  });
  return state;
}

// Lets resolved promises run their callbacks.
const settle = () => new Promise((resolve) => setImmediate(resolve));

function offsetsShown(reader, element) {
  return Array.from(element.querySelectorAll('input'), (box) => reader.taskOf(box).offset);
}

test('finishing answers at once when the document is all in', async (t) => {
  const cases = {
    'nothing rendered yet': () => {},
    'a short document': ({ reader }) => reader.render(payload('# Short\n\n- [ ] task')),
    'a long document whose slices are all in': ({ reader, scheduler }) => {
      reader.render(payload(longDocument(60)));
      scheduler.runAll();
    },
  };
  for (const [name, act] of Object.entries(cases)) {
    await t.test(name, async () => {
      const page = makeReader();
      act(page);
      const shown = shownHtml(page.element);
      const finished = watch(page.reader.finish());
      await settle();
      assert.equal(finished.done, true);
      assert.equal(finished.value, true);
      assert.equal(shownHtml(page.element), shown);
    });
  }
});

test('finishing builds all that is left without waiting for a frame', async (t) => {
  const source = longDocument(400, { newline: '\r\n' });
  const cases = {
    'slices after the first': { options: { previewThreshold: Infinity } },
    'a beginning shown, the rest parsed on the page': { options: preview },
    'a beginning shown, the background parse in before the paint': {
      options: preview,
      background: true,
      act: ({ call, renderer }) => call.chunks(renderer.parse(source).chunks, true),
    },
    'a beginning shown, the background parse half in': {
      options: preview,
      background: true,
      act: ({ call, renderer, scheduler }) => {
        call.chunks(renderer.parse(source).chunks.slice(0, 500), false);
        scheduler.step();
      },
      rest: ({ call, renderer }) => call.chunks(renderer.parse(source).chunks.slice(500), true),
    },
    'a beginning shown, the background parser failed': {
      options: preview,
      background: true,
      act: ({ call }) => call.failed(),
    },
    'a beginning shown, the background parser fails while waited for': {
      options: preview,
      background: true,
      rest: ({ call }) => call.failed(),
    },
  };
  for (const [name, { options, background, act, rest }] of Object.entries(cases)) {
    await t.test(name, async () => {
      const parser = background ? manualParser() : null;
      const page = makeReader({ ...options, backgroundParser: parser });
      const { reader, element, scheduler, renderer } = page;
      reader.render(payload(source));
      const call = parser?.calls[0];
      act?.({ ...page, call });
      assert.ok(reader.pending);
      const first = shownBlocks(element)[0];
      const finished = watch(reader.finish());
      if (rest) {
        await settle();
        assert.equal(finished.done, false, 'answered before the rest came');
        rest({ ...page, call });
      }
      await settle();
      assert.equal(finished.done, true);
      assert.equal(reader.pending, false);
      const whole = oneShot(renderer, source);
      assert.equal(shownHtml(element), whole);
      assert.deepEqual(offsetsShown(reader, element), renderer.parse(source).tasks.map((task) => task.offset));
      assert.equal(shownBlocks(element)[0], first, 'the beginning shown was kept');
      assert.equal(element.style.minHeight, '');
      // Nothing is left for later frames to change.
      scheduler.runAll();
      assert.equal(shownHtml(element), whole);
    });
  }
});

test('a running background parse is waited for and its parts are built as they come', async () => {
  const parser = manualParser();
  const { reader, element, scheduler, renderer } = makeReader({ ...preview, backgroundParser: parser });
  const source = longDocument(400);
  const { chunks, tasks } = renderer.parse(source);
  reader.render(payload(source));
  const [call] = parser.calls;
  const finished = watch(reader.finish());
  await settle();
  assert.equal(finished.done, false);

  call.chunks(chunks.slice(0, 1000), false);
  // No frame was painted: the part is in all the same, with the right offsets.
  const blocks = shownBlocks(element).length;
  assert.ok(blocks >= 1000, `${blocks} blocks after the first part`);
  const offsets = offsetsShown(reader, element);
  assert.deepEqual(offsets, tasks.slice(0, offsets.length).map((task) => task.offset));
  await settle();
  assert.equal(finished.done, false);

  call.chunks(chunks.slice(1000), true);
  await settle();
  assert.equal(finished.done, true);
  assert.equal(shownHtml(element), oneShot(renderer, source));
  assert.equal(call.cancelled, false, 'the background parse was given up');
  scheduler.runAll();
  assert.equal(shownHtml(element), oneShot(renderer, source));
});

test('a newer render while waiting is finished before the answer comes', async (t) => {
  const first = longDocument(400);
  const second = longDocument(300).replace('Paragraph 7 ', 'Changed 7 ');
  const cases = {
    'another document': { source: second, extra: { identity: 'file:///other.md' } },
    'a new version of the same document': { source: second, extra: { version: 2 } },
    'new settings only': { source: first, extra: { fontSize: 20 } },
  };
  for (const [name, { source, extra }] of Object.entries(cases)) {
    await t.test(name, async () => {
      const parser = manualParser();
      const { reader, element, renderer, document } = makeReader({ ...preview, backgroundParser: parser });
      reader.render(payload(first));
      const finished = watch(reader.finish());
      const later = watch(reader.finish());
      reader.render(payload(source, extra));
      // A payload that cannot be read changes nothing.
      assert.throws(() => reader.render('{"version": 3}'), TypeError);
      await settle();
      if (source !== first) assert.equal(parser.calls[0].cancelled, true);
      // A new version of a document already shown is parsed on the page.
      const call = parser.calls.at(-1);
      if (!call.cancelled) {
        assert.equal(call.source, source);
        assert.equal(finished.done, false);
        call.chunks(renderer.parse(source).chunks, true);
        await settle();
      }
      assert.equal(finished.done, true);
      assert.equal(later.done, true);
      assert.equal(reader.pending, false);
      assert.equal(shownHtml(element), oneShot(renderer, source));
      if (extra.fontSize) assert.equal(document.documentElement.style.getPropertyValue('--reader-font-size'), '20px');
    });
  }
});

test('finishing over the worker: the whole document is in once the worker is done', async () => {
  const fake = fakeWorkers();
  const { reader, element, renderer } = makeReader({ ...preview, backgroundParser: new ParseWorker('reader.js', fake.create) });
  const source = longDocument(600);
  reader.render(payload(source));
  const finished = watch(reader.finish());
  let parts = 0;
  while (fake.step()) {
    parts++;
    await settle();
    if (!finished.done) assert.notEqual(shownHtml(element), oneShot(renderer, source));
  }
  assert.ok(parts > 2, `${parts} messages`);
  assert.equal(finished.done, true);
  assert.equal(shownHtml(element), oneShot(renderer, source));
  assert.ok(fake.workers.every((worker) => worker.terminated));
});

test('the plain source written by the app ends the wait', async () => {
  const { reader, element } = makeReader({ previewThreshold: Infinity });
  reader.render(payload(longDocument(100)));
  assert.ok(reader.pending);
  element.textContent = '# Plain source';
  const finished = watch(reader.finish());
  await settle();
  assert.equal(finished.done, true);
  assert.equal(element.textContent, '# Plain source');
  assert.equal(reader.pending, false);
});
