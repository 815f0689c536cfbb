// SPDX-License-Identifier: GPL-3.0-or-later
// GitHub's additions to CommonMark, as a markdown-it plugin: the tag filter,
// www. autolinks, strikethrough with one or two tildes, footnotes, alerts and
// math (as MathML, which the web view draws itself).
import footnotes from 'markdown-it-footnote';
import alerts from 'markdown-it-github-alerts';
import texmath from 'markdown-it-texmath';

// Raw HTML that would swallow the rest of the page, or run or restyle it, is
// shown as text: "<" of these tags becomes "&lt;".
const FILTERED_TAG = /<(\/?)(title|textarea|style|xmp|iframe|noembed|noframes|script|plaintext)(?=[\s/>]|$)/gi;

export function filterTags(html) {
  return html.replace(FILTERED_TAG, '&lt;$1$2');
}

function tagFilter(md) {
  md.renderer.rules.html_block = (tokens, index) => filterTags(tokens[index].content);
  md.renderer.rules.html_inline = (tokens, index) => filterTags(tokens[index].content);
}

// "www." followed by a domain is a link to its http address.
function wwwLinks(md) {
  md.linkify.add('www.', {
    // The rest is read as after "//": a domain, a port and a path.
    validate(text, pos, self) {
      const domain = self.re.get_relative_proto_validator();
      domain.lastIndex = pos;
      const found = domain.exec(text);
      return found ? found[0].length : 0;
    },
    normalize(match) {
      match.url = `http://${match.url}`;
    },
  });
}

// A run of one or two tildes opens or closes a strikethrough of the same
// run length; longer runs are text.
const TILDE = 0x7e;
const MARKERS = [null, -TILDE, TILDE];

function strikeTokenize(state, silent) {
  if (silent || state.src.charCodeAt(state.pos) !== TILDE) return false;
  const scanned = state.scanDelims(state.pos, true);
  const length = scanned.length;
  const token = state.push('text', '', 0);
  token.content = '~'.repeat(length);
  if (length <= 2) {
    state.delimiters.push({
      marker: MARKERS[length],
      length: 0,
      token: state.tokens.length - 1,
      end: -1,
      open: scanned.can_open,
      close: scanned.can_close,
    });
  }
  state.pos += length;
  return true;
}

function strikePairs(state, delimiters) {
  for (const start of delimiters) {
    if ((start.marker !== TILDE && start.marker !== -TILDE) || start.end === -1) continue;
    const end = delimiters[start.end];
    const markup = start.marker === TILDE ? '~~' : '~';
    Object.assign(state.tokens[start.token], { type: 'del_open', tag: 'del', nesting: 1, markup, content: '' });
    Object.assign(state.tokens[end.token], { type: 'del_close', tag: 'del', nesting: -1, markup, content: '' });
  }
}

function strikePostProcess(state) {
  strikePairs(state, state.delimiters);
  for (const meta of state.tokens_meta) if (meta?.delimiters) strikePairs(state, meta.delimiters);
}

function strikethrough(md) {
  md.inline.ruler.at('strikethrough', strikeTokenize);
  md.inline.ruler2.at('strikethrough', strikePostProcess);
}

// Footnotes with GitHub's ids. A document parsed in parts (parser.js marks
// every part but the last with env.partial) keeps the definitions of each
// part until the last, which gets the list of notes.
function gitHubFootnotes(md, { idPrefix }) {
  md.use(footnotes);
  const rules = md.renderer.rules;
  const number = (token) => String(token.meta.id + 1);
  const suffix = (token) => (token.meta.subId > 0 ? `-${token.meta.subId + 1}` : '');
  rules.footnote_ref = (tokens, index) => {
    const token = tokens[index];
    const n = number(token);
    return `<sup><a href="#${idPrefix}fn-${n}" id="${idPrefix}fnref-${n}${suffix(token)}" class="footnote-ref">${n}</a></sup>`;
  };
  rules.footnote_block_open = () => '<section class="footnotes">\n<ol>\n';
  rules.footnote_open = (tokens, index) => `<li id="${idPrefix}fn-${number(tokens[index])}">`;
  rules.footnote_anchor = (tokens, index) => {
    const token = tokens[index];
    const n = number(token);
    const label = token.meta.subId > 0 ? `<sup>${token.meta.subId + 1}</sup>` : '';
    return ` <a href="#${idPrefix}fnref-${n}${suffix(token)}" class="footnote-backref" aria-label="Back to reference ${n}">\u21a9\ufe0e${label}</a>`;
  };

  const ruler = md.core.ruler;
  const tail = ruler.__rules__[ruler.__find__('footnote_tail')].fn;
  ruler.at('footnote_tail', (state) => {
    const env = state.env;
    if (!env.footnotes) return;
    // The definitions of this part wait for the last.
    const kept = (env.footnoteDefinitions ??= []);
    let inside = false;
    state.tokens = state.tokens.filter((token) => {
      if (token.type === 'footnote_reference_open') inside = true;
      if (inside) kept.push(token);
      if (token.type === 'footnote_reference_close') inside = false;
      return !inside && token.type !== 'footnote_reference_close';
    });
    if (env.partial) return;
    const first = state.tokens.length;
    state.tokens.push(...kept);
    kept.length = 0;
    tail(state);
    // The list is one top-level block.
    let level = 0;
    for (let i = first; i < state.tokens.length; i++) {
      const token = state.tokens[i];
      if (token.nesting < 0) level--;
      token.level = level;
      if (token.nesting > 0) level++;
    }
  });
}

