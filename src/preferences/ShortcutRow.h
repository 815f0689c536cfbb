// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "view/KbdBadge.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace quillmere {

// One row of the Shortcuts tab: what a command does and its keys as a key cap. Display only.
class ShortcutRow final : public Gtk::Box {
public:
    ShortcutRow(const std::string& title, const std::optional<std::string>& subtitle, const std::string& shortcut);

    [[nodiscard]] const KbdBadge& badge() const { return badge_; }

    // GTK's label of an accelerator such as "<Control>comma": "Ctrl+,".
    [[nodiscard]] static std::string keysFor(const char* accelerator);

private:
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Box spacer_;
    KbdBadge badge_;
};

}  // namespace quillmere
