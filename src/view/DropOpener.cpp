// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/DropOpener.h"

#include <glib.h>

#include <algorithm>

namespace quillmere {

// Opens the files named by dropped items one at a time: drop filters the items, resets the
// per-drop state and calls next, which turns each item into a path, skips repeats, offers the
// first distinct file to the empty tab and otherwise hands it to openDocument, then returns until
// that call answers. The completion re-enters next, so at most one document opens at a time, and
// finish clears the items and actions once the list runs out. create is the only way to build an
// opener, because the completion keeps it alive through shared_from_this.
std::shared_ptr<DropOpener> DropOpener::create() { return std::shared_ptr<DropOpener>(new DropOpener()); }

bool DropOpener::offersFile(const Item& item) {
    // Strings are always offered; whether one names a file is only known when fileURL reads it.
    if (item.kind == Item::Kind::string) return true;
    gchar* scheme = g_uri_parse_scheme(item.text.c_str());
    const bool file = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
    g_free(scheme);
    return file;
}

std::optional<std::filesystem::path> DropOpener::fileURL(const Item& item) {
    // A string not starting with "/" falls through to the URI parser and fails there unless it is
    // a file URI.
    if (item.kind == Item::Kind::string && item.text.starts_with('/')) return std::filesystem::path(item.text);
    gchar* path = g_filename_from_uri(item.text.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    std::filesystem::path result(path);
    g_free(path);
    return result;
}

std::vector<DropOpener::Item> DropOpener::itemsOfString(const std::string& text) {
    std::vector<Item> items;
    std::size_t start = 0;
    // Running while start <= size reads the text after the last newline; a trailing newline yields
    // an empty line that is dropped. Example: " a.md \r\n#x\n" gives one item, "a.md".
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') items.push_back({Item::Kind::string, line.substr(first)});
        start = end + 1;
    }
    return items;
}

bool DropOpener::drop(std::vector<Item> items, Actions actions) {
    std::erase_if(items, [](const Item& item) { return !offersFile(item); });
    // A refused drop leaves the running drop's state untouched.
    if (items.empty() || isOpeningDrop_) return false;
    isOpeningDrop_ = true;
    if (onOpeningChanged) onOpeningChanged(true);
    items_ = std::move(items);
    index_ = 0;
    seen_.clear();
    emptyTab_ = static_cast<bool>(actions.openInEmptyTab);
    actions_ = std::move(actions);
    next();
    return true;
}

void DropOpener::next() {
    while (index_ < items_.size()) {
        const Item item = items_[index_++];
        const auto url = fileURL(item);
        if (!url) {
            if (actions_.presentError)
                actions_.presentError(
                    platform::Error{platform::Error::kFileDomain, platform::Error::kFileReadInvalidFileName,
                                    "The file couldn\u2019t be opened because the file name is invalid."});
            continue;
        }
        // Standardized as a path, so the same file named twice opens once.
        auto standardized = url->lexically_normal().string();
        while (standardized.size() > 1 && standardized.back() == '/') standardized.pop_back();
        // Example: "/a/./b/" and "/a/b" both become "/a/b"; the root "/" keeps its slash.
        if (std::find(seen_.begin(), seen_.end(), standardized) != seen_.end()) continue;
        seen_.push_back(standardized);

        // emptyTab_ is cleared whether or not the tab took the file, so only the first distinct
        // file is ever offered.
        if (emptyTab_ && actions_.openInEmptyTab(*url)) {
            emptyTab_ = false;
            continue;
        }
        emptyTab_ = false;
        // Waits for the document before the next item.
        actions_.openDocument(*url, [self = shared_from_this()](std::optional<platform::Error> error) {
            if (error && self->actions_.presentError) self->actions_.presentError(*error);
            self->next();
        });
        return;
    }
    finish();
}

void DropOpener::finish() {
    items_.clear();
    // Resetting actions_ releases the caller's callbacks once the drop ends.
    actions_ = {};
    isOpeningDrop_ = false;
    if (onOpeningChanged) onOpeningChanged(false);
}

}  // namespace quillmere
