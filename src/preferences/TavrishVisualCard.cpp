// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/TavrishVisualCard.h"

#include "preferences/PreferencesStyle.h"
#include "preferences/SettingsDrawing.h"

namespace quillmere {

// The card takes ownership of the graphic but shows it inside picture_. Children are built before
// follow(action) is called at the end.
TavrishVisualCard::TavrishVisualCard(const std::string& title, const std::optional<std::string>& helpText,
                                     bool isDefault, bool isSelected, std::string group,
                                     std::unique_ptr<Gtk::Widget> graphic, std::function<void()> action)
    : SelectableCard(isSelected),
      group_(std::move(group)),
      graphic_(std::move(graphic)),
      column_(Gtk::Orientation::VERTICAL, 8),
      title_(title) {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-picture-card");
    set_has_frame(false);
    set_focus_on_click(false);
    // Without help text the tooltip repeats the title.
    set_tooltip_text(helpText.value_or(title));

    graphic_->set_size_request(kPictureWidth, kPictureHeight);
    picture_.set_child(*graphic_);
    picture_.add_css_class("quillmere-picture-frame");
    // Hidden overflow clips the graphic to the frame.
    picture_.set_overflow(Gtk::Overflow::HIDDEN);
    picture_.set_halign(Gtk::Align::CENTER);
    outline_.add_css_class("quillmere-picture-outline");
    // The outline cannot be targeted, so clicks on the picture pass through it to the card.
    outline_.set_can_target(false);
    picture_.add_overlay(outline_);
    if (isDefault) {
        badge_ = std::make_unique<DiscreteDefaultBadge>();
        picture_.add_overlay(*badge_);
    }

    title_.add_css_class("quillmere-card-title");
    title_.set_halign(Gtk::Align::CENTER);
    title_.set_single_line_mode(true);
    column_.append(picture_);
    column_.append(title_);
    set_child(column_);

    follow(std::move(action));
}

// Restyles the outline and title through the base's markState whenever the base asks for a
// refresh.
void TavrishVisualCard::refresh() { markState(outline_, title_); }

}  // namespace quillmere
