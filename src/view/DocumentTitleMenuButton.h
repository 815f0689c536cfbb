// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AnimatedValue.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

// The document's title in the header: the document symbol, the title and, while the document
// has unsaved changes, a dot and "Edited". With a file it is a button: a click renames or moves
// the file, hovering shows a chevron and a soft background, and its context menu holds the other
// document actions, Show in File Manager, Copy Full Path and the enclosing folders. Without a
// file it is a plain label.
class DocumentTitleMenuButton final : public Gtk::Widget {
public:
    static constexpr const char* kTooltip = "Document Title \u2014 Click to rename or move";
    static constexpr int kHeight = 26;

    // One enclosing folder of the document.
    struct PathItem final {
        std::string name;
        std::filesystem::path url;
        friend bool operator==(const PathItem&, const PathItem&) = default;
    };

    // The folders around the file, nearest first, ending with "/" when the walk reaches the
    // root; none without a file.
    [[nodiscard]] static std::optional<std::vector<PathItem>> pathHierarchy(
        const std::optional<std::filesystem::path>& fileURL);

    DocumentTitleMenuButton();
    ~DocumentTitleMenuButton() override;
    DocumentTitleMenuButton(const DocumentTitleMenuButton&) = delete;
    DocumentTitleMenuButton& operator=(const DocumentTitleMenuButton&) = delete;

    // `window` is passed to the document actions; absent until the view knows it.
    void update(std::string title, bool isEdited, std::optional<std::filesystem::path> fileURL,
                platform::Window* window);

    [[nodiscard]] const std::string& title() const { return title_; }
    [[nodiscard]] bool isEdited() const { return isEdited_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    // A button (a file) rather than a plain label.
    [[nodiscard]] bool isButton() const { return fileURL_.has_value(); }
    [[nodiscard]] bool isHovering() const { return isHovering_; }
    // 0 at rest, 1 hovered; the chevron and the background follow it.
    [[nodiscard]] double hoverProgress() const { return hover_.value(); }
    [[nodiscard]] Gtk::Button& button() { return button_; }
    [[nodiscard]] Gtk::Label& titleLabel() { return titleLabel_; }

    // The context menu as it opens now; empty without a file.
    [[nodiscard]] Glib::RefPtr<Gio::Menu> makeMenu() const;
    // Opens the context menu at a point of the widget.
    void popupMenu(double x, double y);
    [[nodiscard]] Gtk::PopoverMenu* menu() const { return menu_; }

    // What the menu's items do.
    void renameOrMove();
    void duplicate();
    void saveAs();
    void showInFileManager();
    void copyFullPath();
    void openFolder(const std::filesystem::path& folder);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    class Chevron;
    class Dot;

    void setHovering(bool hovering);
    void hoverChanged(double progress);
    void installActions();
    void applyKind();

    // Child widgets; the row sits in the button with a file, else right in this widget.
    Gtk::Button button_;
    Gtk::Box row_;
    Gtk::Image icon_;
    Gtk::Label titleLabel_;
    Gtk::Box edited_;
    Gtk::Label editedLabel_;
    Dot* dot_ = nullptr;
    Chevron* chevron_ = nullptr;
    Gtk::PopoverMenu* menu_ = nullptr;

    // Borrowed
    platform::Window* window_ = nullptr;

    // Owned
    std::string title_;
    bool isEdited_ = false;
    std::optional<std::filesystem::path> fileURL_;
    bool builtAsButton_ = false;
    bool isHovering_ = false;
    AnimatedValue hover_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    sigc::connection disposed_;
};

}  // namespace quillmere
