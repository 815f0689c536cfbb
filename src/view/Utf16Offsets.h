// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere {

// Converts between the positions other parts exchange with the source editor (UTF-16 code
// units) and the character (code point) offsets of GTK's text buffer, over valid UTF-8 text.
struct Utf16Offsets final {
    Utf16Offsets() = delete;

    // Length of the text in UTF-16 code units.
    [[nodiscard]] static std::size_t length(std::string_view text);
    // Number of characters (code points) in the text.
    [[nodiscard]] static std::size_t characterCount(std::string_view text);
    // True when no character needs two UTF-16 units; then both offsets are the same.
    [[nodiscard]] static bool isSingleUnit(std::string_view text);

    // The character offset at a UTF-16 offset. An offset inside a surrogate pair falls back to
    // the start of its character; one past the end gives the character count.
    [[nodiscard]] static std::size_t characterOffset(std::string_view text, std::size_t utf16Offset);
    // The UTF-16 offset of a character offset, clamped to the end of the text.
    [[nodiscard]] static std::size_t utf16Offset(std::string_view text, std::size_t characterOffset);
    // The byte index at a UTF-16 offset; none for a negative offset, one past the end, or one
    // inside a surrogate pair. The end of the text is a valid offset.
    [[nodiscard]] static std::optional<std::size_t> byteIndex(std::string_view text, std::int64_t utf16Offset);
};

}  // namespace quillmere
