// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/MarkdownDocument.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillmere::text {

namespace {

// Byte-level text tools for the document model. They find the span two texts differ in, with its
// ends on UTF-8 boundaries, apply such a change, compare texts under canonical equivalence, check
// bytes for NUL-free UTF-8, and keep an order-sensitive hash in step with edits. The equality test
// and the hash both work line by line and normalise to NFD only where they must. The hash is a
// wrapping sum of per-line terms, each pairing a line's hash with the previous line's, so an edit
// subtracts the old terms of the lines it touches and adds their new ones.
struct Freer {
    void operator()(gchar* p) const { g_free(p); }
};

// The NFD form is owned by a unique_ptr that frees it with g_free. It is null when GLib cannot
// normalise the input, and callers then treat the line as unequal or hash its raw bytes.
std::unique_ptr<gchar, Freer> normalized(std::string_view s) {
    return std::unique_ptr<gchar, Freer>(g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD));
}

}  // namespace

// Compares whole 4096-byte blocks with memcmp while they match, then finishes byte by byte. With
// 5000 equal bytes, one block passes and the byte loop covers the other 904.
std::size_t commonPrefix(std::string_view a, std::string_view b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    constexpr std::size_t kBlock = 4096;
    std::size_t at = 0;
    while (at + kBlock <= shorter && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
    while (at < shorter && a[at] == b[at]) ++at;
    return at;
}

// Takes the common prefix, then the common suffix of what the prefix leaves, and backs each off so
// neither ends inside a multi-byte character. For before "abc" and after "axc": prefix 1, suffix
// 1, so offset 1, removed 1, inserted "x".
TextChange changedSpan(std::string_view before, std::string_view after) {
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = commonPrefix(before, after);
    // A byte of the form 10xxxxxx continues a character, so the prefix shrinks until the next byte
    // of both texts starts one.
    while (prefix > 0 && ((prefix < before.size() && isContinuation(before[prefix])) ||
                          (prefix < after.size() && isContinuation(after[prefix])))) {
        --prefix;
    }
    std::size_t suffix = 0;
    // Capping the suffix at shorter - prefix keeps it from overlapping the prefix in either text;
    // prefix never exceeds shorter, so the subtraction cannot wrap.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    // The suffix's first byte in each text must start a character, else the suffix shrinks.
    while (suffix > 0 &&
           (isContinuation(before[before.size() - suffix]) || isContinuation(after[after.size() - suffix]))) {
        --suffix;
    }
    return TextChange{prefix, before.size() - prefix - suffix,
                      std::string(after.substr(prefix, after.size() - prefix - suffix))};
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
    // Identical bytes need no normalisation.
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return true;

    // Normalization never reaches across a newline, so the texts are equivalent exactly when they
    // have the same lines and each pair of lines is: only lines whose bytes differ are normalized.
    std::string_view restA(a);
    std::string_view restB(b);
    const std::size_t prefix = commonPrefix(restA, restB);
    // Starts at the beginning of the line that holds the first differing byte, so that whole line
    // is normalised together; a prefix of 0 starts at the text's start.
    const auto lineStart = prefix == 0 ? std::string_view::npos : restA.rfind('\n', prefix - 1);
    const std::size_t skip = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    restA.remove_prefix(skip);
    restB.remove_prefix(skip);
    for (;;) {
        const auto endA = restA.find('\n');
        const auto endB = restB.find('\n');
        // One text has a further line where the other ends, so the line counts differ.
        if ((endA == std::string_view::npos) != (endB == std::string_view::npos)) return false;
        const auto lineA = restA.substr(0, endA);
        const auto lineB = restB.substr(0, endB);
        if (lineA != lineB) {
            auto na = normalized(lineA);
            auto nb = normalized(lineB);
            // A line GLib fails to normalise makes the texts count as unequal.
            if (!na || !nb || std::strcmp(na.get(), nb.get()) != 0) return false;
        }
        // The earlier check guarantees both texts end on this line together.
        if (endA == std::string_view::npos) return true;
        restA.remove_prefix(endA + 1);
        restB.remove_prefix(endB + 1);
        // Runs of identical lines are skipped in one comparison.
        const std::size_t same = commonPrefix(restA, restB);
        // Skips to the start of the line holding the next difference; when that difference lies in
        // the current line, back is npos and nothing is skipped.
        const auto back = same == 0 ? std::string_view::npos : restA.rfind('\n', same - 1);
        if (back != std::string_view::npos) {
            restA.remove_prefix(back + 1);
            restB.remove_prefix(back + 1);
        }
    }
}

// Clamps the offset and the length to the text, so a change past the end appends and an overlong
// removal stops at the end.
void apply(std::string& text, const TextChange& change) {
    const std::size_t offset = std::min(change.offset, text.size());
    text.replace(offset, std::min(change.removed, text.size() - offset), change.inserted);
}

namespace {

constexpr std::uint64_t kFirstLine = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// The length goes into the seed because the last partial word is zero-padded: without it, "a" and
// "a\0" would hash alike.
std::uint64_t bytesHash(std::string_view bytes) {
    // FNV-1a, eight bytes at a time through the mixer.
    std::uint64_t hash = 0xCBF29CE484222325ull ^ bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = mix(hash ^ word);
    }
    std::uint64_t tail = 0;
    // Copies the 0 to 7 remaining bytes into a zeroed word.
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    return mix(hash ^ tail ^ 0xFF);
}

bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII is its own decomposed form, so it skips normalisation; a line GLib cannot normalise is
// hashed by its raw bytes.
std::uint64_t lineHash(std::string_view line) {
    if (isAscii(line)) return bytesHash(line);
    const auto decomposed = normalized(line);
    return decomposed ? bytesHash(decomposed.get()) : bytesHash(line);
}

// Pairing each line with the one before it makes the sum depend on line order, not only on which
// lines occur.
std::uint64_t pair(std::uint64_t previous, std::uint64_t line) { return mix(previous * 31 + mix(line)); }

}  // namespace

