// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {

// Sets or clears the marker of a Markdown task check box ("[ ]", "[x]", "[X]").
struct TaskToggle final {
    // `offset` counts UTF-16 code units of `source` (characters outside the basic plane count two)
    // and names the marker character between "[" and "]". Returns the edit that sets that marker to
    // "x" when `checked`, else to a space; nothing when the offset does not name a marker.
    [[nodiscard]] static std::optional<TextChange> toggle(const std::string& source, std::int64_t offset, bool checked);

    // The byte index in UTF-8 `text` where the UTF-16 unit `offset` begins; nothing when the offset
    // is past the end or falls between the two halves of a surrogate pair.
    [[nodiscard]] static std::optional<std::size_t> byteIndexOfUtf16Offset(const std::string& text,
                                                                           std::int64_t offset);
};

}  // namespace quillmere
