// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cairomm/context.h>
#include <gdkmm/rgba.h>

#include <functional>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace quillmere::drawing {

// A colour of the current style by its libadwaita name ("window_bg_color", "accent_color").
[[nodiscard]] Gdk::RGBA named(const Gtk::Widget& widget, std::string_view name);
// The label, secondary label, separator and control background colours of the settings window.
[[nodiscard]] Gdk::RGBA primary(const Gtk::Widget& widget);
[[nodiscard]] Gdk::RGBA secondary(const Gtk::Widget& widget);
[[nodiscard]] Gdk::RGBA separator(const Gtk::Widget& widget);
[[nodiscard]] Gdk::RGBA quaternary(const Gtk::Widget& widget);
[[nodiscard]] Gdk::RGBA controlBackground(const Gtk::Widget& widget);
[[nodiscard]] Gdk::RGBA windowBackground(const Gtk::Widget& widget);
[[nodiscard]] Gdk::RGBA accent(const Gtk::Widget& widget);

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& colour, double opacity = 1);
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                 double radius);
// Fills a rounded rectangle.
void fillRounded(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                 double radius, const Gdk::RGBA& colour, double opacity = 1);
// Strokes a rounded rectangle centred on its edge.
void strokeRounded(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                   double radius, double lineWidth, const Gdk::RGBA& colour, double opacity = 1);
// A soft drop shadow of a rounded rectangle, of black at `opacity`, blurred over `radius`.
void shadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
            double cornerRadius, double radius, double dy, double opacity);

}  // namespace quillmere::drawing

namespace quillmere {

// Calls `changed` with true when the pointer enters the widget and false when it leaves.
void trackHover(Gtk::Widget& widget, std::function<void(bool inside)> changed);

}  // namespace quillmere
