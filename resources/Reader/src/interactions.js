// Clicks in the reader: links go to the app (or to an anchor on the page),
// check boxes of task items are written back to the source by the app.
import { classifyLink, findAnchorTarget } from './links.js';

const XLINK = 'http://www.w3.org/1999/xlink';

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

export function installInteractions({ window, reader, normalizeLink = (value) => value, post = (name, body) => postToApp(window, name, body) }) {
  const document = window.document;

  function scrollToAnchor(fragment) {
    let target = findAnchorTarget(document, fragment);
    if (target === undefined && reader.pending) {
      reader.flush();
      target = findAnchorTarget(document, fragment);
    }
    if (target === undefined) return;
    const smooth = !window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    const behavior = smooth ? 'smooth' : 'auto';
    if (target === null) window.scrollTo({ top: 0, behavior });
    else target.scrollIntoView({ block: 'start', behavior });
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
