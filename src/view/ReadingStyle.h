// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace quillmere {

// The three colours of the document view's texts and symbols. They are CSS colours of the
// current style, so they follow the light and dark schemes.
struct ReadingStyle final {
    ReadingStyle() = delete;

    enum class Colour { ink, secondary, accent };

    // The label colour.
    static constexpr std::string_view ink = "@window_fg_color";
    // The secondary label colour.
    static constexpr std::string_view secondary = "alpha(@window_fg_color, 0.55)";
    // The application's accent colour.
    static constexpr std::string_view accent = "@accent_color";

    // The style class that sets a widget's text and symbol colour to `colour`.
    [[nodiscard]] static const char* styleClass(Colour colour);
    // The rules of those classes, part of the view's style sheet.
    [[nodiscard]] static std::string css();
    // Gives the widget that style class.
    static void apply(Gtk::Widget& widget, Colour colour);
};

}  // namespace quillmere
