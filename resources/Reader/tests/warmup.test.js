// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { warmUp } from '../src/warmup.js';
import { Renderer } from '../src/render.js';
import { makePage } from './dom.js';

// The page's window with timers that run when told to and a load event that
// fires when told to.
function setUp() {
  const page = makePage();
  const timers = new Map();
  const listeners = new Map();
  let nextId = 1;
  let readyState = 'interactive';
  const document = {
    get readyState() {
      return readyState;
    },
    createElement: (name) => page.document.createElement(name),
    body: page.document.body,
  };
  const window = {
    document,
    setTimeout(callback) {
      timers.set(nextId, callback);
      return nextId++;
    },
    clearTimeout: (id) => timers.delete(id),
    addEventListener: (type, listener) => listeners.set(type, listener),
    removeEventListener: (type) => listeners.delete(type),
  };
  const renderer = new Renderer({ window: page.window, nonce: 'n' });
  const calls = [];
  for (const name of ['parse', 'build']) {
    const original = renderer[name].bind(renderer);
    renderer[name] = (...args) => {
      calls.push(name);
      return original(...args);
    };
  }
  const changes = [];
  new page.window.MutationObserver((records) => changes.push(...records)).observe(page.document.body, { childList: true });
  return {
    page,
    window,
    renderer,
    calls,
    changes,
    load() {
      readyState = 'complete';
      listeners.get('load')?.();
    },
    // Runs the timers due now, one task each; answers how many ran.
    tick() {
      const due = [...timers];
      timers.clear();
      for (const [, callback] of due) callback();
      return due.length;
    },
  };
}

test('after the load the sample is rendered a step at a time and leaves nothing behind', async () => {
  const env = setUp();
  const before = env.page.document.body.innerHTML;
  warmUp({ window: env.window, renderer: env.renderer });
  assert.equal(env.tick(), 0, 'started before the page had loaded');
  env.load();
  const steps = [];
  while (env.tick() > 0) steps.push([...env.calls.splice(0)]);
  assert.deepEqual(steps, [['parse'], ['build']]);
  await Promise.resolve();
  // The sample was in the page for its layout, and went again at once.
  const added = env.changes.flatMap((record) => [...record.addedNodes]);
  const removed = env.changes.flatMap((record) => [...record.removedNodes]);
  assert.equal(added.length, 1);
  assert.deepEqual(removed, added);
  assert.ok(added[0].querySelector('table'));
  assert.equal(env.page.document.body.innerHTML, before);
});

test('a render call stops what is left of the warm-up', async (t) => {
  const cases = [
    ['before the page has loaded', [], []],
    ['between its steps', ['load', 'tick'], ['parse']],
  ];
  for (const [name, before, expected] of cases) {
    await t.test(name, () => {
      const env = setUp();
      const stop = warmUp({ window: env.window, renderer: env.renderer });
      for (const action of before) env[action]();
      stop();
      env.load();
      while (env.tick() > 0);
      assert.deepEqual(env.calls, expected);
    });
  }
  await t.test('a page loaded already starts at once', () => {
    const env = setUp();
    env.load();
    warmUp({ window: env.window, renderer: env.renderer });
    assert.equal(env.tick(), 1);
    assert.deepEqual(env.calls, ['parse']);
  });
});
