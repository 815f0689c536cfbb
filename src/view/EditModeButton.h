// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AnimatedValue.h"
#include "view/KbdBadge.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <functional>
#include <string>

namespace quillmere {

// The header button that flips a document window between reading and editing. It reads "Edit"
// while reading, "View" while editing, or "New Tab" when editing returns to the new-tab view,
// followed by its shortcut (the application's Toggle Edit Mode). It shrinks a little while pressed.
class EditModeButton final : public Gtk::Widget {
public:
    struct Texts final {
        std::string label;
        std::string tooltip;
        std::string accessibilityLabel;
        std::string accessibilityHint;

        friend bool operator==(const Texts&, const Texts&) = default;
    };

    // `returnsToNewTab` counts only while editing.
    [[nodiscard]] static Texts textsFor(bool isEditing, bool returnsToNewTab);
    // The shortcut as GTK labels it for the user: "Ctrl+E".
    [[nodiscard]] static std::string shortcutLabel();

    explicit EditModeButton(std::function<void()> action = {});
    ~EditModeButton() override;

    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void update(bool isEditing, bool returnsToNewTab);
    [[nodiscard]] bool isEditing() const { return isEditing_; }
    [[nodiscard]] const Texts& texts() const { return texts_; }
    // What a click does: run the action once.
    void trigger();

    [[nodiscard]] Gtk::Button& button() { return button_; }
    // The pressed scale as drawn right now (1 at rest).
    [[nodiscard]] double scale() const { return scale_.value(); }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void pressedChanged();

    // Child widgets
    Gtk::Button button_;
    Gtk::Box row_;
    Gtk::Stack words_;
    KbdBadge badge_;

    // Owned
    Texts texts_;
    bool isEditing_ = false;
    bool returnsToNewTab_ = false;
    bool pressed_ = false;
    std::function<void()> action_;
    AnimatedValue scale_;
    sigc::connection disposed_;
};

}  // namespace quillmere
