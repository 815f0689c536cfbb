// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/TabGroup.h"

#include <algorithm>

namespace quillmere {

bool TabGroup::contains(WindowId window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void TabGroup::join(WindowId window) {
    // `closed_` is never cleared here, so a window once seen closing can never join again.
    if (preparing_ || hasClosed(window)) return;
    const bool member = contains(window);
    // The limit only stops new members: a member passes even in a full group, and still gets
    // `prepareForTab` and a refresh.
    if (!member && isFull()) {
        host_.beep();
        return;
    }
    host_.prepareForTab(window);
    if (member) {
        refresh();
        return;
    }
    windows_.push_back(window);
    activate(window);
}

void TabGroup::activate(WindowId window) {
    // `activating_` stops re-entry: the host calls below can make a window key, and
    // `windowDidBecomeKey` would otherwise activate again.
    if (activating_ || hasClosed(window) || !contains(window)) return;
    activating_ = true;
    // A settings window in front stays in front and key.
    const bool belowKey = host_.nonDocumentWindowIsKey();
    // A new selection moves into the current one's toplevel; the very first selection instead gets
    // a toplevel of its own. Reselecting the selected window does neither.
    if (selected_ && *selected_ != window) {
        host_.takeFrame(window, *selected_);
    } else if (!selected_) {
        host_.leaveSharedFrame(window);
    }
    selected_ = window;
    host_.groupDidActivate();
    if (belowKey) {
        host_.orderBelowKey(window);
    } else {
        host_.makeKeyAndOrderFront(window);
    }
    orderOutAllBut(window);
    refresh();
    activating_ = false;
}

void TabGroup::leave(WindowId window) { remove(window, false); }

void TabGroup::select(WindowId window) {
    if (contains(window)) activate(window);
}

std::vector<TabGroup::WindowId> TabGroup::releaseAll() {
    // A moved-from vector is valid but unspecified, hence the clear.
    auto released = std::move(windows_);
    windows_.clear();
    selected_.reset();
    refresh();
    return released;
}

void TabGroup::selectRelative(int offset) {
    if (windows_.size() < 2 || !selected_) return;
    const auto found = std::find(windows_.begin(), windows_.end(), *selected_);
    if (found == windows_.end()) return;
    const auto count = static_cast<long long>(windows_.size());
    const auto index = static_cast<long long>(found - windows_.begin());
    // `offset % count` stays within ±(count - 1), so adding `count` keeps the sum non-negative.
    // Example: 3 tabs, index 0, offset -4: -4 % 3 = -1, (0 - 1 + 3) % 3 = 2, the last tab.
    auto target = (index + offset % count + count) % count;
    activate(windows_[static_cast<std::size_t>(target)]);
}

void TabGroup::windowWillClose(WindowId window) {
    // Recorded before the removal, so any join or activate reached through host calls during it
    // refuses the window.
    closed_.insert(window);
    remove(window, true);
}

void TabGroup::remove(WindowId window, bool closing) {
    const auto found = std::find(windows_.begin(), windows_.end(), window);
    if (found == windows_.end()) return;
    const auto index = static_cast<std::size_t>(found - windows_.begin());
    windows_.erase(found);
    if (selected_ == window) {
        if (windows_.empty()) {
            selected_.reset();
        } else {
            // The tab to the right of the one that went, or the new last tab.
            const auto next = windows_[std::min(index, windows_.size() - 1)];
            // Unlike `activate`, a close always makes the neighbour key and front, even while a
            // settings window is key, and takes the frame from the closing window.
            if (closing) {
                selected_ = next;
                // Hides the others itself rather than on the key change it causes.
                activating_ = true;
                host_.takeFrame(next, window);
                host_.makeKeyAndOrderFront(next);
                host_.groupDidActivate();
                orderOutAllBut(next);
                activating_ = false;
            } else {
                // Still the selection, so the neighbour takes the leaving window's toplevel.
                activate(next);
            }
        }
    }
    refresh();
    // After the refresh, so the owner already sees the empty tab list.
    if (windows_.empty()) host_.groupDidBecomeEmpty();
}

void TabGroup::windowDidBecomeKey(WindowId window) {
    // Key changes that the group's own activation caused are ignored through `activating_`.
    if (preparing_ || activating_ || !contains(window)) return;
    host_.groupDidActivate();
    if (selected_ == window) {
        orderOutAllBut(window);
    } else {
        // A hidden tab that became key by other means becomes the selected tab.
        activate(window);
    }
}

void TabGroup::orderOutAllBut(WindowId window) {
    // Copied: ordering out may reach observers that change the list.
    const auto members = windows_;
    for (auto member : members) {
        if (member != window) host_.orderOut(member);
    }
}

void TabGroup::refresh() {
    std::vector<Item> items;
    items.reserve(windows_.size());
    for (auto id : windows_) {
        auto info = host_.describe(id);
        // A window that is gone is no tab.
        if (!info) continue;
        items.push_back(Item{id, info->window, resolveTabTitle(info->title, info->representedFile), selected_ == id,
                             info->isEdited, info->representedFile});
    }
    // Items compare every field, window pointer included, so the host hears only of real changes.
    if (items == items_) return;
    items_ = std::move(items);
    host_.itemsDidChange();
}

std::string TabGroup::resolveTabTitle(const std::string& title,
                                      const std::optional<std::filesystem::path>& representedFile) {
    if (representedFile) {
        auto name = representedFile->filename().string();
        // A path ending in a separator has an empty file name, so the title is used instead.
        if (!name.empty()) return name;
    }
    if (!title.empty() && title != "Untitled") return title;
    return "New Tab";
}

}  // namespace quillmere
