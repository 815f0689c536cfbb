// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preferences/DiscreteDefaultBadge.h"
#include "preferences/SelectableCard.h"
#include "settings/Settings.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

namespace quillmere {

// One card of the Column Width section: a miniature page whose text column is as wide, relative
// to the page, as the preset, the preset's name and width, and the "DEFAULT" badge on the
// standard width. The chosen card's names sit on the "width_pill", drawn behind namesAnchor() by
// the caller's SlidingPill.
class ColumnWidthCard final : public SelectableCard {
public:
    ColumnWidthCard(PageWidthPreset preset, bool isSelected, std::function<void()> action);

    [[nodiscard]] PageWidthPreset preset() const { return preset_; }
    [[nodiscard]] Gtk::Widget& namesAnchor() { return names_; }
    [[nodiscard]] bool hasBadge() const { return badge_ != nullptr; }

    // The text column of the miniature page, for a page `pageWidth` wide: the page less its
    // 10 px side paddings, scaled by the preset's factor about the centre.
    struct Column final {
        double x = 0, width = 0;
    };
    [[nodiscard]] static Column columnFor(PageWidthPreset preset, double pageWidth);

    static constexpr int kPreviewHeight = 50;

private:
    void drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    void refresh() override;

    PageWidthPreset preset_;
    // Owned; declared before the overlay holding it, so it goes after it.
    std::unique_ptr<DiscreteDefaultBadge> badge_;
    // Child widgets.
    Gtk::Box column_;
    Gtk::Overlay preview_;
    Gtk::DrawingArea page_;
    Gtk::Box outline_;
    Gtk::Box names_;
    Gtk::Label title_;
    Gtk::Label label_;
};

}  // namespace quillmere
