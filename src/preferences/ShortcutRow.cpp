// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/ShortcutRow.h"

#include "preferences/PreferencesStyle.h"

#include <gtkmm/accelerator.h>

namespace quillmere {

// Returns the accelerator text unchanged when GTK cannot parse it; otherwise KbdBadge formats the
// parsed key and modifiers.
std::string ShortcutRow::keysFor(const char* accelerator) {
    guint key = 0;
    GdkModifierType modifiers{};
    if (!gtk_accelerator_parse(accelerator, &key, &modifiers)) return accelerator;
    return KbdBadge::shortcutLabel(key, static_cast<Gdk::ModifierType>(modifiers));
}

ShortcutRow::ShortcutRow(const std::string& title, const std::optional<std::string>& subtitle,
                         const std::string& shortcut)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 14), texts_(Gtk::Orientation::VERTICAL, 2), badge_(shortcut) {
    // Installs the stylesheet that the quillmere-shortcut CSS classes below rely on.
    PreferencesStyle::ensureInstalled();
    title_.set_text(title);
    title_.add_css_class("quillmere-shortcut-title");
    title_.set_xalign(0);
    subtitle_.add_css_class("quillmere-shortcut-subtitle");
    subtitle_.set_xalign(0);
    subtitle_.set_wrap(true);
    subtitle_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // A maximum width of one character keeps the subtitle from asking for its whole text width, so
    // it wraps to whatever width the expanding row gives it.
    subtitle_.set_max_width_chars(1);
    subtitle_.set_hexpand(true);
    // A hidden label takes no space in the box, so a row without a subtitle gets no empty line
    // under its title.
    subtitle_.set_visible(subtitle.has_value());
    if (subtitle) subtitle_.set_text(*subtitle);
    texts_.append(title_);
    texts_.append(subtitle_);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    // Requests 12 pixels of width between the text and the key cap, on top of the row's own
    // 14-pixel spacing.
    spacer_.set_size_request(12, -1);
    append(texts_);
    append(spacer_);
    append(badge_);
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(10);
    set_margin_bottom(11);
}

}  // namespace quillmere
