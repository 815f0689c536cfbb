// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/TaskToggle.h"

#include "view/Utf16Offsets.h"

namespace quillmere {

std::optional<std::size_t> TaskToggle::byteIndexOfUtf16Offset(const std::string& text, std::int64_t offset) {
    return Utf16Offsets::byteIndex(text, offset);
}

std::optional<TextChange> TaskToggle::toggle(const std::string& source, std::int64_t offset, bool checked) {
    if (offset < 1) return std::nullopt;
    const std::optional<std::size_t> open = byteIndexOfUtf16Offset(source, offset - 1);
    // "[", the marker and "]" are ASCII, so each is one byte and one UTF-16 unit.
    if (!open || *open + 2 >= source.size()) return std::nullopt;
    const char marker = source[*open + 1];
    if (source[*open] != '[' || source[*open + 2] != ']') return std::nullopt;
    if (marker != ' ' && marker != 'x' && marker != 'X') return std::nullopt;

    return TextChange{*open + 1, 1, checked ? "x" : " "};
}

}  // namespace quillmere
