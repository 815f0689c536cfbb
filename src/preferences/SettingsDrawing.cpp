// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/SettingsDrawing.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <cmath>
#include <numbers>
#include <string>

namespace quillmere::drawing {

Gdk::RGBA named(const Gtk::Widget& widget, std::string_view name) {
    Gdk::RGBA colour;
    // get_style_context is not const, hence the cast; the lookup fails when the name is unknown to
    // the current style.
    auto context = const_cast<Gtk::Widget&>(widget).get_style_context();
    if (context && context->lookup_color(std::string(name), colour)) return colour;
    // Outside libadwaita's style: a neutral grey that reads on light and dark.
    colour.set_rgba(0.5, 0.5, 0.5, 1);
    return colour;
}

namespace {

// Scales the existing alpha rather than replacing it: a colour at alpha 0.8 with 0.55 ends at
// 0.44.
Gdk::RGBA withAlpha(Gdk::RGBA colour, double alpha) {
    colour.set_alpha(colour.get_alpha() * alpha);
    return colour;
}

}  // namespace

Gdk::RGBA primary(const Gtk::Widget& widget) { return named(widget, "window_fg_color"); }
// Every derived colour starts from window_fg_color, so it follows light and dark styles.
Gdk::RGBA secondary(const Gtk::Widget& widget) { return withAlpha(primary(widget), 0.55); }
Gdk::RGBA separator(const Gtk::Widget& widget) { return withAlpha(primary(widget), 0.12); }
// Same value as separator: the foreground colour at 12%.
Gdk::RGBA quaternary(const Gtk::Widget& widget) { return withAlpha(primary(widget), 0.12); }
Gdk::RGBA controlBackground(const Gtk::Widget& widget) { return named(widget, "view_bg_color"); }
Gdk::RGBA windowBackground(const Gtk::Widget& widget) { return named(widget, "window_bg_color"); }
Gdk::RGBA accent(const Gtk::Widget& widget) { return named(widget, "accent_color"); }

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& colour, double opacity) {
    // `opacity` multiplies the colour's own alpha, for example 0.44 × 0.5 = 0.22.
    cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha() * opacity);
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                 double radius) {
    // The radius is clamped to half the shorter side and to zero. A 40×10 rectangle with radius 8
    // gets r = 5, so its ends are full semicircles; a negative radius gives square corners.
    const double r = std::max(0.0, std::min(radius, std::min(width, height) / 2));
    constexpr double quarter = std::numbers::pi / 2;
    // A new sub-path stops Cairo from drawing a line from the current point to the first arc.
    cr->begin_new_sub_path();
    // The corners go clockwise from the top right (−90° to 0°), each centred r inside the corner,
    // and close_path then joins the top-left arc back to the start.
    cr->arc(x + width - r, y + r, r, -quarter, 0);
    cr->arc(x + width - r, y + height - r, r, 0, quarter);
    cr->arc(x + r, y + height - r, r, quarter, 2 * quarter);
    cr->arc(x + r, y + r, r, 2 * quarter, 3 * quarter);
    cr->close_path();
}

void fillRounded(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                 double radius, const Gdk::RGBA& colour, double opacity) {
    roundedRect(cr, x, y, width, height, radius);
    setColour(cr, colour, opacity);
    cr->fill();
}

void strokeRounded(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                   double radius, double lineWidth, const Gdk::RGBA& colour, double opacity) {
    roundedRect(cr, x, y, width, height, radius);
    setColour(cr, colour, opacity);
    // The stroke is centred on the path, so half of lineWidth lies outside the rectangle.
    cr->set_line_width(lineWidth);
    cr->stroke();
}

void shadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
            double cornerRadius, double radius, double dy, double opacity) {
    // Layers growing outwards, each adding a little darkness, stand in for a Gaussian blur.
    constexpr int kLayers = 6;
    // Outermost layer first. Each layer adds black at opacity × 1.6 / 6, so with opacity 0.1 each
    // layer is about 0.027. The outer ring gets one layer, and the centre, covered by all six,
    // reaches about 0.15.
    for (int layer = kLayers; layer >= 1; --layer) {
        // The spread shrinks in sixths: a radius of 12 gives 12, 10, 8, 6, 4 and 2.
        const double spread = radius * layer / kLayers;
        // `dy` shifts every layer down. The corner radius grows with the spread, so the rings stay
        // concentric with the shape.
        roundedRect(cr, x - spread, y + dy - spread, width + 2 * spread, height + 2 * spread, cornerRadius + spread);
        cr->set_source_rgba(0, 0, 0, opacity * 1.6 / kLayers);
        cr->fill();
    }
}

}  // namespace quillmere::drawing

namespace quillmere {

// Each call adds a new motion controller, so calling it twice on one widget reports every change
// twice.
void trackHover(Gtk::Widget& widget, std::function<void(bool inside)> changed) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([changed](double, double) { changed(true); });
    motion->signal_leave().connect([changed] { changed(false); });
    widget.add_controller(motion);
}

}  // namespace quillmere
