#include "app/MarkdownDocument.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillmere::text {

namespace {

struct Freer {
    void operator()(gchar* p) const { g_free(p); }
};

std::unique_ptr<gchar, Freer> normalized(std::string_view s) {
    return std::unique_ptr<gchar, Freer>(
        g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), G_NORMALIZE_NFD));
}

}  // namespace

bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return true;

    // Common prefix and suffix, widened to whole lines: normalization never reaches across a newline.
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(a.size(), b.size());
    while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;

    const auto lineStart = [](const std::string& s, std::size_t at) {
        const auto found = at == 0 ? std::string::npos : s.rfind('\n', at - 1);
        return found == std::string::npos ? std::size_t{0} : found + 1;
    };
    const auto lineEnd = [](const std::string& s, std::size_t at) {
        const auto found = s.find('\n', at);
        return found == std::string::npos ? s.size() : found;
    };
    const std::size_t start = lineStart(a, prefix);
    const std::size_t endA = lineEnd(a, a.size() - suffix);
    const std::size_t endB = lineEnd(b, b.size() - suffix);
    // The suffix is shared, so both ends keep the same distance from the end.
    if (a.size() - endA != b.size() - endB) return false;

    auto na = normalized(std::string_view(a).substr(start, endA - start));
    auto nb = normalized(std::string_view(b).substr(start, endB - start));
    if (!na || !nb) return false;
    return std::strcmp(na.get(), nb.get()) == 0;
}

bool isDocumentText(const std::string& bytes) {
    const gchar* end = nullptr;
    if (!g_utf8_validate_len(bytes.data(), bytes.size(), &end)) return false;
    return std::memchr(bytes.data(), '\0', bytes.size()) == nullptr;
}

}  // namespace quillmere::text
