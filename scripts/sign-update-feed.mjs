#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the keys, archive descriptions and signed feeds of Quillmere's updates.
//
//   sign-update-feed.mjs new-key KEY.pem            writes a new Ed25519 private key (mode 0600)
//   sign-update-feed.mjs public-key KEY.pem         prints the base64 public key (QUILLMERE_UPDATE_PUBLIC_KEY)
//   sign-update-feed.mjs describe ARCHIVE           prints the archive's {"length", "sha256"} for its feed item
//   sign-update-feed.mjs sign KEY.pem PAYLOAD.json  prints the signed feed of the payload
//
// The payload is {"format": 2, "sequence": N, "items": [...]}; raise the sequence with every feed
// published, since a copy refuses a feed older than one it has seen. The feed served is
// {"signed": "<the payload's text>", "signature": "<base64 Ed25519 over the label and the text>"}.
import crypto from 'node:crypto';
import fs from 'node:fs';

const LABEL = 'quillmere-update-feed-v2\n';

function fail(message) {
  process.stderr.write(`sign-update-feed: ${message}\n`);
  process.exit(1);
}

function privateKey(file) {
  const key = crypto.createPrivateKey(fs.readFileSync(file));
  if (key.asymmetricKeyType !== 'ed25519') fail(`${file} is not an Ed25519 key`);
  return key;
}

function checkPayload(text) {
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (error) {
    fail(`the payload is not JSON: ${error.message}`);
  }
  if (payload.format !== 2) fail('the payload needs "format": 2');
  if (!Number.isInteger(payload.sequence) || payload.sequence < 0) fail('the payload needs a whole "sequence"');
  if (!Array.isArray(payload.items)) fail('the payload needs "items"');
  for (const item of payload.items) {
    if (typeof item.version !== 'string' || !/^[0-9A-Za-z+_-][0-9A-Za-z.+_-]*$/.test(item.version))
      fail(`item without a usable "version": ${JSON.stringify(item)}`);
    if (item.informationOnly === true) continue;
    if (typeof item.url !== 'string' || !item.url.toLowerCase().startsWith('https://'))
      fail(`item ${item.version} needs an https "url"`);
    if (!Number.isInteger(item.length) || item.length <= 0) fail(`item ${item.version} needs a "length"`);
    if (typeof item.sha256 !== 'string' || !/^[0-9a-f]{64}$/.test(item.sha256))
      fail(`item ${item.version} needs a lower-case hexadecimal "sha256"`);
  }
}

const [command, ...args] = process.argv.slice(2);
switch (command) {
  case 'new-key': {
    if (args.length !== 1) fail('usage: new-key KEY.pem');
    const { privateKey: key } = crypto.generateKeyPairSync('ed25519');
    fs.writeFileSync(args[0], key.export({ format: 'pem', type: 'pkcs8' }), { mode: 0o600, flag: 'wx' });
    break;
  }
  case 'public-key': {
    if (args.length !== 1) fail('usage: public-key KEY.pem');
    const der = crypto.createPublicKey(privateKey(args[0])).export({ format: 'der', type: 'spki' });
    process.stdout.write(der.subarray(der.length - 32).toString('base64') + '\n');
    break;
  }
  case 'describe': {
    if (args.length !== 1) fail('usage: describe ARCHIVE');
    const bytes = fs.readFileSync(args[0]);
    const sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
    process.stdout.write(JSON.stringify({ length: bytes.length, sha256 }) + '\n');
    break;
  }
  case 'sign': {
    if (args.length !== 2) fail('usage: sign KEY.pem PAYLOAD.json');
    const key = privateKey(args[0]);
    const text = fs.readFileSync(args[1], 'utf8');
    checkPayload(text);
    const signature = crypto.sign(null, Buffer.from(LABEL + text, 'utf8'), key).toString('base64');
    process.stdout.write(JSON.stringify({ signed: text, signature }) + '\n');
    break;
  }
  default:
    fail('commands: new-key, public-key, describe, sign');
}
