#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The notices of what the install bundles.
//
//   notices.mjs write OUT_DIR NODE_MODULES BUNDLE=METAFILE... FONT=PACKAGE:FILE[,FILE]...
//     Writes into OUT_DIR: COMPONENTS (every bundled npm package and font with its version,
//     licence and where it is installed), THIRD-PARTY-NOTICES (that list and each component's
//     licence text, with the legal comments esbuild kept), copyright (the same in Debian's
//     machine-readable form, with our own licence) and fonts/<package>-OFL.txt.
//   notices.mjs check PREFIX METAFILE...
//     Fails when a package an esbuild metafile lists, or a font file installed under
//     PREFIX/share/quillmere, has no notice installed under PREFIX/share/doc/quillmere.
import fs from 'node:fs';
import path from 'node:path';

const licenceFiles = /^(licen[cs]e|unlicense|copying)([-._].*)?$/i;
const fontLicenceFile = 'LICENSE_FONT';
// Licences whose text Debian ships in /usr/share/common-licenses.
const commonLicences = { 'Apache-2.0': 'Apache-2.0', 'MPL-2.0': 'MPL-2.0', 'GPL-3.0+': 'GPL-3' };
// SPDX names as Debian's copyright format spells them.
const debianNames = { MIT: 'Expat', 'GPL-3.0-or-later': 'GPL-3.0+' };

function fail(message) {
  console.error(`notices: ${message}`);
  process.exit(1);
}

