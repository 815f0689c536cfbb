// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/DiscreteDefaultBadge.h"

#include "preferences/PreferencesStyle.h"

namespace quillmere {

DiscreteDefaultBadge::DiscreteDefaultBadge() : Gtk::Label("DEFAULT") {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-default-badge");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    set_can_target(false);
    // At 7.5 px, glyph positions rounded to whole pixels space the letters unevenly ("DE FA ULT"):
    // this small text is laid out with unhinted metrics.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    gtk_widget_set_font_options(GTK_WIDGET(gobj()), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(gtk_widget_get_pango_context(GTK_WIDGET(gobj())), FALSE);
}

}  // namespace quillmere
