// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace quillmere {

// The look of the recent documents, and the light and dark palette it is written in. A style
// sheet template names semantic colours as tokens, "%name:opacity%", and is expanded once for
// each scheme under the widget classes ".light" and ".dark":
//   fg       black or white           primary    the label colour (0.85 of fg)
//   sec      secondary label colour   quat       quaternary label colour
//   sep      separator colour         ctl        control background colour
//   white, black                      accent     the accent colour
struct RecentsStyle final {
    RecentsStyle() = delete;

    // "selector" in the template is replaced by ".dark" or ".light".
    [[nodiscard]] static std::string expand(std::string_view sheet, bool dark);
    // Loads both expansions of a sheet at application priority, once per display.
    static void install(std::string_view sheet);
    // Keeps the widget's ".light" or ".dark" class in step with the scheme.
    static void followScheme(Gtk::Widget& widget);

    // Installs the recents' own sheet; idempotent.
    static void ensureInstalled();
};

}  // namespace quillmere
