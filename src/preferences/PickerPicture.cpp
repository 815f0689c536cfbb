// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/PickerPicture.h"

#include "preferences/SettingsDrawing.h"

#include <adwaita.h>

namespace quillmere {

using namespace drawing;

namespace {

// A line of text in a miniature: a small rounded bar.
void line(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height, double radius,
          const Gdk::RGBA& colour, double opacity) {
    fillRounded(cr, x, y, width, height, radius, colour, opacity);
}

Gdk::RGBA rgb(double red, double green, double blue) {
    Gdk::RGBA colour;
    colour.set_rgba(red, green, blue, 1);
    return colour;
}

void queueDraw(AdwStyleManager*, GParamSpec*, gpointer widget) { gtk_widget_queue_draw(GTK_WIDGET(widget)); }

}  // namespace

void redrawOnSchemeChange(Gtk::Widget& widget) {
    // Disconnected by GObject when the widget goes.
    g_signal_connect_object(adw_style_manager_get_default(), "notify::dark", G_CALLBACK(queueDraw), widget.gobj(),
                            GConnectFlags(0));
}

PickerPicture::PickerPicture(Kind kind) : kind_(kind) {
    set_content_width(110);
    set_content_height(64);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &PickerPicture::draw));
    redrawOnSchemeChange(*this);
}

void PickerPicture::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // The card clips the picture to its rounded frame; this keeps a picture drawn alone tidy too.
    roundedRect(cr, 0, 0, width, height, 8);
    cr->clip();
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    if (kind_ == Kind::translucent) {
        drawTranslucent(cr, width, height);
        return;
    }
    // The desk under the other three pictures.
    cr->rectangle(0, 0, width, height);
    setColour(cr, controlBackground(*this), 0.6);
    cr->fill();
    switch (kind_) {
    case Kind::separate: drawSeparate(cr, cx, cy); break;
    case Kind::tabs: drawTabs(cr, cx, cy); break;
    case Kind::solid: drawSolid(cr, cx, cy); break;
    case Kind::translucent: break;
    }
}

void PickerPicture::drawSeparate(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy) {
    constexpr double w = 46, h = 30, r = 4;
    const auto window = windowBackground(*this);
    const auto edge = separator(*this);
    const auto ink = primary(*this);

    // The back window, 9 right and 5 up, at 70 %.
    const double bx = cx - w / 2 + 9, by = cy - h / 2 - 5;
    cr->push_group();
    fillRounded(cr, bx, by, w, h, r, window);
    strokeRounded(cr, bx, by, w, h, r, 0.75, edge, 0.8);
    cr->pop_group_to_source();
    cr->paint_with_alpha(0.7);

    // The front window, 7 left and 4 down, with two lines of text.
    const double fx = cx - w / 2 - 7, fy = cy - h / 2 + 4;
    shadow(cr, fx, fy, w, h, r, 3, 1.5, 0.18);
    fillRounded(cr, fx, fy, w, h, r, window);
    const double top = fy + (h - (2 + 2 + 1.6)) / 2;
    line(cr, fx + 6, top, 16, 2, 0.8, ink, 0.55);
    line(cr, fx + 6, top + 4, 26, 1.6, 0.5, ink, 0.3);
    strokeRounded(cr, fx, fy, w, h, r, 0.75, edge, 0.9);
}

void PickerPicture::drawTabs(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy) {
    constexpr double w = 60, h = 35, r = 5;
    const auto ink = primary(*this);
    const double x = cx - w / 2, y = cy - h / 2;
    shadow(cr, x, y, w, h, r, 3, 1.5, 0.18);
    fillRounded(cr, x, y, w, h, r, windowBackground(*this));

    // The tab strip: the selected tab (a dot and a title) on a tinted capsule, then a plain one.
    const double stripTop = y + 2.5;
    const double selectedWidth = 3 + 2.5 + 2 + 11 + 3;
    fillRounded(cr, x + 3.5, stripTop, selectedWidth, 6.5, 1.5, quaternary(*this), 0.55);
    cr->arc(x + 3.5 + 3 + 1.25, stripTop + 3.25, 1.25, 0, 2 * G_PI);
    setColour(cr, accent(*this));
    cr->fill();
    line(cr, x + 3.5 + 3 + 2.5 + 2, stripTop + 2.25, 11, 2, 0.5, ink, 0.75);
    const double secondX = x + 3.5 + selectedWidth + 2;
    line(cr, secondX + 3, stripTop + 2.25, 11, 2, 0.5, secondary(*this), 0.5);

    // The divider under the strip, then two lines of the document.
    const double dividerY = stripTop + 6.5 + 1.5;
    cr->rectangle(x, dividerY, w, 1);
    setColour(cr, separator(*this), 0.6);
    cr->fill();
    const double textTop = dividerY + 1 + 3;
    line(cr, x + 6, textTop, 18, 2, 0.8, ink, 0.55);
    line(cr, x + 6, textTop + 4, 36, 1.5, 0.5, ink, 0.3);

    strokeRounded(cr, x, y, w, h, r, 0.75, separator(*this), 0.88);
}

