// Entry point of the reader page: the app calls window.quillmereRender with
// the render payload (a JSON string) once the page has loaded, and again for
// every change.
import { Reader } from './reader.js';
import { Renderer } from './render.js';
import { installInteractions } from './interactions.js';

const renderer = new Renderer({ window });
const reader = new Reader({ window, element: document.getElementById('reader'), renderer });
installInteractions({ window, reader, normalizeLink: (value) => renderer.md.normalizeLink(value) });

window.quillmereRender = (payload) => {
  reader.render(payload);
};
