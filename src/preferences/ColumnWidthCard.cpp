// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/ColumnWidthCard.h"

#include "preferences/PickerPicture.h"
#include "preferences/PreferencesStyle.h"
#include "preferences/SettingsDrawing.h"

namespace quillmere {

using namespace drawing;

ColumnWidthCard::Column ColumnWidthCard::columnFor(PageWidthPreset preset, double pageWidth) {
    // Example: pageWidth 120 with a factor of 0.5 gives full 100, width 50 and x 10 + 25 = 35.
    // Pages under 20 px wide get a zero-width column at x 10.
    const double full = std::max(0.0, pageWidth - 20);
    const double width = full * preset.previewColumnFactor();
    return {10 + (full - width) / 2, width};
}

// Stacks the preview overlay (drawn page, outline and optional badge) above the title and label.
// follow() attaches the click action.
ColumnWidthCard::ColumnWidthCard(PageWidthPreset preset, bool isSelected, std::function<void()> action)
    : SelectableCard(isSelected),
      preset_(preset),
      column_(Gtk::Orientation::VERTICAL, 8),
      names_(Gtk::Orientation::VERTICAL, 2),
      title_(std::string(preset.title())),
      label_(preset.label()) {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-width-card");
    set_has_frame(false);
    set_focus_on_click(false);
    set_hexpand(true);

    page_.set_content_height(kPreviewHeight);
    page_.set_hexpand(true);
    page_.set_draw_func(sigc::mem_fun(*this, &ColumnWidthCard::drawPage));
    redrawOnSchemeChange(page_);
    preview_.set_child(page_);
    preview_.add_css_class("quillmere-width-outline-frame");
    preview_.set_overflow(Gtk::Overflow::HIDDEN);
    outline_.add_css_class("quillmere-width-outline");
    outline_.set_can_target(false);
    preview_.add_overlay(outline_);
    // Only the standard preset gets the badge; hasBadge() reports whether it has one.
    if (preset == PageWidthPreset::standard) {
        badge_ = std::make_unique<DiscreteDefaultBadge>();
        preview_.add_overlay(*badge_);
    }

    title_.add_css_class("quillmere-width-title");
    label_.add_css_class("quillmere-width-label");
    for (auto* text : {&title_, &label_}) {
        text->set_single_line_mode(true);
        text->set_ellipsize(Pango::EllipsizeMode::END);
    }
    names_.add_css_class("quillmere-width-names");
    names_.set_halign(Gtk::Align::CENTER);
    names_.append(title_);
    names_.append(label_);

    column_.append(preview_);
    column_.append(names_);
    set_child(column_);

    follow(std::move(action));
}

void ColumnWidthCard::refresh() {
    // The page is redrawn as well, because drawPage picks its ink and opacities from isSelected().
    markState(outline_, names_);
    page_.queue_draw();
}

void ColumnWidthCard::drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // The page itself, a rounded fill in the control background at 65 % opacity.
    fillRounded(cr, 0, 0, width, height, 6, controlBackground(*this), 0.65);
    const auto [x, columnWidth] = columnFor(preset_, width);
    const auto ink = isSelected() ? accent(*this) : primary(*this);
    const double headingOpacity = isSelected() ? 1 : 0.55;
    const double bodyOpacity = isSelected() ? 0.7 : 0.3;
    // Heading, a full line and a shorter one, centred in the page's height.
    const double top = (height - (3 + 3.5 + 2 + 3.5 + 2)) / 2;
    fillRounded(cr, x, top, columnWidth * 0.6, 3, 1.5, ink, headingOpacity);
    // 6.5 below the heading: its 3 px height plus the 3.5 px gap; the next bar sits at 12 for the
    // same reason.
    fillRounded(cr, x, top + 6.5, columnWidth, 2, 1, ink, bodyOpacity);
    fillRounded(cr, x, top + 12, columnWidth * 0.78, 2, 1, ink, bodyOpacity);
}

}  // namespace quillmere