// Alerts: a block quote whose first line is [!NOTE], [!TIP], [!IMPORTANT],
// [!WARNING] or [!CAUTION] and nothing else. The plugin draws them; quotes
// that do not qualify, and quotes inside an alert, are hidden from it.
const ALERT_LINE = /^\[!(?:note|tip|important|warning|caution)\][ \t]*(?:\n|$)/i;
const HIDDEN = '_hidden_from_alerts';

function gitHubAlerts(md) {
  const ruler = md.core.ruler;
  md.use(alerts);
  ruler.before('github-alerts', 'alerts_guard', (state) => {
    const tokens = state.tokens;
    for (let i = 0; i < tokens.length; i++) {
      if (tokens[i].type !== 'blockquote_open') continue;
      const qualifies =
        tokens[i + 1]?.type === 'paragraph_open' && tokens[i + 2]?.type === 'inline' && ALERT_LINE.test(tokens[i + 2].content);
      if (!qualifies) {
        tokens[i].type += HIDDEN;
        continue;
      }
      const level = tokens[i].level;
      for (let j = i + 1; j < tokens.length && !(tokens[j].level === level && tokens[j].type === 'blockquote_close'); j++) {
        if (tokens[j].type === 'blockquote_open' || tokens[j].type === 'blockquote_close') tokens[j].type += HIDDEN;
      }
    }
  });
  ruler.after('github-alerts', 'alerts_unguard', (state) => {
    for (const token of state.tokens) {
      if (token.type.endsWith(HIDDEN)) token.type = token.type.slice(0, -HIDDEN.length);
    }
  });
}

// Math: $…$ inline, $$…$$ on display, and ```math blocks, as MathML from the
// renderer `math` gives (math.js), which may throw MathPending while it loads.
// A formula that does not parse, or finds no renderer, shows its source.
export function renderMath(math, tex, display) {
  const toMathML = math?.get();
  if (toMathML) {
    try {
      return toMathML(tex, display);
    } catch {
      // Shown as its source below.
    }
  }
  const escaped = tex.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return display ? `<pre class="math-error"><code>${escaped}</code></pre>` : `<code class="math-error">${escaped}</code>`;
}

function mathRules(md, { math }) {
  md.use(texmath, { engine: { renderToString: () => '' }, delimiters: 'dollars' });
  const rules = md.renderer.rules;
  const render = (tex, display) => renderMath(math, tex, display);
  rules.math_inline = (tokens, index) => render(tokens[index].content, false);
  rules.math_inline_double = (tokens, index) => `<span class="math-display">${render(tokens[index].content, true)}</span>`;
  rules.math_block = (tokens, index) => `<div class="math-display">${render(tokens[index].content, true)}</div>\n`;
  rules.math_block_eqno = (tokens, index) =>
    `<div class="math-display">${render(tokens[index].content, true)}<span class="math-number">(${md.utils.escapeHtml(tokens[index].info)})</span></div>\n`;
  const fence = rules.fence;
  rules.fence = (tokens, index, options, env, self) => {
    const token = tokens[index];
    if (token.info.trim().toLowerCase() === 'math') return `<div class="math-display">${render(token.content, true)}</div>\n`;
    return fence(tokens, index, options, env, self);
  };
}

export function gitHubExtensions(md, { idPrefix, math = null }) {
  tagFilter(md);
  wwwLinks(md);
  strikethrough(md);
  gitHubFootnotes(md, { idPrefix });
  gitHubAlerts(md);
  mathRules(md, { math });
}