// The packages whose files an esbuild metafile lists as inputs, as their package folders.
function bundledPackages(metafile) {
  const inputs = Object.keys(JSON.parse(fs.readFileSync(metafile, 'utf8')).inputs);
  const packages = new Set();
  for (const input of inputs) {
    const match = input.match(/(?:^|\/)node_modules\/((?:@[^/]+\/)?[^/]+)\//);
    if (match) packages.add(match[1]);
  }
  return [...packages].sort();
}

function readPackage(modules, name) {
  const folder = path.join(modules, name);
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
  const files = fs.readdirSync(folder).filter((file) => licenceFiles.test(file)).sort();
  if (!files.length) fail(`${name} has no licence file`);
  const texts = files.map((file) => fs.readFileSync(path.join(folder, file), 'utf8').trim());
  const author = typeof manifest.author === 'string' ? manifest.author : manifest.author?.name;
  return { name, version: manifest.version, licence: manifest.license, texts, author };
}

function copyrightLines(texts, fallback) {
  const lines = new Set();
  for (const text of texts)
    for (const line of text.split('\n')) {
      const match = line.match(/^[\s*#]*Copyright\s+(?:\(c\)\s*|©\s*)?((?:\(c\)|©|\d{4}).*|(?<=\(c\)\s*|©\s*)\S.*)$/i);
      if (match) lines.add(match[1].trim());
    }
  return lines.size ? [...lines] : [fallback];
}

function debianLicence(spdx) {
  return spdx
    .replace(/[()]/g, '')
    .split(/\s+(OR|AND)\s+/)
    .map((part) => (part === 'OR' ? 'or' : part === 'AND' ? 'and' : debianNames[part] ?? part))
    .join(' ');
}

// Text as a field of Debian's copyright format: indented, empty lines as " .".
function field(text) {
  return text
    .split('\n')
    .map((line) => (line.trim() ? ` ${line.replace(/\s+$/, '')}` : ' .'))
    .join('\n');
}

function write(out, modules, args) {
  const bundles = args.filter((arg) => arg.startsWith('BUNDLE=')).map((arg) => arg.slice(7));
  const fonts = args.filter((arg) => arg.startsWith('FONT=')).map((arg) => arg.slice(5));
  const components = new Map();
  for (const bundle of bundles) {
    const [installed, metafile] = bundle.split(':');
    for (const name of bundledPackages(metafile)) {
      const component = components.get(name) ?? { ...readPackage(modules, name), installed: [] };
      component.installed.push(installed);
      components.set(name, component);
    }
  }
  for (const font of fonts) {
    const [name, installed] = font.split(':');
    const component = readPackage(modules, name);
    const text = fs.readFileSync(path.join(modules, name, fontLicenceFile), 'utf8').trim();
    // The packages hold the fonts under the OFL; their own code, which we do not ship, is MIT.
    components.set(name, { ...component, licence: 'OFL-1.1', texts: [text], installed: installed.split(','), font: true });
  }

  fs.mkdirSync(path.join(out, 'fonts'), { recursive: true });
  const list = [...components.values()].sort((a, b) => a.name.localeCompare(b.name));
  const table = list.map((c) => `${c.name} ${c.version}\t${c.licence}\t${c.installed.join(', ')}`).join('\n');
  fs.writeFileSync(path.join(out, 'COMPONENTS'),
    'Components bundled into Quillmere: package and version, licence, installed in share/quillmere/\n\n' +
    `${table}\n`);

  let notices = `Quillmere bundles the following components. Each one's licence follows the list.\n\n${table}\n`;
  for (const c of list) notices += `\n${'='.repeat(78)}\n${c.name} ${c.version} (${c.licence})\n\n${c.texts.join('\n\n')}\n`;
  for (const bundle of bundles) {
    const installed = bundle.split(':')[0];
    const legal = bundle.split(':')[2];
    if (legal && fs.existsSync(legal) && fs.readFileSync(legal, 'utf8').trim())
      notices += `\n${'='.repeat(78)}\nLegal comments kept from ${installed}\n\n${fs.readFileSync(legal, 'utf8').trim()}\n`;
  }
  fs.writeFileSync(path.join(out, 'THIRD-PARTY-NOTICES'), notices);
  for (const c of list.filter((c) => c.font)) fs.writeFileSync(path.join(out, 'fonts', `${c.name.split('/').pop()}-OFL.txt`), `${c.texts[0]}\n`);

  const licences = new Map();
  let copyright =
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n' +
    'Upstream-Name: Quillmere\nUpstream-Contact: The Quillmere Maintainers <maintainers@quillmere.app>\n' +
    'Source: https://quillmere.app/\n\nFiles: *\nCopyright: The Quillmere Maintainers\nLicense: GPL-3.0+\n';
  licences.set('GPL-3.0+', null);
  for (const c of list) {
    const licence = debianLicence(c.licence);
    copyright += `\nFiles: node_modules/${c.name}/*\nCopyright: ${copyrightLines(c.texts, c.author ?? `the authors of ${c.name}`).join('\n ')}\n` +
      `License: ${licence}\nComment: ${c.name} ${c.version}, installed in usr/share/quillmere/ as ${c.installed.join(', ')}\n`;
    for (const name of licence.split(/ (?:or|and) /))
      if (!licences.has(name)) licences.set(name, commonLicences[name] ? null : c.texts.find((t) => t.length) ?? '');
  }
  for (const [name, text] of licences) {
    copyright += `\nLicense: ${name}\n`;
    if (commonLicences[name])
      copyright += field(`On Debian systems, the complete text of this licence can be found in\n` +
        `/usr/share/common-licenses/${commonLicences[name]}.`) + '\n';
    else copyright += `${field(text)}\n`;
  }
  fs.writeFileSync(path.join(out, 'copyright'), copyright);
}

function check(prefix, metafiles) {
  const doc = path.join(prefix, 'share/doc/quillmere');
  const read = (file) => (fs.existsSync(path.join(doc, file)) ? fs.readFileSync(path.join(doc, file), 'utf8') : '');
  const notices = read('THIRD-PARTY-NOTICES');
  const listed = read('COMPONENTS');
  const copyright = read('copyright');
  const missing = [];
  for (const metafile of metafiles)
    for (const name of bundledPackages(metafile))
      if (!notices.includes(`\n${name} `) || !listed.includes(`\n${name} `) || !copyright.includes(`node_modules/${name}/*`))
        missing.push(`npm package ${name} (bundled by ${path.basename(metafile)})`);
  const share = path.join(prefix, 'share/quillmere');
  const fontFiles = fs.readdirSync(share, { recursive: true }).filter((file) => /\.(ttf|otf|woff2?)$/i.test(file));
  for (const file of fontFiles) {
    const name = path.basename(file);
    const line = listed.split('\n').find((row) => row.split('\t')[2]?.split(', ').includes(name));
    const family = line?.split(' ')[0].split('/').pop();
    if (!line || !fs.existsSync(path.join(doc, 'fonts', `${family}-OFL.txt`))) missing.push(`font ${file}`);
  }
  if (!copyright.startsWith('Format: ') || !copyright.includes('License: GPL-3.0+')) missing.push('our own licence');
  if (missing.length) fail(`no notice installed for:\n  ${missing.join('\n  ')}`);
  console.log(`notices: ${fontFiles.length} font files and every bundled package have their notices`);
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'write') write(rest[0], rest[1], rest.slice(2));
else if (command === 'check') check(rest[0], rest.slice(1));
else fail('usage: notices.mjs write OUT NODE_MODULES ARGS... | check PREFIX METAFILE...');
