// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentFileItem.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace Gtk {
class PopoverMenu;
}

namespace quillmere {

// What a row or card does besides opening its document on a click.
struct RecentFileActions final {
    // A click or "Open Document".
    std::function<void()> open;
    // "Open in Separate Window": a document of its own, not the empty tab.
    std::function<void(const std::filesystem::path& url)> openInSeparateWindow;
};

// One recent document, clickable, with the pointer's hover look and the context menu: "Open
// Document", "Open in Separate Window", "Show in File Manager", "Copy Full Path", "Remove from
// Suggestions". Rows and cards share the information line: icon, name, relative time (an arrow
// while hovered) and folder.
class RecentFileView : public Gtk::Button {
public:
    [[nodiscard]] const RecentFileItem& item() const { return item_; }
    [[nodiscard]] bool isHovering() const { return isHovering_; }
    // The menu's items in order, "" for a separator.
    [[nodiscard]] static std::vector<std::string> menuItems();

    // The parts of the information line, for tests.
    [[nodiscard]] const Gtk::Label& nameLabel() const { return name_; }
    [[nodiscard]] const Gtk::Label& timeLabel() const { return time_; }
    [[nodiscard]] const Gtk::Image& chevron() const { return chevron_; }
    [[nodiscard]] const Gtk::Label& folderLabel() const { return folder_; }

protected:
    RecentFileView(RecentFileItem item, RecentFileActions actions, bool card);
    ~RecentFileView() override;
    RecentFileView(const RecentFileView&) = delete;
    RecentFileView& operator=(const RecentFileView&) = delete;

    // The icon and the two lines.
    Gtk::Box& informationLine() { return line_; }

private:
    void setHovering(bool hovering);
    void buildMenu();

    RecentFileItem item_;
    RecentFileActions actions_;
    bool isHovering_ = false;

    // Child widgets
    Gtk::Box line_;
    Gtk::Image icon_;
    Gtk::Box texts_;
    Gtk::Box firstLine_;
    Gtk::Label name_;
    Gtk::Overlay trailing_;
    Gtk::Label time_;
    Gtk::Image chevron_;
    Gtk::Box secondLine_;
    Gtk::Image folderIcon_;
    Gtk::Label folder_;
    Gtk::PopoverMenu* menu_ = nullptr;
    std::shared_ptr<RecentFileView*> lifetime_ = std::make_shared<RecentFileView*>(this);
};

// The compact row of list mode.
class RecentFileListRowView final : public RecentFileView {
public:
    RecentFileListRowView(RecentFileItem item, RecentFileActions actions);
};

// The card of grid mode: a three-line preview of the opening text over the information line.
class RecentFileCardView final : public RecentFileView {
public:
    static constexpr const char* kPlaceholder = "Markdown document";

    RecentFileCardView(RecentFileItem item, RecentFileActions actions);

    [[nodiscard]] const Gtk::Label& previewLabel() const { return preview_; }

private:
    Gtk::Box card_;
    Gtk::Box top_;
    Gtk::Label preview_;
    Gtk::Box divider_;
    Gtk::Box bottom_;
};

}  // namespace quillmere