void PickerPicture::drawTranslucent(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
    // A colourful desktop, top-leading to bottom-trailing.
    auto gradient = Cairo::LinearGradient::create(0, 0, width, height);
    gradient->add_color_stop_rgb(0, 0.22, 0.40, 0.95);
    gradient->add_color_stop_rgb(0.5, 0.55, 0.25, 0.85);
    gradient->add_color_stop_rgb(1, 0.85, 0.35, 0.65);
    cr->set_source(gradient);
    cr->paint();

    // A frosted panel: there is no blur behind windows here, so a thick veil of the window
    // colour over a soft wash of the desktop stands in for the material.
    constexpr double w = 68, h = 42, r = 8;
    const double x = (width - w) / 2, y = (height - h) / 2;
    const auto window = windowBackground(*this);
    const auto ink = primary(*this);
    shadow(cr, x, y, w, h, r, 4, 2, 0.25);
    cr->save();
    roundedRect(cr, x, y, w, h, r);
    cr->clip();
    cr->set_source(gradient);
    cr->paint();
    cr->rectangle(x, y, w, h);
    cr->set_source_rgba(1, 1, 1, 0.18);
    cr->fill();
    cr->rectangle(x, y, w, h);
    setColour(cr, window, 0.62);
    cr->fill();
    cr->rectangle(x, y, w, h);
    setColour(cr, window, 0.4);
    cr->fill();
    const double top = y + (h - (2.5 + 2.5 + 2 + 2.5 + 2)) / 2;
    line(cr, x + 8, top, 22, 2.5, 1, ink, 0.75);
    line(cr, x + 8, top + 5, 38, 2, 0.8, ink, 0.4);
    line(cr, x + 8, top + 9.5, 28, 2, 0.8, ink, 0.4);
    cr->restore();
    strokeRounded(cr, x, y, w, h, r, 0.75, rgb(1, 1, 1), 0.6);
}

void PickerPicture::drawSolid(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy) {
    constexpr double w = 68, h = 42, r = 8;
    const double x = cx - w / 2, y = cy - h / 2;
    shadow(cr, x, y, w, h, r, 4, 2, 0.25);
    cr->save();
    roundedRect(cr, x, y, w, h, r);
    cr->clip();
    cr->rectangle(x, y, w / 2, h);
    cr->set_source_rgb(1, 1, 1);
    cr->fill();
    cr->rectangle(x + w / 2, y, w / 2, h);
    cr->set_source_rgb(0.13, 0.13, 0.15);
    cr->fill();
    const double top = y + (h - (2.5 + 2.5 + 2 + 2.5 + 2)) / 2;
    struct Half {
        double left;
        Gdk::RGBA colour;
        double opacities[3];
    };
    for (const Half& half :
         {Half{x, rgb(0, 0, 0), {0.85, 0.4, 0.4}}, Half{x + w / 2, rgb(1, 1, 1), {0.9, 0.45, 0.45}}}) {
        line(cr, half.left + 6, top, 14, 2.5, 1, half.colour, half.opacities[0]);
        line(cr, half.left + 6, top + 5, 20, 2, 0.8, half.colour, half.opacities[1]);
        line(cr, half.left + 6, top + 9.5, 16, 2, 0.8, half.colour, half.opacities[2]);
    }
    cr->restore();
    strokeRounded(cr, x, y, w, h, r, 0.75, separator(*this), 0.85);
}

}  // namespace quillmere
