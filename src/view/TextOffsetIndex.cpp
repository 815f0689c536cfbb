// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/TextOffsetIndex.h"

#include <algorithm>

namespace quillmere {

namespace {
// A UTF-8 continuation byte has the bit pattern 10xxxxxx, so masking the top two bits and
// comparing with 0x80 finds it; every other byte starts a character.
constexpr bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

// The text is not scanned here: the points shrink back to the single {0, 0} and the scanned end to
// the start, so the next query lays the points again lazily through extend().
void TextOffsetIndex::rebuild(std::string_view) {
    points_.assign(1, Point{});
    scanned_ = {};
    stale_ = false;
}

template <typename Reached>
void TextOffsetIndex::extend(std::string_view text, Reached reached) {
    // Scanning resumes at the scanned end, which is a character boundary known in both units, so
    // no earlier byte is read again.
    std::size_t byte = scanned_.bytes;
    std::size_t characters = scanned_.characters;
    // A new point is laid only once at least kSpacing bytes lie past the last one, which keeps the
    // points about 4096 bytes apart and always on a character's first byte.
    std::size_t nextPoint = points_.back().bytes + kSpacing;
    // `reached` is asked before each character is stepped over, so the scan stops exactly at the
    // queried character or byte, or at the end of the text.
    while (byte < text.size() && !reached(characters, byte)) {
        if (byte >= nextPoint) {
            points_.push_back({characters, byte});
            nextPoint = byte + kSpacing;
        }
        ++byte;
        while (byte < text.size() && isContinuation(text[byte])) ++byte;
        ++characters;
    }
    scanned_ = {characters, byte};
}

// A stale index is reset here, so the checkpoint search below starts again from {0, 0}.
std::size_t TextOffsetIndex::byteOffset(std::string_view text, std::size_t characters) {
    if (stale_) rebuild(text);
    if (characters > scanned_.characters)
        extend(text, [characters](std::size_t counted, std::size_t) { return counted >= characters; });
    // upper_bound finds the first point past the wanted character; the one before it is the
    // nearest point at or before it, and it always exists because the first point is {0, 0}.
    auto after = std::upper_bound(points_.begin(), points_.end(), characters,
                                  [](std::size_t wanted, const Point& point) { return wanted < point.characters; });
    const Point& from = *(after - 1);
    std::size_t byte = from.bytes;
    std::size_t counted = from.characters;
    // The walk counts first bytes from that point; for example, in "aéb" (bytes 61 C3 A9 62),
    // asking for character 2 passes 'a' and the two bytes of 'é', then stops on 'b' at byte 3.
    while (byte < text.size()) {
        if (!isContinuation(text[byte])) {
            if (counted == characters) break;
            ++counted;
        }
        ++byte;
    }
    // A character offset past the end leaves the loop at text.size(), which is the clamped result.
    return std::min(byte, text.size());
}

std::size_t TextOffsetIndex::characterOffset(std::string_view text, std::size_t bytes) {
    if (stale_) rebuild(text);
    // Clamping makes a byte offset past the end give the character count of the whole text.
    bytes = std::min(bytes, text.size());
    if (bytes > scanned_.bytes) extend(text, [bytes](std::size_t, std::size_t byte) { return byte >= bytes; });
    auto after = std::upper_bound(points_.begin(), points_.end(), bytes,
                                  [](std::size_t wanted, const Point& point) { return wanted < point.bytes; });
    const Point& from = *(after - 1);
    std::size_t counted = from.characters;
    // Counts the first bytes between the point and `bytes`; in "aéb", byte 3 gives 2 (for 'a' and
    // the lead byte of 'é').
    for (std::size_t byte = from.bytes; byte < bytes; ++byte) counted += isContinuation(text[byte]) ? 0 : 1;
    return counted;
}

void TextOffsetIndex::inserted(std::string_view, std::size_t at, std::size_t characters, std::size_t bytes) {
    // Text inserted at or beyond the scanned end only lengthens what is still to scan.
    if (at >= scanned_.characters) return;
    // Only points strictly after `at` move; a point exactly at `at` stays put, since the new text
    // begins after it.
    for (auto& point : points_) {
        if (point.characters > at) {
            point.characters += characters;
            point.bytes += bytes;
        }
    }
    scanned_.characters += characters;
    scanned_.bytes += bytes;
    // Mark for a rebuild when the insertion widened its gap too far.
    auto after = std::upper_bound(points_.begin(), points_.end(), at,
                                  [](std::size_t wanted, const Point& point) { return wanted < point.characters; });
    // The gap holding the insertion runs from the nearest point at or before `at` to the next
    // point, or to the scanned end when no point follows.
    const std::size_t gapEnd = after == points_.end() ? scanned_.bytes : after->bytes;
    if (gapEnd - (after - 1)->bytes > kWidestGap) stale_ = true;
}

void TextOffsetIndex::removed(std::string_view, std::size_t at, std::size_t characters, std::size_t bytes) {
    // A removal at or beyond the scanned end touches no point and leaves the scanned end where it
    // is.
    if (at >= scanned_.characters) return;
    const std::size_t end = at + characters;
    // Points strictly inside the removed span no longer name a place in the text; the point at
    // `at` itself is kept.
    std::erase_if(points_, [&](const Point& point) { return point.characters > at && point.characters < end; });
    for (auto& point : points_) {
        // A point exactly at `end` moves back to `at`, where it can land on the kept point at
        // `at`; the unique() call below drops that duplicate.
        if (point.characters >= end && point.characters > at) {
            point.characters -= characters;
            point.bytes -= bytes;
        }
    }
    // Two points may now share a place; keep the first.
    points_.erase(std::unique(points_.begin(), points_.end(),
                              [](const Point& a, const Point& b) { return a.characters == b.characters; }),
                  points_.end());
    // When the scanned end lay inside the span, every point past `at` was erased, so the last
    // point left is at or before `at` and is a valid place to resume scanning.
    if (scanned_.characters >= end) {
        scanned_.characters -= characters;
        scanned_.bytes -= bytes;
    } else {
        // The scanned end was inside the removed span: scanning resumes from the last point.
        scanned_ = points_.back();
    }
}

}  // namespace quillmere
