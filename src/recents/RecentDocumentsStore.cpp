// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RecentDocumentsStore.h"

#include "platform/UserDefaults.h"
#include "settings/Settings.h"
#include "recents/RelativeDate.h"
#include "recents/SystemRecentDocuments.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace quillmere {

// Ties the store's keys to the Settings constants so both read the same stored values; the build
// fails if they drift apart.
static_assert(RecentDocumentsStore::kUserDefaultsKey == Settings::kRecentFilePaths);
static_assert(RecentDocumentsStore::kPreviewCacheKey == Settings::kRecentPreviewCache);

namespace {

using nlohmann::json;

// Heading and quote marks and list bullets at the start, emphasis marks, code marks, link
// brackets and link targets.
constexpr const char* kMarkupPattern = R"(^[#>\s\-\*\+]+|\*\*|\*|`|\[|\]\([^\)]*\))";

// LF, VT, FF and CR, plus NEL and the Unicode line and paragraph separators.
bool isNewline(gunichar c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
// Tab and space-separator characters only, without newlines; this is all that is trimmed from a
// line after markup removal.
bool isWhitespace(gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }
bool isWhitespaceOrNewline(gunichar c) { return isWhitespace(c) || isNewline(c) || g_unichar_isspace(c); }

template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate drop) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && drop(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (!previous || !drop(g_utf8_get_char(previous))) break;
        end = previous;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Splits after each newline code point, so "a\r\nb" gives "a", "" and "b"; the result always has
// at least one element, and a trailing newline adds an empty last line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    const char* start = text.data();
    const char* cursor = start;
    const char* const end = text.data() + text.size();
    while (cursor < end) {
        const char* next = g_utf8_next_char(cursor);
        if (isNewline(g_utf8_get_char(cursor))) {
            result.emplace_back(start, static_cast<std::size_t>(cursor - start));
            start = next;
        }
        cursor = next;
    }
    result.emplace_back(start, static_cast<std::size_t>(end - start));
    return result;
}

GRegex* markupExpression() {
    // Compiled on first use and kept for the life of the process.
    static GRegex* expression = g_regex_new(kMarkupPattern, G_REGEX_OPTIMIZE, GRegexMatchFlags(0), nullptr);
    return expression;
}

// Strict UTF-8 that may hold NUL characters, as a file's text may.
bool isValidUtf8(std::string_view bytes) {
    // g_utf8_validate with an explicit length rejects an embedded NUL, so each run between NULs is
    // checked on its own: "ab\0cd" checks "ab" then "cd"; a trailing NUL leaves nothing more to
    // check.
    while (!bytes.empty()) {
        const auto nul = bytes.find('\0');
        const auto part = bytes.substr(0, nul);
        if (!g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) return false;
        if (nul == std::string_view::npos) break;
        bytes.remove_prefix(nul + 1);
    }
    return true;
}

// The opening bytes of a regular file; nothing for anything else, so a FIFO or a device never
// blocks the main loop.
std::optional<std::string> openingBytes(const std::string& path, std::size_t limit) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; the file type is checked on the
    // open descriptor, not by path beforehand.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    // Reads until the limit or end of file, retrying after EINTR; any other read error gives
    // nothing rather than a partial prefix.
    while (filled < limit) {
        const auto count = ::read(descriptor, bytes.data() + filled, limit - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    // A file shorter than the limit leaves the trailing zero bytes unfilled; they are cut off
    // here.
    bytes.resize(filled);
    return bytes;
}

std::optional<double> modificationDate(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // Seconds plus nanoseconds as one double; a date that isValidDate rejects counts as unknown.
    const double date = static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    if (!isValidDate(date)) return std::nullopt;
    return date;
}

// An absolute path that names a file: a path ending in "/" (or "." or "..") names a folder.
bool isFilePath(const std::filesystem::path& url) {
    // "/a/b/" has an empty file name and "/a/." ends in a dot, so both read as folders; relative
    // paths are rejected as well.
    const auto name = url.filename();
    return url.is_absolute() && !name.empty() && name != "." && name != "..";
}

std::string resolvedPath(const std::filesystem::path& url) {
    const std::filesystem::path standardized = RecentDocumentsStore::standardizedPath(url);
    std::error_code error;
    // Resolves symbolic links in the part of the path that exists; on error it falls back to the
    // standardized form, and the result is standardized again to match the keys used elsewhere.
    auto resolved = std::filesystem::weakly_canonical(standardized, error);
    if (error || resolved.empty()) return standardized;
    return RecentDocumentsStore::standardizedPath(resolved);
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets the last part be taken; empty parts are skipped, so "/home/ann//x" gives "home",
    // "ann" and "x".
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The preview cache, or nothing when any entry is not an object.
json readCache(const platform::UserDefaults& defaults) {
    json cache = defaults.value(RecentDocumentsStore::kPreviewCacheKey);
    // One malformed entry discards the whole cache rather than trusting part of it.
    if (!cache.is_object()) return json::object();
    for (const auto& [key, entry] : cache.items()) {
        if (!entry.is_object()) return json::object();
    }
    return cache;
}

}  // namespace

RecentDocumentsStore::RecentDocumentsStore(platform::UserDefaults& defaults, std::unique_ptr<SystemList> systemList,
                                           std::filesystem::path homeFolder)
    : defaults_(defaults), systemList_(std::move(systemList)), home_(std::move(homeFolder)) {
    // Refreshes at once, so recentItems is filled as soon as the store exists.
    refresh();
}

RecentDocumentsStore::~RecentDocumentsStore() = default;

RecentDocumentsStore& RecentDocumentsStore::shared() {
    // A function-local static, built on the first call and initialized only once.
    static RecentDocumentsStore store(platform::UserDefaults::standard(), std::make_unique<SystemRecentDocuments>(),
                                      g_get_home_dir());
    return store;
}

std::string RecentDocumentsStore::standardizedPath(const std::filesystem::path& url) {
    // lexically_normal resolves "." and "..", merges repeated separators, and keeps a trailing
    // separator, which the loop strips: "/a/./b//" becomes "/a/b/" and then "/a/b"; the root "/"
    // stays.
    auto normal = url.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::vector<std::string> RecentDocumentsStore::storedPaths() const {
    // A list holding anything but strings reads as empty.
    const json stored = defaults_.value(kUserDefaultsKey);
    if (!stored.is_array()) return {};
    std::vector<std::string> paths;
    for (const auto& entry : stored) {
        if (!entry.is_string()) return {};
        paths.push_back(entry.get<std::string>());
    }
    return paths;
}

void RecentDocumentsStore::registerURL(const std::filesystem::path& url) {
    // Relative paths are ignored and are not marked as opened.
    if (!url.is_absolute()) return;
    const std::string path = resolvedPath(url);
    // The resolved path is the key that refresh later finds through standardizedPath, so only this
    // file is reread.
    explicitlyOpenedPaths_.insert(path);

    auto stored = storedPaths();
    // Opened again while it heads the list: nothing to redo.
    if (!stored.empty() && stored.front() == path && !recentItems_.empty() && recentItems_.front().id == path) return;
    // Removing the path before inserting it moves a duplicate to the top. The cap of kMaxItems
    // drops the oldest entries.
    std::erase(stored, path);
    stored.insert(stored.begin(), path);
    if (stored.size() > kMaxItems) stored.resize(kMaxItems);
    defaults_.set(kUserDefaultsKey, stored);
    // Resolved: the desktop's list keeps paths as given, and the merge would show a file noted
    // through a link twice.
    if (systemList_) systemList_->note(path);
    refresh();
}

void RecentDocumentsStore::remove(const std::filesystem::path& url) {
    auto stored = storedPaths();
    // Matches the standardized form of the url as given.
    std::erase(stored, standardizedPath(url));
    defaults_.set(kUserDefaultsKey, stored);
    // Else the desktop's list would bring it straight back.
    if (systemList_) systemList_->remove(url);
    refresh();
}

void RecentDocumentsStore::clear() {
    // The preview cache goes too, so no snippet outlives its entry.
    defaults_.remove(kPreviewCacheKey);
    defaults_.remove(kUserDefaultsKey);
    if (systemList_) systemList_->clear();
    refresh();
}

void RecentDocumentsStore::refresh() {
    std::vector<std::filesystem::path> merged;
    std::set<std::string> seen;
    const auto append = [&](const std::filesystem::path& url) {
        // Entries are deduplicated by standardized path and the first one wins, so the stored
        // list's order comes before the desktop's. The url is kept as given.
        if (isFilePath(url) && seen.insert(standardizedPath(url)).second) merged.push_back(url);
    };
    for (const auto& path : storedPaths()) append(path);
    if (systemList_) {
        for (const auto& url : systemList_->urls()) append(url);
    }
    // The cap applies after merging, so desktop entries fill only the places the stored list
    // leaves free.
    if (merged.size() > kMaxItems) merged.resize(kMaxItems);

    json cache = readCache(defaults_);
    std::vector<RecentFileItem> items;
    for (const auto& url : merged) {
        const std::string key = standardizedPath(url);
        const std::string path = url.string();
        const bool explicitlyOpened = explicitlyOpenedPaths_.contains(key);
        if (explicitlyOpened) {
            // Only files opened in this run are counted and checked; a missing one is dropped from
            // the items but stays in the stored list.
            ++fileAccesses_;
            std::error_code error;
            if (!std::filesystem::exists(path, error)) continue;
        }
        RecentFileItem item;
        item.id = key;
        item.url = url;
        item.fileName = url.filename().string();
        item.pathDisplay = pathDisplay(url, home_);

        // The cache is keyed by the url's string as given, not by the standardized id.
        if (auto entry = cache.find(path); entry != cache.end()) {
            if (auto snippet = entry->find("snippet"); snippet != entry->end() && snippet->is_string())
                item.previewSnippet = snippet->get<std::string>();
            if (auto modified = entry->find("modified");
                modified != entry->end() && modified->is_number() && isValidDate(modified->get<double>()))
                item.modifiedDate = modified->get<double>();
        }
        if (explicitlyOpened) {
            // Unreadable attributes keep the cached date.
            if (auto date = modificationDate(path)) item.modifiedDate = date;
            if (auto bytes = openingBytes(path, kSnippetBytes); bytes && isValidUtf8(*bytes))
                item.previewSnippet = snippetOf(*bytes);
            json entry = {{"snippet", item.previewSnippet}};
            if (item.modifiedDate) entry["modified"] = *item.modifiedDate;
            cache[path] = std::move(entry);
        }
        items.push_back(std::move(item));
    }

    // Only entries for shown items survive, so removed and overflowing files lose their previews.
    json pruned = json::object();
    for (const auto& item : items) {
        if (auto entry = cache.find(item.url.string()); entry != cache.end()) pruned[item.url.string()] = *entry;
    }
    defaults_.set(kPreviewCacheKey, pruned);
    recentItems_ = std::move(items);
    // Emitted after recentItems_ is replaced, so handlers see the new list.
    changed_.emit();
}

std::string RecentDocumentsStore::snippetOf(std::string_view text) {
    // The expression works on C strings: a NUL ends the text.
    text = text.substr(0, text.find('\0'));
    // Invalid UTF-8 gives no snippet at all.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return {};
    std::vector<std::string_view> kept;
    for (auto line : lines(text)) {
        line = trimmed(line, isWhitespaceOrNewline);
        // Skips blank lines, lines starting with "---" and code fences, and stops after two kept
        // lines.
        if (line.empty() || line.starts_with("---") || line.starts_with("```")) continue;
        kept.push_back(line);
        if (kept.size() == 2) break;
    }
    std::string joined;
    for (const auto line : kept) {
        const std::string copy(line);
        // For example "## **Plan** for [May](x.md)" loses the leading "## **", the closing "**",
        // the "[" and "](x.md)", leaving "Plan for May".
        char* cleaned = g_regex_replace_literal(markupExpression(), copy.c_str(), static_cast<gssize>(copy.size()), 0,
                                                "", GRegexMatchFlags(0), nullptr);
        // A failed replacement skips that line.
        if (!cleaned) continue;
        // Removing markup can leave tabs or spaces at the ends; lines left empty are dropped.
        const auto part = trimmed(cleaned, isWhitespace);
        if (!part.empty()) {
            if (!joined.empty()) joined += ' ';
            joined += part;
        }
        g_free(cleaned);
    }
    return joined;
}

std::string RecentDocumentsStore::pathDisplay(const std::filesystem::path& url, const std::filesystem::path& home) {
    const std::filesystem::path parent = url.parent_path();
    const std::string homePath = standardizedPath(home);
    const std::string parentPath = standardizedPath(parent);
    std::vector<std::string> parts;
    // With home "/home/ann", "/home/ann/a.md" shows "~", and "/home/ann/Documents/Notes/a.md"
    // shows "Documents › Notes".
    if (parentPath == homePath) return "~";
    // The added "/" keeps "/home/annex" from counting as inside "/home/ann".
    if (parentPath.starts_with(homePath + "/")) {
        parts = split(std::string_view(parentPath).substr(homePath.size()), '/');
    } else {
        // Outside home the folders are counted from the root: "/srv/x/a.md" shows "srv › x", and
        // "/a.md" gives no parts, so it shows "~".
        parts = split(parent.string(), '/');
    }
    if (parts.empty()) return "~";
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += " \u203A ";
        text += part;
    }
    return text;
}

}  // namespace quillmere
