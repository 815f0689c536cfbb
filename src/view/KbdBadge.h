// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/label.h>

#include <string>

namespace quillmere {

// A small key-cap badge showing a keyboard shortcut, such as "Ctrl+E". It always keeps its
// natural size: a longer text widens it and is never cut or wrapped.
class KbdBadge final : public Gtk::Label {
public:
    explicit KbdBadge(const std::string& text = {});

    void setText(const std::string& text);

    // GTK's label for a key with modifiers, e.g. "Ctrl+E", "Shift+Ctrl+C".
    [[nodiscard]] static std::string shortcutLabel(unsigned keyval, Gdk::ModifierType modifiers);
};

}  // namespace quillmere
