// SPDX-License-Identifier: GPL-3.0-or-later
// The highlighting worker: answers { id, blocks: [{ text, language }] } with
// { id, html }, one string per block, or null for a language it does not know.
import hljs from 'highlight.js/lib/common';

export function highlightBlocks(blocks) {
  return blocks.map(({ text, language }) => {
    if (typeof text !== 'string' || typeof language !== 'string' || !hljs.getLanguage(language)) return null;
    try {
      return hljs.highlight(text, { language, ignoreIllegals: true }).value;
    } catch {
      return null;
    }
  });
}

export function serveHighlights(scope) {
  scope.onmessage = ({ data }) => {
    scope.postMessage({ id: data?.id, html: highlightBlocks(Array.isArray(data?.blocks) ? data.blocks : []) });
  };
}

if (typeof window === 'undefined' && typeof self !== 'undefined') serveHighlights(self);
