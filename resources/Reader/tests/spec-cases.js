// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the spec examples, the expected differences and the comparison's
// source as JSON, for the C++ test that runs the examples through the real
// page (tests/view/ReaderRenderingTest.cpp).
import { loadAllExamples, normalizeHtml, EXPECTED_DIFFERENCES } from './conformance.js';

const suites = await loadAllExamples();
process.stdout.write(JSON.stringify({ suites, differences: EXPECTED_DIFFERENCES, normalize: normalizeHtml.toString() }));
