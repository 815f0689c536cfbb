// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// Finds the byte offset of a character (code point) offset in UTF-8 text without scanning it
// from the start: checkpoints every few kilobytes, moved along with each edit. The checkpoints
// are laid only as far as queries have reached, so a long text costs nothing until it is used.
// Callers report every edit of the text, in order.
class TextOffsetIndex final {
public:
    void rebuild(std::string_view text);
    // The byte offset of `characters` in `text` (the text the index follows); clamped to its end.
    [[nodiscard]] std::size_t byteOffset(std::string_view text, std::size_t characters);
    // The character offset of byte offset `bytes` (on a character boundary) in `text`.
    [[nodiscard]] std::size_t characterOffset(std::string_view text, std::size_t bytes);

    // `characters` characters of `bytes` bytes were inserted at character offset `at`.
    void inserted(std::string_view text, std::size_t at, std::size_t characters, std::size_t bytes);
    // `characters` characters of `bytes` bytes were removed from character offset `at`.
    void removed(std::string_view text, std::size_t at, std::size_t characters, std::size_t bytes);

private:
    struct Point {
        std::size_t characters = 0;
        std::size_t bytes = 0;
    };

    // Lays checkpoints on from the scanned end until `reached` says the query is covered.
    template <typename Reached>
    void extend(std::string_view text, Reached reached);

    static constexpr std::size_t kSpacing = 4096;
    // A gap this wide (from typing in one place) makes the next query rebuild the index.
    static constexpr std::size_t kWidestGap = 64 * 1024;

    // Always starts with {0, 0}; ascending in both fields; none beyond scanned_.
    std::vector<Point> points_{{0, 0}};
    // How far the text has been scanned: a character boundary, known in both units.
    Point scanned_;
    bool stale_ = false;
};

}  // namespace quillmere
