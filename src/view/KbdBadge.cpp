// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/KbdBadge.h"

#include "view/ViewStyle.h"

#include <gtkmm/accelerator.h>

namespace quillmere {

// The shared view style is installed before the CSS class is added, so the class has its rules
// from the first time the badge is drawn.
KbdBadge::KbdBadge(const std::string& text) {
    ViewStyle::ensureInstalled();
    add_css_class("quillmere-kbd-badge");
    // No ellipsizing, no wrapping and single-line mode together keep the label at its natural
    // width, so a longer shortcut widens the badge instead of being cut.
    set_ellipsize(Pango::EllipsizeMode::NONE);
    set_wrap(false);
    set_single_line_mode(true);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_hexpand(false);
    set_vexpand(false);
    setText(text);
}

void KbdBadge::setText(const std::string& text) {
    // Compares the raw UTF-8 bytes and calls set_text only when they differ, so repeating the same
    // text changes nothing.
    if (get_text().raw() != text) set_text(text);
}

std::string KbdBadge::shortcutLabel(unsigned keyval, Gdk::ModifierType modifiers) {
    return Gtk::Accelerator::get_label(keyval, modifiers).raw();
}

}  // namespace quillmere
