// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "view/DropOpener.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class DropTarget;
}

namespace quillmere::platform {
class Window;
}

namespace quillmere {

class PulsatingDropBackgroundView;
class RecentFilesSuggestionsSection;
class TopLeadingCornerBorder;

// What a document window shows while its text is blank. Without a file, the new tab: a drop
// target with the Open and Write buttons on the left, a divider, and the recent documents on the
// right. With a file, its name, "Document is empty" and Start Writing. Both take dropped files:
// the first goes into the window's own empty tab when it can, the others open as documents.
class EmptyDocumentStateView final : public Gtk::Box {
public:
    static constexpr const char* kOpenPanelMessage = "Choose a Markdown file from your computer";

    EmptyDocumentStateView();
    ~EmptyDocumentStateView() override;
    EmptyDocumentStateView(const EmptyDocumentStateView&) = delete;
    EmptyDocumentStateView& operator=(const EmptyDocumentStateView&) = delete;

    // The window's file: absent for a new tab.
    void update(const std::optional<std::filesystem::path>& fileURL);
    void setDocumentWindow(platform::Window* window) { documentWindow_ = window; }
    void setOnStartWriting(std::function<void()> handler) { onStartWriting_ = std::move(handler); }
    // The tab strip shows: no divider, and the recents panel gets its rounded, outlined corner.
    void setShowsDocumentTabs(bool shows);

    // The Open panel: several files, no folders; the first may go into the empty tab.
    void showOpenPanel();
    // Ctrl+O: the key window's new tab, while it shows, opens its own Open panel. False when
    // no new tab shows there.
    static bool openFromKeyWindow();
    // A recent document chosen in the panel.
    void openRecentFile(const std::filesystem::path& url);
    // What a drop does with its items; false when it is refused.
    bool handleDrop(std::vector<DropOpener::Item> items);

    [[nodiscard]] bool isNewTab() const { return !fileURL_; }
    [[nodiscard]] bool isDropTargeted() const { return isDropTargeted_; }
    [[nodiscard]] bool isOpeningDrop() const { return opener_->isOpeningDrop(); }
    [[nodiscard]] bool showsDocumentTabs() const { return showsDocumentTabs_; }
    [[nodiscard]] const Gtk::Label& caption() const { return caption_; }
    [[nodiscard]] Gtk::Button& openButton() { return openButton_; }
    [[nodiscard]] Gtk::Button& writeButton() { return writeButton_; }
    [[nodiscard]] Gtk::Button& startWritingButton() { return startWritingButton_; }
    [[nodiscard]] RecentFilesSuggestionsSection* recents() { return recents_; }
    [[nodiscard]] PulsatingDropBackgroundView* dropBackground() { return background_; }
    [[nodiscard]] const Gtk::Widget& recentsPanel() const { return panel_; }
    [[nodiscard]] const Gtk::Widget& divider() const { return divider_; }

    // The recents panel's width in a view `width` wide: 42 % of what is left after 64, from 300 to 660.
    [[nodiscard]] static double recentsPanelWidth(double width);
    // Two card columns from 520 up.
    [[nodiscard]] static int recentsColumnCount(double panelWidth);
    // The Open panel's content types: one for each Markdown extension, plain text, text.
    [[nodiscard]] static std::vector<std::string> openPanelContentTypes();
    // A dropped value as items: a file list (GdkFileList) or a string; nothing for anything else.
    [[nodiscard]] static std::vector<DropOpener::Item> itemsOfValue(const GValue* value);

    // The new tab's columns: hero, divider, panel.
    class Columns;

private:
    void buildNewTab();
    void buildEmptyFile();
    void buildDropTarget();
    void setDropTargeted(bool targeted);
    void startWriting();
    [[nodiscard]] platform::Window* liveWindow() const;

    // Borrowed
    platform::Window* documentWindow_ = nullptr;
    std::uint64_t windowId_ = 0;

    // Owned
    std::optional<std::filesystem::path> fileURL_;
    std::function<void()> onStartWriting_;
    bool showsDocumentTabs_ = false;
    bool isDropTargeted_ = false;
    std::shared_ptr<DropOpener> opener_ = DropOpener::create();
    Glib::RefPtr<Gtk::DropTarget> dropTarget_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Child widgets
    Gtk::Overlay hero_;
    PulsatingDropBackgroundView* background_ = nullptr;
    Gtk::Box heroStack_;
    Gtk::Image heroIcon_;
    Gtk::Label caption_;
    Gtk::Button openButton_;
    Gtk::Button writeButton_;
    Gtk::Box divider_;
    Gtk::Overlay panel_;
    Gtk::Box panelFill_;
    RecentFilesSuggestionsSection* recents_ = nullptr;
    TopLeadingCornerBorder* cornerBorder_ = nullptr;

    Gtk::Box emptyFile_;
    Gtk::Label fileName_;
    Gtk::Button startWritingButton_;
    // Holds the three columns above: goes first.
    std::unique_ptr<Columns> columns_;
};

}  // namespace quillmere
