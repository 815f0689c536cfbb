/*
 * Byte-level and Unicode-aware comparisons of document text, plus the check that decides which
 * bytes may be loaded, built on GLib's UTF-8 routines. canonicallyEqual uses commonPrefix to jump
 * over shared bytes and over runs of identical lines. It NFD-normalizes only the line pairs that
 * differ and compares the results, so the cost stays near a plain byte comparison when little has
 * changed.
 */
#include "app/MarkdownDocument.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillmere::text {

namespace {

// Deleter that releases GLib-allocated normalized strings with g_free when the owning unique_ptr
// is destroyed.
struct Freer {
    void operator()(gchar* p) const { g_free(p); }
};

// GLib returns null for input that is not valid UTF-8; the caller treats a null result as unequal.
std::unique_ptr<gchar, Freer> normalized(std::string_view s) {
    return std::unique_ptr<gchar, Freer>(
        g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD));
}

}  // namespace

std::size_t commonPrefix(std::string_view a, std::string_view b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    // Compares whole 4096-byte blocks with memcmp, then finishes byte by byte from the first block
    // that differs. For sizes 10000 and 9000 with a difference at byte 5000, the block at 0
    // matches, the block at 4096 fails, and the byte loop stops at 5000.
    constexpr std::size_t kBlock = 4096;
    std::size_t at = 0;
    while (at + kBlock <= shorter && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
    while (at < shorter && a[at] == b[at]) ++at;
    return at;
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return true;

    // Normalization never reaches across a newline, so the texts are equivalent exactly when they
    // have the same lines and each pair of lines is: only lines whose bytes differ are normalized.
    std::string_view restA(a);
    std::string_view restB(b);
    const std::size_t prefix = commonPrefix(restA, restB);
    // Backs up to the start of the line holding the first difference, so the loop below works on
    // whole lines. For "ab\ncx" and "ab\ncy" the prefix is 4, the newline is found at 2, and skip
    // is 3. With no newline before the difference, skip is 0.
    const auto lineStart = prefix == 0 ? std::string_view::npos : restA.rfind('\n', prefix - 1);
    const std::size_t skip = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    restA.remove_prefix(skip);
    restB.remove_prefix(skip);
    for (;;) {
        const auto endA = restA.find('\n');
        const auto endB = restB.find('\n');
        // One text has a further line while the other ends here, so the line counts differ and the
        // texts cannot be equivalent.
        if ((endA == std::string_view::npos) != (endB == std::string_view::npos)) return false;
        const auto lineA = restA.substr(0, endA);
        const auto lineB = restB.substr(0, endB);
        if (lineA != lineB) {
            auto na = normalized(lineA);
            auto nb = normalized(lineB);
            if (!na || !nb || std::strcmp(na.get(), nb.get()) != 0) return false;
        }
        if (endA == std::string_view::npos) return true;
        restA.remove_prefix(endA + 1);
        restB.remove_prefix(endB + 1);
        // Runs of identical lines are skipped in one comparison.
        const std::size_t same = commonPrefix(restA, restB);
        // Moves to the start of the line where the next difference lies. If the common part holds
        // no newline, nothing is skipped and the loop compares the current line.
        const auto back = same == 0 ? std::string_view::npos : restA.rfind('\n', same - 1);
        if (back != std::string_view::npos) {
            restA.remove_prefix(back + 1);
            restB.remove_prefix(back + 1);
        }
    }
}

bool isDocumentText(const std::string& bytes) {
    const gchar* end = nullptr;
    if (!g_utf8_validate_len(bytes.data(), bytes.size(), &end)) return false;
    return std::memchr(bytes.data(), '\0', bytes.size()) == nullptr;
}

}  // namespace quillmere::text
