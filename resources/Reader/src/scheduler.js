// When the reader does its deferred work: after the next frame has been
// painted. A hidden view paints no frames, so a timer stands in for it.
const FALLBACK_MS = 50;

export function frameScheduler(window) {
  return {
    now: () => window.performance.now(),
    // Runs `task` once, in a task of its own after the next paint; returns a
    // function that cancels it.
    afterPaint(task) {
      let done = false;
      const timers = [];
      const run = () => {
        if (done) return;
        done = true;
        cancel();
        task();
      };
      const frame = window.requestAnimationFrame(() => timers.push(window.setTimeout(run, 0)));
      timers.push(window.setTimeout(run, FALLBACK_MS));
      function cancel() {
        done = true;
        window.cancelAnimationFrame(frame);
        for (const timer of timers) window.clearTimeout(timer);
      }
      return cancel;
    },
  };
}
