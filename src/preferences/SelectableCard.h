// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/button.h>

#include <functional>

namespace quillmere {

// A card of the settings window that can be chosen: it knows whether it is chosen and hovered,
// and marks its outline and its label "selected" and "hovering" to match.
class SelectableCard : public Gtk::Button {
public:
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return selected_; }
    [[nodiscard]] bool isHovering() const { return hovering_; }

protected:
    explicit SelectableCard(bool isSelected) : selected_(isSelected) {}

    // Ends the subclass's constructor: hover and clicks are followed, the look is up to date.
    void follow(std::function<void()> action);
    void markState(Gtk::Widget& outline, Gtk::Widget& label);
    // Brings the look up to date with the state.
    virtual void refresh() = 0;

private:
    bool selected_ = false;
    bool hovering_ = false;
};

}  // namespace quillmere
