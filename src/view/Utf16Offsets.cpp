// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/Utf16Offsets.h"

namespace quillmere {

namespace {

// Masking the top two bits finds continuation bytes; only lead bytes and ASCII bytes start a
// character, so each character is counted once.
constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
// Lead bytes of four-byte sequences: characters outside the Basic Multilingual Plane.
constexpr bool startsSurrogatePair(unsigned char byte) { return byte >= 0xF0; }

}  // namespace

// Each lead byte adds one UTF-16 unit, or two when it starts a four-byte sequence; for "a😀" (one
// byte, then four bytes) the length is 1 + 2 = 3.
std::size_t Utf16Offsets::length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isContinuation(byte)) units += startsSurrogatePair(byte) ? 2 : 1;
    }
    return units;
}

std::size_t Utf16Offsets::characterCount(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) characters += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return characters;
}

// Only four-byte sequences need surrogate pairs, so the text passes when no byte is 0xF0 or above.
bool Utf16Offsets::isSingleUnit(std::string_view text) {
    for (const char c : text) {
        if (startsSurrogatePair(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::size_t Utf16Offsets::characterOffset(std::string_view text, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isContinuation(byte)) continue;
        const std::size_t width = startsSurrogatePair(byte) ? 2 : 1;
        // A character that would carry the count past the offset stops the scan; in "a😀", offset 2
        // falls inside the emoji and gives character 1, its start.
        if (units + width > utf16Offset) break;
        units += width;
        ++characters;
    }
    return characters;
}

std::size_t Utf16Offsets::utf16Offset(std::string_view text, std::size_t characterOffset) {
    std::size_t units = 0;
    std::size_t characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isContinuation(byte)) continue;
        // Stops at the wanted character; when it lies past the end, the loop runs out and the full
        // length is returned, which is the clamp.
        if (characters == characterOffset) break;
        units += startsSurrogatePair(byte) ? 2 : 1;
        ++characters;
    }
    return units;
}

std::optional<std::size_t> Utf16Offsets::byteIndex(std::string_view text, std::int64_t utf16Offset) {
    if (utf16Offset < 0) return std::nullopt;
    std::int64_t units = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (isContinuation(byte)) continue;
        // An offset that matches the units counted so far lands on this character's first byte; in
        // "a😀", offset 1 gives byte index 1.
        if (units == utf16Offset) return index;
        // The count jumped over the offset, so the offset falls between the two halves of a
        // surrogate pair; in "a😀", offset 2 is rejected here.
        if (units > utf16Offset) return std::nullopt;
        units += startsSurrogatePair(byte) ? 2 : 1;
    }
    // The end of the text is a valid position: in "a😀", offset 3 gives byte index 5, the text's
    // size, while offset 4 gives nothing.
    if (units == utf16Offset) return text.size();
    return std::nullopt;
}

}  // namespace quillmere
