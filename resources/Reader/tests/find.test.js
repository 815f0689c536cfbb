// SPDX-License-Identifier: GPL-3.0-or-later
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countMatches } from '../src/find.js';

test('the count follows the rule find steps by', () => {
  const cases = [
    ['café cafe CAFÉ cafè Cafë', 'cafe', 5],
    ['café cafe', 'CAFÉ', 2],
    ['cafe\u0301 and café', 'cafe', 2],
    ['ﬁnd the ﬁle', 'fi', 2],
    ['Straße, STRASSE', 'strasse', 2],
    ['aaaa', 'aa', 2],
    ['İstanbul istanbul', 'istanbul', 2],
    ['no match here', 'cafe', 0],
    ['anything', '', 0],
    ['שָׁלוֹם שלום', 'שלום', 2],
  ];
  for (const [text, query, count] of cases) assert.equal(countMatches(text, query), count, `${query} in ${text}`);
});
