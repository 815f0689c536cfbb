// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScopedConnection.h"
#include "recents/RecentFileViews.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere {

class RecentDocumentsStore;

// The "Recent Documents" panel of a new tab: a header with the title, the list and grid switch
// and "Clear", then the recent documents as rows or as preview cards in a scroller, or a message
// when there are none. The choice of list or grid is the "recentDocumentsDisplayMode" setting,
// shared by every window. Opening goes through the callbacks it is given.
class RecentFilesSuggestionsSection final : public Gtk::Box {
public:
    struct Actions final {
        std::function<void(const std::filesystem::path& url)> openFile;
        std::function<void(const std::filesystem::path& url)> openInSeparateWindow;
        // Gives the scroller its look (the document view's compact overlay scroller).
        std::function<void(Gtk::ScrolledWindow& scroller)> configureScroller;
    };

    RecentFilesSuggestionsSection(int columnCount, double topInset, Actions actions);
    RecentFilesSuggestionsSection(int columnCount, double topInset, Actions actions, RecentDocumentsStore& store);
    ~RecentFilesSuggestionsSection() override;
    RecentFilesSuggestionsSection(const RecentFilesSuggestionsSection&) = delete;
    RecentFilesSuggestionsSection& operator=(const RecentFilesSuggestionsSection&) = delete;

    void setColumnCount(int columnCount);
    // The space above the header row.
    void setTopInset(double topInset);
    [[nodiscard]] int columnCount() const { return columnCount_; }
    [[nodiscard]] bool showsGrid() const;
    [[nodiscard]] bool showsEmptyState() const { return emptyState_.get_visible(); }
    // The rows or cards, in order.
    [[nodiscard]] const std::vector<RecentFileView*>& views() const { return views_; }
    [[nodiscard]] Gtk::Button& listButton() { return listButton_; }
    [[nodiscard]] Gtk::Button& gridButton() { return gridButton_; }
    [[nodiscard]] Gtk::Button& clearButton() { return clearButton_; }
    [[nodiscard]] Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    void buildHeader();
    void rebuild();
    void scheduleRebuild();
    void updateModeButtons();
    static void makeModeButton(Gtk::Button& button, const char* icon, int size, const char* tooltip);

    // Borrowed
    RecentDocumentsStore& store_;

    int columnCount_;
    Actions actions_;
    bool rebuildScheduled_ = false;
    bool shownGrid_ = false;

    // Child widgets
    Gtk::Box header_;
    Gtk::Box controls_;
    Gtk::Box modeSwitch_;
    Gtk::Button listButton_;
    Gtk::Button gridButton_;
    Gtk::Button clearButton_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box emptyState_;
    Gtk::Widget* content_ = nullptr;
    std::vector<RecentFileView*> views_;

    platform::ScopedConnection storeChanged_;
    platform::ScopedConnection settingsChanged_;
    std::shared_ptr<RecentFilesSuggestionsSection*> lifetime_ = std::make_shared<RecentFilesSuggestionsSection*>(this);
};

}  // namespace quillmere
