// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quillmere::updatekit {

// Compares two version strings as people read them: runs of digits by their value ("9" before
// "10"), everything else character by character. Negative, zero or positive.
[[nodiscard]] int compareVersions(std::string_view a, std::string_view b);

}  // namespace quillmere::updatekit
