// SPDX-License-Identifier: GPL-3.0-or-later
// When the reader does its deferred work: after the next frame has been
// painted. A hidden view paints no frames, so while the page is hidden a
// timer stands in for the frame; while it is visible the work waits for the
// frame, however late that comes (a web process that has just started may
// take seconds to paint its first one).
const HIDDEN_DELAY_MS = 50;

function isHidden(document) {
  return document.visibilityState === 'hidden' || document.hidden === true;
}

export function frameScheduler(window) {
  const document = window.document;
  return {
    now: () => window.performance.now(),
    // Runs `task` once, in a task of its own after the next paint; returns a
    // function that cancels it.
    afterPaint(task) {
      let done = false;
      let timer = null;
      const run = () => {
        if (done) return;
        cancel();
        task();
      };
      const frame = window.requestAnimationFrame(() => {
        if (!done) window.setTimeout(run, 0);
      });
      const wait = () => {
        if (timer === null && !done) timer = window.setTimeout(check, HIDDEN_DELAY_MS);
      };
      function check() {
        timer = null;
        if (isHidden(document)) run();
      }
      const visibilityChanged = () => {
        if (isHidden(document)) wait();
      };
      document.addEventListener('visibilitychange', visibilityChanged);
      if (isHidden(document)) wait();
      function cancel() {
        done = true;
        window.cancelAnimationFrame(frame);
        if (timer !== null) window.clearTimeout(timer);
        timer = null;
        document.removeEventListener('visibilitychange', visibilityChanged);
      }
      return cancel;
    },
  };
}
