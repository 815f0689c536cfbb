// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace quillmere {

// "Tavrish" names the settings window's own family of controls (rows, picture cards, segmented
// controls, the slider row), drawn by the app rather than taken from the toolkit.

// A settings row: a title (and an optional wrapping subtitle) at the leading end, a control
// held at its natural width at the trailing end.
class TavrishRow final : public Gtk::Box {
public:
    TavrishRow(const std::string& title, const std::optional<std::string>& subtitle, Gtk::Widget& content);

private:
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Box spacer_;
};

// A settings row offering a choice between picture cards: the texts take the free width, the
// cards keep their natural size, both aligned to the top.
class TavrishVisualPickerRow final : public Gtk::Box {
public:
    TavrishVisualPickerRow(const std::string& title, const std::optional<std::string>& subtitle, Gtk::Widget& content);

private:
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
};

// A group of the settings window: a small header (symbolic icon and title) above a rounded
// card holding rows with faint dividers between them.
class SettingsGroup final : public Gtk::Box {
public:
    SettingsGroup(const std::string& title, const char* iconName, int iconSize);

    // Appends a row, with a divider before every row but the first.
    void addRow(Gtk::Widget& row);
    [[nodiscard]] Gtk::Box& card() { return card_; }

    // The card background's style class, also for cards built elsewhere.
    static constexpr const char* kCardClass = "quillmere-settings-card";

private:
    Gtk::Box header_;
    Gtk::Box card_;
    int rows_ = 0;
};

}  // namespace quillmere
