// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/TavrishSegmentedControl.h"

#include "preferences/PreferencesStyle.h"
#include "preferences/SettingsDrawing.h"

#include <gtkmm/image.h>
#include <pangomm/attrlist.h>

#include <algorithm>

namespace quillmere {

namespace {

struct ThemeSegment {
    AppTheme theme;
    const char* icon;
    const char* label;
};

// The order here is the order of the segments, and setSelected turns a theme into a segment index
// by its position in this table.
constexpr ThemeSegment kThemeSegments[] = {
    {AppTheme::system, "emblem-system-symbolic", "System"},
    {AppTheme::light, "weather-clear-symbolic", "Light"},
    {AppTheme::dark, "weather-clear-night-symbolic", "Dark"},
};

// Replaces the label's attribute list with a single font-description attribute, so the whole text
// is drawn in the given face.
void setFont(Gtk::Label& label, const DisplayFont& font) {
    Pango::AttrList attributes;
    auto attribute = Pango::Attribute::create_attr_font_desc(Pango::FontDescription(font.pangoDescription()));
    attributes.insert(attribute);
    label.set_attributes(attributes);
}

}  // namespace

// The tray holds the pill and the pill holds the row of buttons, so the pill is drawn behind the
// segments. The namespace keeps only a pointer to the pill, so it must not be used after the tray
// is gone.
SegmentedTray::SegmentedTray(std::string pillId, SegmentNamespace& segmentNamespace)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0),
      row_(Gtk::Orientation::HORIZONTAL, 2),
      pill_(std::move(pillId), "quillmere-segment-pill") {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-segment-tray");
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::CENTER);
    pill_.setChild(row_);
    append(pill_);
    segmentNamespace.add(pill_);
}

// A segment's index is its position in segments_ when it is added, and the hover callback captures
// it. Segments are only ever appended here, so that index stays valid. refresh gives the new
// segment the current classes.
Gtk::Button& SegmentedTray::addSegment(Gtk::Widget& label, std::function<void()> onClick) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("quillmere-segment");
    button->set_has_frame(false);
    button->set_focus_on_click(false);
    button->set_size_request(80, 24);
    button->set_child(label);
    button->signal_clicked().connect([onClick = std::move(onClick)] { onClick(); });
    const std::size_t index = segments_.size();
    trackHover(*button, [this, index](bool inside) { hover(index, inside); });
    row_.append(*button);
    segments_.push_back(button);
    refresh();
    return *button;
}

// An index past the last segment counts as no selection, which hides the pill. The spring is
// passed on only when the selection changes, so showing the same segment again, such as after a
// click on the chosen one, lands at once. Then the classes are restyled and subclasses react
// through selectionChanged.
void SegmentedTray::showSelected(std::optional<std::size_t> index, std::optional<AnimatedValue::Spring> spring) {
    if (index && *index >= segments_.size()) index.reset();
    const bool changed = index != selected_;
    selected_ = index;
    pill_.select(index ? segments_[*index] : nullptr, changed ? spring : std::nullopt);
    refresh();
    selectionChanged();
}

void SegmentedTray::hover(std::size_t index, bool inside) {
    if (inside) {
        // Any enter takes over the hover, whatever segment held it before.
        hovered_ = index;
    } else if (hovered_ == index) {
        // A leave that comes after the neighbour's enter leaves the neighbour highlighted.
        hovered_.reset();
    }
    refresh();
}

// A segment that is both chosen and hovered gets only "selected", so the hover fill never shows on
// the chosen one. Each class is set or cleared every time, so repeated calls give the same result.
void SegmentedTray::refresh() {
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        auto& segment = *segments_[index];
        const bool selected = selected_ == index;
        const bool hovered = hovered_ == index && !selected;
        if (selected) segment.add_css_class("selected");
        else segment.remove_css_class("selected");
        if (hovered) segment.add_css_class("hovering");
        else segment.remove_css_class("hovering");
    }
}

