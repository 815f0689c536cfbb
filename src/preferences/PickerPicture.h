// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/drawingarea.h>

#include <cstdint>

namespace quillmere {

// The miniatures of the window mode and backdrop cards, drawn in the current style's colours
// and redrawn when the scheme changes: two overlapping windows, a window with a tab strip, a
// frosted panel over a colourful desktop, a page half light and half dark.
class PickerPicture final : public Gtk::DrawingArea {
public:
    enum class Kind : std::uint8_t { separate, tabs, translucent, solid };

    explicit PickerPicture(Kind kind);

    [[nodiscard]] Kind kind() const { return kind_; }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    void drawSeparate(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy);
    void drawTabs(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy);
    void drawTranslucent(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height);
    void drawSolid(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy);

    Kind kind_;
};

// Redraws the widget whenever the application switches between light and dark.
void redrawOnSchemeChange(Gtk::Widget& widget);

}  // namespace quillmere
