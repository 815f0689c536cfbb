// SPDX-License-Identifier: GPL-3.0-or-later
// Documents for the tests: random Markdown that tries to get past the parser
// and the sanitizer.

// A small seeded generator, so a failing document can be made again.
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let x = state;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ['tide', 'wind', 'Crew', 'ünï', '😀', '&amp;', '&#106;', '&quot;', '"', "'", '-->', ']>', '/>', '\\*', '*em*', '**strong**', '~~del~~', '`code`', '_x_', '\u00A0', '&lt;b&gt;', 'a:b'];
const ADDRESSES = ['notes.md', 'https://example.org/a b', 'javascript:alert(1)', 'JAVASCRIPT:x', '&#106;avascript:x', 'data:image/png;base64,AA', 'data:text/html,x', 'ftp://x', 'mailto:a@b', '#part', '', 'tel:1', 'file:///a', 'x "t"', 'y \'-->\'', 'c " pad "', 'quillmere-image://x'];
const INFOS = ['', 'js', 'js" onclick="x', 'a-->b', 'x/>', '{.class}', '&quot;', 'ü ö'];

// A random document of Markdown without raw HTML, full of hostile text.
export function generate(next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const words = (count) => Array.from({ length: 1 + Math.floor(next() * count) }, () => pick(WORDS)).join(' ');
  const inline = () => {
    switch (Math.floor(next() * 5)) {
      case 0:
        return `[${words(3)}](${pick(ADDRESSES)})`;
      case 1:
        return `![${words(2)}](${pick(ADDRESSES)})`;
      case 2:
        return `<${pick(['https://example.org/x', 'javascript:alert(1)', 'ftp://x', 'ada@example.org', 'irc://x', 'data:text/html,x'])}>`;
      case 3:
        return pick(['www.example.org', 'https://example.org/p?q=1', 'ftp://example.org']);
      default:
        return words(6);
    }
  };
  const line = () => Array.from({ length: 1 + Math.floor(next() * 4) }, inline).join(' ');
  const blocks = [];
  for (let count = 3 + Math.floor(next() * 10); count > 0; count--) {
    switch (Math.floor(next() * 8)) {
      case 0:
        blocks.push(`${'#'.repeat(1 + Math.floor(next() * 6))} ${line()}`);
        break;
      case 1:
        blocks.push(`- [${pick([' ', 'x'])}] ${line()}\n  - ${line()}\n${Math.floor(next() * 10)}. ${line()}`);
        break;
      case 2:
        blocks.push(`| ${words(2)} | ${inline()} |\n|${pick([':--', ':-:', '--:', '---'])}|---|\n| ${line()} | ${words(2)} |`);
        break;
      case 3:
        blocks.push(`\`\`\`${pick(INFOS)}\n${line()}\n\`\`\``);
        break;
      case 4:
        blocks.push(`> ${line()}\n> ${line()}`);
        break;
      case 5:
        blocks.push(`[r${count}]: ${pick(ADDRESSES)}\n\n[${words(2)}][r${count}]`);
        break;
      default:
        blocks.push(`${line()}\n${line()}`);
    }
  }
  return blocks.join('\n\n');
}
