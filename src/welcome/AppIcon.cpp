// SPDX-License-Identifier: GPL-3.0-or-later
#include "welcome/AppIcon.h"

#include "platform/Bundle.h"

#include <giomm/file.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/window.h>

namespace quillmere {

// An empty path stands for "no icon file": this happens when there is no resource directory or
// when the file there is missing or is not a regular file.
std::filesystem::path AppIcon::assetFile() {
    const auto resources = platform::Bundle::resourceDirectory();
    if (resources.empty()) return {};
    auto file = resources / "QuillmereIcon.svg";
    std::error_code error;
    // The error_code overload of is_regular_file does not throw, so a file system error simply
    // counts as a missing file.
    return std::filesystem::is_regular_file(file, error) ? file : std::filesystem::path();
}

Glib::RefPtr<Gdk::Paintable> AppIcon::paintable(int size, int scale) {
    const auto file = assetFile();
    if (file.empty()) return {};
    // An icon paintable renders the SVG at the size it is shown at, not a scaled bitmap.
    return Gtk::IconPaintable::create(Gio::File::create_for_path(file.string()), size, std::max(1, scale));
}

void AppIcon::install() {
    const auto display = Gdk::Display::get_default();
    if (!display) return;
    const auto resources = platform::Bundle::resourceDirectory();
    if (!resources.empty()) {
        // The icon directory is the sibling of the resource directory, and it is added to the
        // search path only when it exists.
        const auto icons = resources.parent_path() / "icons";
        std::error_code error;
        if (std::filesystem::is_directory(icons, error))
            Gtk::IconTheme::get_for_display(display)->add_search_path(icons.string());
    }
    // The default icon is named after the application id, so every window's icon is looked up in
    // the icon theme by that name.
    Gtk::Window::set_default_icon_name(platform::Bundle::applicationId());
}

}  // namespace quillmere
