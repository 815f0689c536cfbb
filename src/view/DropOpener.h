// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Opens what was dropped on an empty window, one drop at a time: items in the order dropped,
// each finished before the next; only the first distinct file is offered to the window's own
// empty tab, every further one opens as a document. An item that names no file shows the
// invalid-file-name error and the rest still open.
class DropOpener final : public std::enable_shared_from_this<DropOpener> {
public:
    // What a dragged item holds: a URI from a file list, or a plain string.
    struct Item final {
        enum class Kind { uri, string } kind = Kind::uri;
        std::string text;
    };
    using DocumentCompletion = std::function<void(std::optional<platform::Error> error)>;
    struct Actions final {
        // True when the window's empty tab took the file. Absent: the window is not known.
        std::function<bool(const std::filesystem::path& url)> openInEmptyTab;
        // Opens the file as a document and answers once.
        std::function<void(const std::filesystem::path& url, DocumentCompletion done)> openDocument;
        std::function<void(const platform::Error& error)> presentError;
    };

    [[nodiscard]] static std::shared_ptr<DropOpener> create();

    // Whether an item may name a file: a file URI, or a string (read in full when opened).
    [[nodiscard]] static bool offersFile(const Item& item);
    // The file an item names: a string starting with "/" is a path, anything else must be a
    // file URI.
    [[nodiscard]] static std::optional<std::filesystem::path> fileURL(const Item& item);
    // Items of a dropped string, one per line; blank lines and "#" comments of URI lists left out.
    [[nodiscard]] static std::vector<Item> itemsOfString(const std::string& text);

    // Starts opening the items that offer a file; false (refused) when none does or a drop is
    // still opening.
    bool drop(std::vector<Item> items, Actions actions);
    [[nodiscard]] bool isOpeningDrop() const { return isOpeningDrop_; }

    // Told when isOpeningDrop changes.
    std::function<void(bool opening)> onOpeningChanged;

private:
    DropOpener() = default;
    void next();
    void finish();

    bool isOpeningDrop_ = false;
    std::vector<Item> items_;
    std::size_t index_ = 0;
    Actions actions_;
    std::vector<std::string> seen_;
    bool emptyTab_ = false;
};

}  // namespace quillmere
