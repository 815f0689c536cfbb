// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DocumentController.h"
#include "platform/ScopedConnection.h"
#include "settings/Settings.h"
#include "tabs/TabGroup.h"

#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace Gtk {
class Window;
}

namespace quillmere::platform {
class Document;
class Window;
}  // namespace quillmere::platform

namespace quillmere {

// One tab group of document windows: it shows its selected window in one frame and hides the
// others. There is always the shared group; "New Window" makes further ones, which go away
// when their last window closes. Callers look a group up when they need it (current(),
// owner()) and do not keep it. Every way of opening a file or making an empty tab ends here.
class DocumentTabs final : public std::enable_shared_from_this<DocumentTabs>, private TabGroup::Host {
    struct Passkey {};

public:
    using Item = TabGroup::Item;
    using OpenCompletion = platform::DocumentController::OpenCompletion;

    static constexpr std::size_t kMaxWindows = TabGroup::kMaxWindows;

    explicit DocumentTabs(Passkey);
    ~DocumentTabs() override;
    DocumentTabs(const DocumentTabs&) = delete;
    DocumentTabs& operator=(const DocumentTabs&) = delete;

    // The first group; never goes away.
    [[nodiscard]] static DocumentTabs& shared();
    // The group making a window; else the group of the key window; else the last active
    // group; else the shared one.
    [[nodiscard]] static DocumentTabs& current();
    // The group holding the window; else the group making a window; else current().
    [[nodiscard]] static DocumentTabs& owner(const platform::Window& window);
    // The shared group, then the further groups in the order they were made.
    [[nodiscard]] static std::vector<DocumentTabs*> groups();

    // The document of a window: its controller's, else the document controller's answer.
    [[nodiscard]] static std::shared_ptr<platform::Document> documentOf(const platform::Window& window);

    [[nodiscard]] const std::vector<Item>& items() const { return model_.items(); }
    // The members in tab order.
    [[nodiscard]] std::vector<platform::Window*> windows() const;
    [[nodiscard]] platform::Window* selectedWindow() const;
    [[nodiscard]] bool contains(const platform::Window& window) const;
    [[nodiscard]] bool hasClosed(const platform::Window& window) const;
    [[nodiscard]] bool isPreparingDocument() const { return model_.isPreparingDocument(); }
    [[nodiscard]] bool isActivating() const { return model_.isActivating(); }
    // Opens still running, by canonical path, with the completions waiting for each.
    [[nodiscard]] const std::map<std::filesystem::path, std::vector<OpenCompletion>>& pendingOpens() const {
        return pendingOpens_;
    }

    // Joins the window as the last tab and selects it (tab mode only). A window belongs to one
    // group at a time: joining takes it out of any other.
    void registerWindow(platform::Window& window, WindowOpeningMode mode);
    void refresh();
    void select(const Item& item);
    void selectRelative(int offset);
    // Reviews and closes the tab's document; the tab goes when its window really closes.
    void close(const Item& item);
    void closeActiveTab();

    // Opens the file (canonical path) and places its window by the window opening mode;
    // repeated requests for a file still opening join that open and are answered with it, in
    // the order they came. Errors go to the completion.
    void openDocument(const std::filesystem::path& url, bool display, OpenCompletion done);
    // Loads the file into the window's untitled, unedited document, or brings the file forward
    // where it is already open. False when the window has no such document; true otherwise,
    // also when reading failed (the error was shown).
    [[nodiscard]] bool openFileInEmptyTab(const std::filesystem::path& url, platform::Window& window);
    // Rearranges the open windows for the mode, whatever the previous one was: window mode gives
    // every group's tabs back as windows of their own; tab mode gathers every document window
    // that is not minimized into this group. A key settings window stays key. Posts
    // "documentTabGroupsDidChange" once.
    void changeMode(WindowOpeningMode mode);
    // From now on a stored window opening mode that differs from the one the windows were last
    // arranged for (the settings file changed by hand while running) rearranges them, as the
    // settings window does when the user picks a mode. The settings window switches on its own.
    // The following lasts as long as the connection.
    [[nodiscard]] static platform::ScopedConnection followStoredMode();

    // Every tab's header holds a strip of its own: they share the row's scroll position, so the
    // strip that shows after a click has the row where the click left it.
    [[nodiscard]] double stripScrollOffset() const { return stripScrollOffset_; }
    void setStripScrollOffset(double offset) { stripScrollOffset_ = offset; }

    // Brings forward the group's empty tab, else makes one; the document, or none.
    std::shared_ptr<platform::Document> newTab();
    // A further group with one new tab.
    static void newWindow();

    // The first member showing an untitled, unedited document.
    [[nodiscard]] platform::Window* readyNewTab() const;
    [[nodiscard]] static bool isReadyNewTab(const platform::Window& window);

    // After items() changed.
    sigc::signal<void()>& signalItemsChanged() { return itemsChanged_; }

private:
    void applyMode(WindowOpeningMode mode, Gtk::Window* activeNonDocWindow);
    void activateWindow(platform::Window& window);
    void didOpen(const std::filesystem::path& key, bool display, std::shared_ptr<platform::Document> document,
                 bool alreadyOpen, std::optional<platform::Error> error);
    void finishPreparing();
    // A file that would need a new window in a full group: not opened (nor read, nor recent).
    [[nodiscard]] bool refusesNewWindowFor(const std::filesystem::path& key) const;
    // Counts a file refused by the window limit; one alert tells of all refused together.
    static void noteRefused();
    static void scheduleRefusalReport();
    // Makes the window key and brings it forward again once this turn's dialogs have gone.
    static void bringForwardLater(TabGroup::WindowId window);

    // TabGroup::Host
    [[nodiscard]] std::optional<TabGroup::WindowInfo> describe(TabGroup::WindowId window) const override;
    [[nodiscard]] bool nonDocumentWindowIsKey() const override;
    void prepareForTab(TabGroup::WindowId window) override;
    void takeFrame(TabGroup::WindowId window, TabGroup::WindowId from) override;
    void leaveSharedFrame(TabGroup::WindowId window) override;
    void makeKeyAndOrderFront(TabGroup::WindowId window) override;
    void orderBelowKey(TabGroup::WindowId window) override;
    void orderOut(TabGroup::WindowId window) override;
    void beep() override;
    void groupDidActivate() override;
    void groupDidBecomeEmpty() override;
    void itemsDidChange() override;

    TabGroup model_{*this};
    std::map<std::filesystem::path, std::vector<OpenCompletion>> pendingOpens_;
    sigc::signal<void()> itemsChanged_;
    // The selection and members as last published, to see a member become selected.
    std::optional<TabGroup::WindowId> publishedSelection_;
    std::unordered_set<TabGroup::WindowId> publishedMembers_;
    double stripScrollOffset_ = 0;
    platform::ScopedConnection closingObserver_;
    platform::ScopedConnection keyObserver_;
};

}  // namespace quillmere
