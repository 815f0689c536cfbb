// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/Version.h"

#include <cctype>

namespace quillmere::updatekit {

namespace {
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

// Walks both strings together. Digit runs are compared by value, with leading zeros removed, by
// length first and then lexically, so long runs cannot overflow. Other characters are compared as
// unsigned bytes. For example, "1.9" against "1.10" gives runs "9" and "10", lengths 1 and 2, so
// the result is -1. "1.01" equals "1.1".
int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            auto startA = i;
            auto startB = j;
            while (i < a.size() && isDigit(a[i])) ++i;
            while (j < b.size() && isDigit(b[j])) ++j;
            auto runA = a.substr(startA, i - startA);
            auto runB = b.substr(startB, j - startB);
            // Leading zeros carry no value.
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (auto order = runA.compare(runB); order != 0) return order < 0 ? -1 : 1;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the longer one is greater. For example, "1.0"
    // against "1.0.1" gives -1, and "1.0" against "1" gives 1.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace quillmere::updatekit