// Builds one segment per table entry, an 11-pixel icon beside its label. It then shows the initial
// theme without a spring, so the pill starts in place.
TavrishThemeSegmentedControl::TavrishThemeSegmentedControl(AppTheme selected, SegmentNamespace& segmentNamespace,
                                                           std::function<void(AppTheme)> onSelect)
    : SegmentedTray("theme_pill", segmentNamespace), selected_(selected) {
    for (const auto& entry : kThemeSegments) {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        content->set_halign(Gtk::Align::CENTER);
        content->set_valign(Gtk::Align::CENTER);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name(entry.icon);
        icon->set_pixel_size(11);
        auto* label = Gtk::make_managed<Gtk::Label>(entry.label);
        content->append(*icon);
        content->append(*label);
        // A click only reports the theme. The shown selection changes only when the caller calls
        // setSelected.
        addSegment(*content, [onSelect, theme = entry.theme] {
            if (onSelect) onSelect(theme);
        });
    }
    setSelected(selected, std::nullopt);
}

// The distance from the table's start is the segment index, so dark gives 2. A theme missing from
// the table gives 3, which showSelected treats as no selection.
void TavrishThemeSegmentedControl::setSelected(AppTheme theme, std::optional<AnimatedValue::Spring> spring) {
    selected_ = theme;
    const auto found = std::find_if(std::begin(kThemeSegments), std::end(kThemeSegments),
                                    [theme](const ThemeSegment& entry) { return entry.theme == theme; });
    showSelected(static_cast<std::size_t>(found - std::begin(kThemeSegments)), spring);
}

// The pill id is the group plus "_pill", so group "reading" gives "reading_pill". labels_ is
// filled in the order of fonts_, so labels_[i] and fonts_[i] belong to the same segment.
TavrishFontSegmentedControl::TavrishFontSegmentedControl(std::vector<ReadingFont> fonts, ReadingFont selected,
                                                         SegmentNamespace& segmentNamespace, const std::string& group,
                                                         std::function<void(ReadingFont)> onSelect)
    : SegmentedTray(group + "_pill", segmentNamespace), fonts_(std::move(fonts)), selected_(selected) {
    for (const ReadingFont font : fonts_) {
        auto* label = Gtk::make_managed<Gtk::Label>(labelFor(font));
        label->set_single_line_mode(true);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        labels_.push_back(label);
        addSegment(*label, [onSelect, font] {
            if (onSelect) onSelect(font);
        });
    }
    setSelected(selected, std::nullopt);
}

// A font that is not offered maps to no index, so the pill hides.
void TavrishFontSegmentedControl::setSelected(ReadingFont font, std::optional<AnimatedValue::Spring> spring) {
    selected_ = font;
    const auto found = std::find(fonts_.begin(), fonts_.end(), font);
    showSelected(found == fonts_.end() ? std::nullopt
                                       : std::optional<std::size_t>(static_cast<std::size_t>(found - fonts_.begin())),
                 spring);
}

// Runs after each showSelected. Every label is redrawn in its own face at size 12, medium for the
// chosen one and regular for the rest; with nothing chosen, all are regular.
void TavrishFontSegmentedControl::selectionChanged() {
    for (std::size_t index = 0; index < labels_.size(); ++index) {
        const bool chosen = selectedIndex() == index;
        setFont(*labels_[index], fonts_[index].displayFont(12, chosen ? FontWeight::medium : FontWeight::regular));
    }
}

// The system case breaks out of the switch, so it shares the final "System" with any value not
// listed.
const char* TavrishFontSegmentedControl::labelFor(ReadingFont font) {
    switch (font) {
    case ReadingFont::instrumentSerif: return "Serif";
    case ReadingFont::monospaced: return "Mono";
    case ReadingFont::system: break;
    }
    return "System";
}

}  // namespace quillmere
