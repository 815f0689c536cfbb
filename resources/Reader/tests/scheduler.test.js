// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frameScheduler } from '../src/scheduler.js';

// A window whose frames and timers move only when told to: `frame()` paints
// a frame, `advance(ms)` lets time pass, `setHidden()` changes visibility.
function fakeWindow({ hidden = false } = {}) {
  let time = 0;
  let nextId = 1;
  const frames = new Map();
  const timers = new Map();
  const listeners = new Set();
  const document = {
    get visibilityState() {
      return hidden ? 'hidden' : 'visible';
    },
    get hidden() {
      return hidden;
    },
    addEventListener(type, listener) {
      if (type === 'visibilitychange') listeners.add(listener);
    },
    removeEventListener(type, listener) {
      if (type === 'visibilitychange') listeners.delete(listener);
    },
  };
  const window = {
    document,
    performance: { now: () => time },
    requestAnimationFrame(callback) {
      frames.set(nextId, callback);
      return nextId++;
    },
    cancelAnimationFrame(id) {
      frames.delete(id);
    },
    setTimeout(callback, delay = 0) {
      timers.set(nextId, { callback, at: time + delay });
      return nextId++;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
  };
  // Runs the timers due by `until`, in order of their time.
  function runTimers(until) {
    for (;;) {
      const due = [...timers].filter(([, timer]) => timer.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      time = Math.max(time, due[1].at);
      due[1].callback();
    }
    time = until;
  }
  return {
    window,
    advance(ms) {
      runTimers(time + ms);
    },
    frame() {
      const callbacks = [...frames.values()];
      frames.clear();
      for (const callback of callbacks) callback(time);
      runTimers(time);
    },
    setHidden(value) {
      hidden = value;
      for (const listener of [...listeners]) listener();
    },
    get pending() {
      return { frames: frames.size, timers: timers.size, listeners: listeners.size };
    },
  };
}

function schedule(fake) {
  const runs = [];
  const cancel = frameScheduler(fake.window).afterPaint(() => runs.push(fake.window.performance.now()));
  return { runs, cancel };
}

test('a visible page runs the task only after its frame, however late', () => {
  const fake = fakeWindow();
  const { runs } = schedule(fake);
  fake.advance(5000);
  assert.deepEqual(runs, []);
  fake.frame();
  assert.deepEqual(runs, [5000]);
  fake.frame();
  fake.advance(1000);
  assert.equal(runs.length, 1);
  assert.deepEqual(fake.pending, { frames: 0, timers: 0, listeners: 0 });
});

test('a hidden page runs the task on the timer', async (t) => {
  const cases = [
    ['hidden from the start', (fake) => fake.advance(60), 1],
    ['hidden while waiting', (fake) => { fake.advance(500); fake.setHidden(true); fake.advance(60); }, 1],
    ['shown again before the timer', (fake) => { fake.setHidden(true); fake.advance(20); fake.setHidden(false); fake.advance(500); }, 0],
    ['hidden, shown and hidden again', (fake) => { fake.setHidden(true); fake.setHidden(false); fake.setHidden(true); fake.advance(60); }, 1],
  ];
  for (const [name, steps, expected] of cases) {
    await t.test(name, () => {
      const fake = fakeWindow({ hidden: name === 'hidden from the start' });
      const { runs } = schedule(fake);
      steps(fake);
      assert.equal(runs.length, expected);
      // A frame painted later neither runs the task twice nor is needed.
      fake.frame();
      fake.advance(100);
      assert.equal(runs.length, 1);
    });
  }
});

test('a cancelled task never runs and leaves nothing behind', () => {
  for (const hidden of [false, true]) {
    const fake = fakeWindow({ hidden });
    const { runs, cancel } = schedule(fake);
    cancel();
    fake.setHidden(!hidden);
    fake.frame();
    fake.advance(1000);
    assert.deepEqual(runs, []);
    assert.deepEqual(fake.pending, { frames: 0, timers: 0, listeners: 0 });
  }
});

test('a task cancelled between its frame and its turn does not run', () => {
  const fake = fakeWindow();
  const runs = [];
  const cancel = frameScheduler(fake.window).afterPaint(() => runs.push('ran'));
  // A later callback of the same frame cancels the task.
  fake.window.requestAnimationFrame(() => cancel());
  fake.frame();
  fake.advance(100);
  assert.deepEqual(runs, []);
});
