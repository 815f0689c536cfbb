// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { classifyImage, imageURL, IMAGE_URL_PREFIX } from '../src/images.js';
import { makeReader, payload } from './dom.js';

function pathOf(url) {
  assert.ok(url.startsWith(IMAGE_URL_PREFIX), url);
  return new URL(url).searchParams.get('path');
}

test('image references are classified by scheme', () => {
  const cases = [
    ['pic.png', 'local'],
    ['./img/pic.png', 'local'],
    ['../up.png', 'local'],
    ['/home/ada/pic.png', 'local'],
    ['file:///home/ada/pic.png', 'local'],
    ['FILE:///home/ada/pic.png', 'local'],
    ['data:image/png;base64,iVBORw0KGgo=', 'inline'],
    ['https://example.org/pic.png', 'blocked'],
    ['HTTP://example.org/pic.png', 'blocked'],
    ['//example.org/pic.png', 'blocked'],
    ['quillmere-reader://bundle/index.html', 'blocked'],
    ['blob:https://example.org/x', 'blocked'],
    ['', 'blocked'],
  ];
  for (const [reference, kind] of cases) assert.equal(classifyImage(reference), kind, reference);
});

test('the image URL carries the reference in the query item "path"', () => {
  for (const reference of ['pic.png', 'img/a%20b.png', '../x?y=1#z', '/abs/p&q.png', 'caf%C3%A9.png']) {
    assert.equal(pathOf(imageURL(reference)), reference);
  }
});

test('rendered pictures point at the image scheme with the reference as written', () => {
  const { reader, element } = makeReader();
  const source = [
    '![one](images/one.png)',
    '![two](<images/with space.png>)',
    '![three](../shared/three.gif "title")',
    '![four](file:///home/ada/four.png)',
    '<img src="raw html.png" alt="five">',
    '![six][ref]',
    '',
    '[ref]: ./six.webp',
  ].join('\n');
  reader.render(payload(source));
  const paths = Array.from(element.querySelectorAll('img'), (image) => pathOf(image.getAttribute('src')));
  assert.deepEqual(paths, [
    'images/one.png',
    'images/with%20space.png',
    '../shared/three.gif',
    'file:///home/ada/four.png',
    'raw%20html.png',
    './six.webp',
  ]);
});

test('remote pictures are never loaded; data pictures are kept', () => {
  const { reader, element } = makeReader();
  const data = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  reader.render(payload(`![remote](https://example.org/a.png) <img src="//example.org/b.png" alt="b"> ![inline](${data})\n\n<picture><source srcset="https://example.org/c.png"><img src="c.png" srcset="https://example.org/c2.png 2x"></picture>`));
  const [remote, protocolRelative, inline, picture] = element.querySelectorAll('img');
  for (const image of [remote, protocolRelative]) {
    assert.equal(image.hasAttribute('src'), false);
    assert.ok(image.classList.contains('remote-image'));
  }
  assert.equal(remote.alt, 'remote');
  assert.equal(inline.getAttribute('src'), data);
  assert.equal(pathOf(picture.getAttribute('src')), 'c.png');
  assert.equal(element.querySelectorAll('[srcset]').length, 0);
});

test('the showcase document refers to its picture in a subfolder', () => {
  const folder = new URL('./fixtures/', import.meta.url);
  const source = readFileSync(new URL('showcase.md', folder), 'utf8');
  const { reader, element } = makeReader();
  reader.render(payload(source));
  const local = Array.from(element.querySelectorAll('img[src]'), (image) => pathOf(image.getAttribute('src')));
  assert.deepEqual(local, ['images/harbour.png']);
  assert.ok(existsSync(new URL(local[0], folder)));
});
