// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/SelectableCard.h"

#include "preferences/SettingsDrawing.h"

namespace quillmere {

// Must be called from the subclass constructor, once its widgets exist, because refresh() is pure
// virtual. Hover changes update hovering_ and redraw, and a click runs `action` only if it is
// non-empty.
void SelectableCard::follow(std::function<void()> action) {
    trackHover(*this, [this](bool inside) {
        hovering_ = inside;
        refresh();
    });
    signal_clicked().connect([action = std::move(action)] {
        if (action) action();
    });
    refresh();
}

void SelectableCard::setSelected(bool selected) {
    // Setting the same value again skips the redraw.
    if (selected == selected_) return;
    selected_ = selected;
    refresh();
}

void SelectableCard::markState(Gtk::Widget& outline, Gtk::Widget& label) {
    for (Gtk::Widget* widget : {&outline, &label}) {
        if (selected_) widget->add_css_class("selected");
        else widget->remove_css_class("selected");
    }
    if (hovering_) label.add_css_class("hovering");
    else label.remove_css_class("hovering");
}

}  // namespace quillmere
