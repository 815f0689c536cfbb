// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gdkmm/paintable.h>

#include <filesystem>

namespace quillmere {

// The application icon: the "QuillmereIcon" asset in the resource folder, and the icon theme's
// copy named after the desktop id, which windows use.
class AppIcon final {
public:
    AppIcon() = delete;

    // <resources>/QuillmereIcon.svg; empty when the resource folder has none.
    [[nodiscard]] static std::filesystem::path assetFile();
    // The asset drawn at `size` logical pixels for the scale factor; null when it is missing.
    [[nodiscard]] static Glib::RefPtr<Gdk::Paintable> paintable(int size, int scale);
    // Lets the icon theme find the icons installed beside the resource folder (a prefix that is
    // not among the desktop's data folders, or the build tree) and names the windows' icon.
    static void install();
};

}  // namespace quillmere
