// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

// The bookkeeping of one tab group: its member windows in tab order, the selected one, the
// windows it saw close, and the tab records. Windows are named by their ids; everything done to
// a real window goes through the Host, so the rules run (and are tested) without a display.
class TabGroup final {
public:
    using WindowId = std::uint64_t;

    // A group holds at most this many windows; a further join only beeps.
    static constexpr std::size_t kMaxWindows = 50;

    // One tab as the tab strip draws it. Equal when every field is.
    struct Item final {
        WindowId id = 0;
        platform::Window* window = nullptr;
        std::string title;
        bool isSelected = false;
        bool isEdited = false;
        std::optional<std::filesystem::path> fileURL;

        friend bool operator==(const Item&, const Item&) = default;
    };

    // What the host knows of a member window.
    struct WindowInfo final {
        platform::Window* window = nullptr;
        std::string title;
        // The document's edited state, or the window's own when it has no document.
        bool isEdited = false;
        std::optional<std::filesystem::path> representedFile;
    };

    // The window operations a group asks for, and what it tells its owner.
    class Host {
    public:
        virtual ~Host() = default;
        // Nothing for a window that no longer exists.
        [[nodiscard]] virtual std::optional<WindowInfo> describe(WindowId window) const = 0;
        // A window that is not a document window (settings) is key.
        [[nodiscard]] virtual bool nonDocumentWindowIsKey() const = 0;
        // Joining: no open/close animation, no cascading.
        virtual void prepareForTab(WindowId window) = 0;
        // Moves `window` into the toplevel that shows `from`, with its size.
        virtual void takeFrame(WindowId window, WindowId from) = 0;
        // Gives `window` a toplevel of its own when it shares one with windows of no concern here.
        virtual void leaveSharedFrame(WindowId window) = 0;
        virtual void makeKeyAndOrderFront(WindowId window) = 0;
        // Shows `window` just below the key non-document window, which stays key.
        virtual void orderBelowKey(WindowId window) = 0;
        virtual void orderOut(WindowId window) = 0;
        virtual void beep() = 0;
        // The group activated a window or saw a member become key.
        virtual void groupDidActivate() = 0;
        // The group's last window went away.
        virtual void groupDidBecomeEmpty() = 0;
        // `items()` changed.
        virtual void itemsDidChange() = 0;
    };

    explicit TabGroup(Host& host) : host_(host) {}
    TabGroup(const TabGroup&) = delete;
    TabGroup& operator=(const TabGroup&) = delete;

    [[nodiscard]] const std::vector<WindowId>& windows() const { return windows_; }
    [[nodiscard]] std::optional<WindowId> selectedWindow() const { return selected_; }
    [[nodiscard]] const std::vector<Item>& items() const { return items_; }
    [[nodiscard]] bool contains(WindowId window) const;
    [[nodiscard]] bool isFull() const { return windows_.size() >= kMaxWindows; }
    [[nodiscard]] bool hasClosed(WindowId window) const { return closed_.contains(window); }
    [[nodiscard]] bool isActivating() const { return activating_; }
    [[nodiscard]] bool isPreparingDocument() const { return preparing_; }
    // While the group makes a document window, joins and key changes are ignored.
    void setPreparingDocument(bool preparing) { preparing_ = preparing; }

    // Appends the window as the last tab and activates it; refreshes when already a member.
    // Ignored while preparing or for a closed window; beeps at the window limit.
    void join(WindowId window);
    // Selects a member: it takes the selected member's toplevel and is shown, the others hidden.
    // A window that is not a member is never selected.
    void activate(WindowId window);
    // Drops a member without closing it, because it moves to another group; the selection
    // moves on as if it had closed.
    void leave(WindowId window);
    void select(WindowId window);
    // Gives up every member (window mode): no windows, no selection, an empty tab list. The
    // members are returned in tab order and left as they are.
    [[nodiscard]] std::vector<WindowId> releaseAll();
    // Activates the member `offset` places from the selected one, wrapping both ways.
    void selectRelative(int offset);

    // A window (of any group) is about to close.
    void windowWillClose(WindowId window);
    // A window (of any group) became key.
    void windowDidBecomeKey(WindowId window);

    // Rebuilds the tab records; publishes them only when they differ.
    void refresh();

    // The file name of the represented file; else the title, unless it is empty or exactly
    // "Untitled"; else "New Tab".
    [[nodiscard]] static std::string resolveTabTitle(const std::string& title,
                                                     const std::optional<std::filesystem::path>& representedFile);

private:
    void remove(WindowId window, bool closing);
    void orderOutAllBut(WindowId window);

    Host& host_;
    std::vector<WindowId> windows_;
    std::optional<WindowId> selected_;
    std::unordered_set<WindowId> closed_;
    std::vector<Item> items_;
    bool preparing_ = false;
    bool activating_ = false;
};

}  // namespace quillmere
