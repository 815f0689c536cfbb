// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/TavrishRow.h"

#include "preferences/PreferencesStyle.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>

namespace quillmere {

namespace {

// Shared by both row kinds so that their titles and subtitles look alike; `picker` only adds the
// extra "picker" class to the subtitle. A missing subtitle leaves the label hidden and empty, so
// the row shows only its title.
void setUpTexts(Gtk::Label& title, Gtk::Label& subtitle, const std::string& titleText,
                const std::optional<std::string>& subtitleText, bool picker) {
    title.set_text(titleText);
    title.add_css_class("quillmere-settings-title");
    title.set_xalign(0);
    title.set_halign(Gtk::Align::START);
    subtitle.add_css_class("quillmere-settings-subtitle");
    if (picker) subtitle.add_css_class("picker");
    subtitle.set_xalign(0);
    subtitle.set_halign(Gtk::Align::FILL);
    // It wraps onto as many lines as it needs rather than widening the row.
    subtitle.set_wrap(true);
    subtitle.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // A maximum width of one character makes the label ask for almost no natural width, so the
    // box's hexpand, not the length of the text, sets its width and the text wraps to fit.
    subtitle.set_max_width_chars(1);
    subtitle.set_hexpand(true);
    subtitle.set_visible(subtitleText.has_value());
    if (subtitleText) subtitle.set_text(*subtitleText);
}

}  // namespace

// Children go in as texts, spacer, control, with 18 between each, so the gap between texts and
// control is at least 18 + 16 + 18 = 52.
TavrishRow::TavrishRow(const std::string& title, const std::optional<std::string>& subtitle, Gtk::Widget& content)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 18), texts_(Gtk::Orientation::VERTICAL, 2) {
    PreferencesStyle::ensureInstalled();
    setUpTexts(title_, subtitle_, title, subtitle, false);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.append(title_);
    texts_.append(subtitle_);
    texts_.set_hexpand(true);
    // The flexible spacer keeps at least 16 between the texts and the control.
    spacer_.set_size_request(16, -1);
    append(texts_);
    append(spacer_);
    // The control's own alignment and expansion are overwritten here, so values a caller set
    // before passing it in do not survive.
    content.set_halign(Gtk::Align::END);
    content.set_hexpand(false);
    content.set_valign(Gtk::Align::CENTER);
    append(content);
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(12);
    set_margin_bottom(12);
}

// Unlike TavrishRow there is no spacer, and the texts are top-aligned with a 4-pixel top margin,
// so next to tall picture cards the title starts at the top instead of being centred.
TavrishVisualPickerRow::TavrishVisualPickerRow(const std::string& title, const std::optional<std::string>& subtitle,
                                               Gtk::Widget& content)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 18), texts_(Gtk::Orientation::VERTICAL, 3) {
    PreferencesStyle::ensureInstalled();
    setUpTexts(title_, subtitle_, title, subtitle, true);
    texts_.set_valign(Gtk::Align::START);
    texts_.set_hexpand(true);
    texts_.set_margin_top(4);
    texts_.append(title_);
    texts_.append(subtitle_);
    append(texts_);
    content.set_valign(Gtk::Align::START);
    content.set_hexpand(false);
    append(content);
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(14);
    set_margin_bottom(14);
}

// Rows do not go into this box but into the card below the header, through addRow. The icon and
// label are managed, so the header box holds them.
SettingsGroup::SettingsGroup(const std::string& title, const char* iconName, int iconSize)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      header_(Gtk::Orientation::HORIZONTAL, 6),
      card_(Gtk::Orientation::VERTICAL, 0) {
    PreferencesStyle::ensureInstalled();
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconName);
    icon->set_pixel_size(iconSize);
    icon->add_css_class("quillmere-settings-group-icon");
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->add_css_class("quillmere-settings-group-title");
    header_.append(*icon);
    header_.append(*label);
    header_.set_margin_start(3);
    header_.set_halign(Gtk::Align::START);
    card_.add_css_class(kCardClass);
    card_.set_hexpand(true);
    append(header_);
    append(card_);
}

void SettingsGroup::addRow(Gtk::Widget& row) {
    // The post-increment makes the first call see 0 and add no divider; three rows give row,
    // divider, row, divider, row.
    if (rows_++ > 0) {
        auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
        divider->add_css_class("quillmere-settings-divider");
        card_.append(*divider);
    }
    card_.append(row);
}

}  // namespace quillmere