CanonicalHash::CanonicalHash(std::string_view text) { add(text, kFirstLine, 1); }

// Walks every line, including an empty one after a final newline: "a\n" gives two terms and "a"
// one.
void CanonicalHash::add(std::string_view lines, std::uint64_t previous, int sign, std::uint64_t* last) {
    for (;;) {
        const auto end = lines.find('\n');
        const std::uint64_t hash = lineHash(lines.substr(0, end));
        const std::uint64_t term = pair(previous, hash);
        // Unsigned sums wrap modulo 2^64, so adding and then subtracting the same term restores
        // the value exactly.
        sum_ = sign > 0 ? sum_ + term : sum_ - term;
        previous = hash;
        if (end == std::string_view::npos) break;
        lines.remove_prefix(end + 1);
    }
    // Hands back the last line's hash so the caller can re-pair the line that follows the span.
    if (last) *last = previous;
}

// Removes the terms of the touched lines and the term pairing the line after them with the last
// touched line, then adds the same terms for the edited lines. The line before the span only feeds
// in as previous, so its own term stays.
void CanonicalHash::apply(std::string_view before, const TextChange& change) {
    const std::size_t offset = std::min(change.offset, before.size());
    const std::size_t removedEnd = offset + std::min(change.removed, before.size() - offset);
    // The whole lines the change touches, and the lines either side of them.
    const std::size_t newline = offset == 0 ? std::string_view::npos : before.rfind('\n', offset - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::size_t endLine = before.find('\n', removedEnd);
    const std::size_t end = endLine == std::string_view::npos ? before.size() : endLine;
    std::uint64_t previous = kFirstLine;
    if (start > 0) {
        // previous is the hash of the line that ends at start - 1; when start is 1 that line is
        // empty and begins at 0.
        const std::size_t lineBefore = start < 2 ? std::string_view::npos : before.rfind('\n', start - 2);
        const std::size_t from = lineBefore == std::string_view::npos ? 0 : lineBefore + 1;
        previous = lineHash(before.substr(from, start - 1 - from));
    }
    std::string_view next;
    // The line after the span has a term that pairs it with the span's last line, so that term
    // changes with the edit.
    const bool hasNext = endLine != std::string_view::npos;
    if (hasNext) {
        const std::size_t nextEnd = before.find('\n', end + 1);
        next = before.substr(end + 1, nextEnd == std::string_view::npos ? std::string_view::npos : nextEnd - end - 1);
    }
    const std::uint64_t nextHash = hasNext ? lineHash(next) : 0;

    std::uint64_t lastOld = 0;
    add(before.substr(start, end - start), previous, -1, &lastOld);
    if (hasNext) sum_ -= pair(lastOld, nextHash);

    std::string lines;
    // The touched lines as edited: their untouched head, the insertion, then their untouched tail.
    lines.reserve(end - start - (removedEnd - offset) + change.inserted.size());
    lines.append(before.substr(start, offset - start));
    lines.append(change.inserted);
    lines.append(before.substr(removedEnd, end - removedEnd));
    std::uint64_t lastNew = 0;
    // The new terms start from the same previous line, which the edit leaves as it was.
    add(lines, previous, 1, &lastNew);
    if (hasNext) sum_ += pair(lastNew, nextHash);
}

bool isDocumentText(const std::string& bytes) {
    const gchar* end = nullptr;
    if (!g_utf8_validate_len(bytes.data(), bytes.size(), &end)) return false;
    return std::memchr(bytes.data(), '\0', bytes.size()) == nullptr;
}

}  // namespace quillmere::text
