// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/scrolledwindow.h>

namespace quillmere {

// A vertical scroll container with a small overlay scrollbar that hides itself, and no insets.
// Its content spans the full width and starts at the top-leading corner, also when it is
// shorter than the view.
class OverlayScrollView final : public Gtk::ScrolledWindow {
public:
    OverlayScrollView();
    explicit OverlayScrollView(Gtk::Widget& content);

    void setContent(Gtk::Widget& content);

    // Gives any scrolled window the compact overlay scrollbar: vertical only, overlaid,
    // hiding when idle. Idempotent.
    static void configure(Gtk::ScrolledWindow& scroller);
};

}  // namespace quillmere
