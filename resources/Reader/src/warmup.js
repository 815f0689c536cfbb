// SPDX-License-Identifier: GPL-3.0-or-later
// The first document a fresh page renders pays for much that later ones do
// not: the parser's code runs unoptimized, and the first layout loads and sets
// up the fonts. Between loading and the first render call the page is idle
// while the app prepares the payload, so it renders a small sample in that
// time, in steps of their own so a render call waits for one step at most, and
// off screen so nothing of it is ever seen.
export const SAMPLE = [
  '# Heading',
  '## Part',
  '### Point',
  'Text with *emphasis*, **strong** words, `code` and a [link](other.md).',
  '- [ ] open task\n- [x] done task\n  - nested item',
  '1. first\n2. second',
  '| Left | Centre | Right |\n|:-----|:------:|------:|\n| a | b | c |',
  '```\ncode\n```',
  '> A quote.',
  '---',
].join('\n\n');

// Starts the warm-up once the page has loaded; answers a function that stops
// what is left of it.
export function warmUp({ window, renderer }) {
  const document = window.document;
  let parsed = null;
  const steps = [
    () => {
      parsed = renderer.parse(SAMPLE);
    },
    () => {
      const { fragment } = renderer.build(parsed, 0, parsed.chunks.length, { editable: false });
      const box = document.createElement('div');
      box.setAttribute('aria-hidden', 'true');
      box.style.position = 'absolute';
      box.style.visibility = 'hidden';
      box.style.width = 'var(--reader-measure)';
      box.append(fragment);
      document.body.append(box);
      void box.offsetHeight;
      box.remove();
    },
  ];
  let timer = null;
  const next = () => {
    timer = null;
    steps.shift()?.();
    if (steps.length > 0) timer = window.setTimeout(next, 0);
  };
  const start = () => {
    if (steps.length > 0) timer = window.setTimeout(next, 0);
  };
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
  return () => {
    steps.length = 0;
    if (timer !== null) window.clearTimeout(timer);
    timer = null;
    window.removeEventListener('load', start);
  };
}
