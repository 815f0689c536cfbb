// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks in the reader: links go to the app (or to an anchor on the page),
// check boxes of task items are written back to the source by the app.
import { classifyLink, findAnchorTarget } from './links.js';

const XLINK = 'http://www.w3.org/1999/xlink';
// What the reader does to take over the scrolling.
const USER_INPUT = ['wheel', 'keydown', 'mousedown', 'touchstart'];
const FOLLOW_FRAMES = 600;
const FOLLOW_TRIES = 5;

// Posts a script message to the app; does nothing outside the app.
export function postToApp(window, name, body) {
  const handler = window.webkit?.messageHandlers?.[name];
  if (handler) handler.postMessage(body);
}

function linkOf(target) {
  const element = target && target.nodeType === 3 ? target.parentElement : target;
  const link = element && typeof element.closest === 'function' ? element.closest('a, area') : null;
  if (!link) return null;
  const href = link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href');
  return href === null ? null : { link, href };
}

// Segments off screen stand at estimated heights until they are laid out,
// so a target far away may move while the view gets there. Once the view has
// come to rest, it goes to the target again, until the target is where it
// should be; the reader scrolling takes over. Answers a function that stops.
function followTarget(window, target, behavior) {
  if (typeof window.requestAnimationFrame !== 'function') return () => {};
  const root = window.document.documentElement;
  let last = null;
  let still = 0;
  let tries = 0;
  let frames = 0;
  let stopped = false;
  const stop = () => {
    stopped = true;
    for (const type of USER_INPUT) window.removeEventListener(type, stop, true);
  };
  for (const type of USER_INPUT) window.addEventListener(type, stop, { capture: true, passive: true });
  const check = () => {
    if (stopped || !target.isConnected || ++frames > FOLLOW_FRAMES) return stop();
    const y = window.scrollY;
    const top = target.getBoundingClientRect().top;
    still = last !== null && last.y === y && last.top === top ? still + 1 : 0;
    last = { y, top };
    if (still >= 2) {
      const off = top - (parseFloat(window.getComputedStyle(target).scrollMarginTop) || 0);
      const atEnd = y >= root.scrollHeight - window.innerHeight - 1;
      if (Math.abs(off) <= 1 || (off > 0 && atEnd) || (off < 0 && y <= 0) || ++tries > FOLLOW_TRIES) return stop();
      target.scrollIntoView({ block: 'start', behavior });
      still = 0;
    }
    window.requestAnimationFrame(check);
  };
  window.requestAnimationFrame(check);
  return stop;
}

export function installInteractions({ window, reader, normalizeLink = (value) => value, post = (name, body) => postToApp(window, name, body) }) {
  const document = window.document;
  let stopFollowing = () => {};

  function scrollToAnchor(fragment) {
    let target = findAnchorTarget(document, fragment);
    if (target === undefined && reader.pending) {
      reader.flush();
      target = findAnchorTarget(document, fragment);
    }
    if (target === undefined) return;
    const smooth = !window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    const behavior = smooth ? 'smooth' : 'auto';
    stopFollowing();
    if (target === null) {
      window.scrollTo({ top: 0, behavior });
    } else {
      target.scrollIntoView({ block: 'start', behavior });
      stopFollowing = followTarget(window, target, behavior);
    }
  }

  document.addEventListener('click', (event) => {
    const found = linkOf(event.target);
    if (!found) return;
    // The web view itself never navigates away from the page.
    event.preventDefault();
    if (event.button !== 0) return;
    const action = classifyLink(found.href);
    if (action.kind === 'anchor') scrollToAnchor(action.fragment);
    else if (action.kind === 'open') post('openLink', normalizeLink(action.address));
  });

  // End goes to the very end of the document, however far the estimates of
  // the blocks not yet laid out were off.
  window.addEventListener('keydown', (event) => {
    if (event.key !== 'End' || event.defaultPrevented || event.shiftKey || event.altKey || event.metaKey) return;
    const target = event.target;
    if (target?.isContentEditable || /^(TEXTAREA|SELECT)$/.test(target?.tagName ?? '')) return;
    if (target?.tagName === 'INPUT' && !/^(checkbox|radio|button)$/i.test(target.type)) return;
    event.preventDefault();
    stopFollowing();
    reader.scrollToEnd();
  });

  document.addEventListener('auxclick', (event) => {
    if (linkOf(event.target)) event.preventDefault();
  });

  document.addEventListener('change', (event) => {
    const box = event.target;
    const task = reader.taskOf(box);
    if (!task) return;
    if (!reader.editable || task.offset < 0) {
      box.checked = box.defaultChecked;
      return;
    }
    post('toggleTask', { version: reader.version, offset: task.offset, checked: box.checked });
  });
}
