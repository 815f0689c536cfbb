// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';
import { createMarkdown } from '../src/markdown.js';
import { parseDocument } from '../src/parser.js';
import { ParseWorker } from '../src/worker.js';
import { longDocument, fakeWorkers } from './dom.js';

function collect(parser, source, nonce = 'n') {
  const parts = [];
  const result = { parts, failed: false };
  result.cancel = parser.parse(source, nonce, {
    chunks: (chunks, done) => parts.push({ chunks, done }),
    failed: () => {
      result.failed = true;
    },
  });
  return result;
}

test('a document parsed in the worker arrives in parts equal to the parse on the page', async (t) => {
  const documents = {
    'a long document': longDocument(150),
    'text that is not well-formed': `# Odd \ud800 text\n\n${longDocument(80)}\n\nlone \udc00 surrogate`,
    'an empty document': '',
  };
  for (const [name, source] of Object.entries(documents)) {
    await t.test(name, () => {
      const fake = fakeWorkers();
      const { parts } = collect(new ParseWorker('reader.js', fake.create), source, 'nonce-1');
      fake.run();
      const expected = parseDocument(createMarkdown({ taskNonce: 'nonce-1' }), source).chunks;
      assert.deepEqual(parts.flatMap((part) => part.chunks), expected);
      assert.deepEqual(parts.map((part) => part.done), [...Array(parts.length - 1).fill(false), true]);
      if (source.length > 100_000) assert.ok(parts.length > 1, 'sent in one part');
      // A finished parse leaves no worker behind.
      assert.ok(fake.workers.every((worker) => worker.terminated));
    });
  }
});

test('a cancelled parse stops its worker and delivers nothing more', () => {
  const fake = fakeWorkers();
  const parser = new ParseWorker('reader.js', fake.create);
  const first = collect(parser, longDocument(150));
  first.cancel();
  fake.run();
  assert.deepEqual(first.parts, []);
  assert.ok(fake.workers[0].terminated);
  // A second parse replaces the first one's worker.
  const second = collect(parser, '# Second');
  const third = collect(parser, '# Third');
  fake.run();
  assert.deepEqual(second.parts, []);
  assert.match(third.parts[0].chunks[0].html, /Third/);
});

test('a worker started ahead warms up, then takes the first parse; one left unused is stopped', () => {
  const fake = fakeWorkers();
  const parser = new ParseWorker('reader.js', fake.create);
  parser.prepare();
  parser.prepare();
  assert.equal(fake.workers.length, 1);
  fake.run();  // the warm-up answers nothing
  const source = longDocument(150);
  const { parts } = collect(parser, source, 'n');
  fake.run();
  assert.equal(fake.workers.length, 1, 'the parse took the worker started ahead');
  assert.deepEqual(parts.flatMap((part) => part.chunks), parseDocument(createMarkdown({ taskNonce: 'n' }), source).chunks);

  parser.prepare();
  parser.release();
  assert.equal(fake.workers.length, 2);
  assert.ok(fake.workers[1].terminated);
});

test('a worker that cannot run hands the parse back to the page', async (t) => {
  await t.test('no worker can be made', () => {
    const parser = new ParseWorker('reader.js', () => {
      throw new Error('refused by the security policy');
    });
    assert.equal(collect(parser, '# x').cancel, null);
    assert.equal(new ParseWorker(undefined).parse('# x', 'n', {}), null);
  });
  await t.test('the worker fails to load', () => {
    const fake = fakeWorkers({ serve: () => {} });
    const parser = new ParseWorker('reader.js', fake.create);
    const result = collect(parser, '# x');
    fake.workers[0].onerror({ preventDefault() {} });
    assert.equal(result.failed, true);
    assert.ok(fake.workers[0].terminated);
    // Once failed, it is not tried again.
    assert.equal(collect(parser, '# y').cancel, null);
  });
  await t.test('the parse throws', () => {
    const fake = fakeWorkers();
    const parser = new ParseWorker('reader.js', fake.create);
    const result = collect(parser, 42);
    fake.run();
    assert.equal(result.failed, true);
    assert.deepEqual(result.parts, []);
    // The worker itself works: the next document goes to a new one.
    const next = collect(parser, '# y');
    fake.run();
    assert.equal(next.parts.at(-1).done, true);
  });
});

test('the bundled page script, loaded as a worker, answers parses', () => {
  const entry = fileURLToPath(new URL('../src/main.js', import.meta.url));
  const { outputFiles } = buildSync({ entryPoints: [entry], bundle: true, format: 'iife', write: false, logLevel: 'silent', external: ['katex'] });
  const posted = [];
  const scope = {
    postMessage: (message, transfer) => posted.push(structuredClone(message, { transfer })),
    TextEncoder,
    TextDecoder,
  };
  scope.self = scope;
  vm.runInNewContext(outputFiles[0].text, scope);
  scope.onmessage({ data: { warmUp: true } });
  scope.onmessage({ data: { id: 3, source: '# Title\n\n- [ ] task', nonce: 'n' } });
  assert.equal(posted.length, 1);
  assert.equal(posted[0].id, 3);
  assert.equal(posted[0].done, true);
  assert.equal(new TextDecoder().decode(posted[0].bytes).includes('data-qm-task="n:'), true);
});
