#include "preferences/DiscreteDefaultBadge.h"

#include "preferences/PreferencesStyle.h"

namespace quillmere {

DiscreteDefaultBadge::DiscreteDefaultBadge() : Gtk::Label("DEFAULT") {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-default-badge");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    set_can_target(false);
}

}  // namespace quillmere
