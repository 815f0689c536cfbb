// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReadingStyle.h"

#include "view/ViewStyle.h"

#include <gtkmm/widget.h>

#include <string>

namespace quillmere {

// The switch covers every enumerator; the return after it only serves values outside the enum,
// which fall back to the ink class.
const char* ReadingStyle::styleClass(Colour colour) {
    switch (colour) {
    case Colour::ink: return "reading-ink";
    case Colour::secondary: return "reading-secondary";
    case Colour::accent: return "reading-accent";
    }
    return "reading-ink";
}

std::string ReadingStyle::css() {
    // For example, the secondary rule is ".reading-secondary { color: alpha(@window_fg_color,
    // 0.55); }".
    const auto rule = [](Colour colour, std::string_view value) {
        return "." + std::string(styleClass(colour)) + " { color: " + std::string(value) + "; }\n";
    };
    return rule(Colour::ink, ink) + rule(Colour::secondary, secondary) + rule(Colour::accent, accent);
}

void ReadingStyle::apply(Gtk::Widget& widget, Colour colour) {
    // Called before the class is added, so the view's style sheet with these rules is installed.
    ViewStyle::ensureInstalled();
    widget.add_css_class(styleClass(colour));
}

}  // namespace quillmere
