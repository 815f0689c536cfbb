// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/OverlayScrollView.h"

#include "view/ViewStyle.h"

namespace quillmere {

namespace {
constexpr const char* kCompactClass = "quillmere-compact-scroller";
}

OverlayScrollView::OverlayScrollView() {
    ViewStyle::ensureInstalled();
    configure(*this);
    // Configured again on every map, so settings changed on this scroller while it was unmapped
    // are put back before it shows.
    signal_map().connect([this] { configure(*this); });
}

OverlayScrollView::OverlayScrollView(Gtk::Widget& content) : OverlayScrollView() { setContent(content); }

void OverlayScrollView::setContent(Gtk::Widget& content) {
    content.set_halign(Gtk::Align::FILL);
    // START keeps content that is shorter than the view at the top instead of stretching or
    // centering it.
    content.set_valign(Gtk::Align::START);
    content.set_hexpand(true);
    // GTK puts content that does not scroll by itself into a viewport.
    set_child(content);
}

void OverlayScrollView::configure(Gtk::ScrolledWindow& scroller) {
    Gtk::PolicyType horizontal{};
    Gtk::PolicyType vertical{};
    scroller.get_policy(horizontal, vertical);
    // Each setting is written only when it differs, so repeated calls, such as one on every map,
    // leave a scroller that already conforms untouched.
    if (horizontal != Gtk::PolicyType::NEVER || vertical != Gtk::PolicyType::AUTOMATIC) {
        scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    }
    if (!scroller.get_overlay_scrolling()) scroller.set_overlay_scrolling(true);
    if (scroller.get_has_frame()) scroller.set_has_frame(false);
    if (!scroller.has_css_class(kCompactClass)) scroller.add_css_class(kCompactClass);
}

}  // namespace quillmere
