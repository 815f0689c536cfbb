// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/Typography.h"
#include "preferences/SlidingPill.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A compact segmented control: fixed 80 × 24 segments in a tinted tray; the chosen segment
// sits on a raised pill that glides to a newly chosen one, and the segment under the pointer
// (when not chosen) gets a faint fill that fades in and out. It only reports clicks, also on
// the chosen segment; the caller stores the choice and shows it with setSelected...().
class SegmentedTray : public Gtk::Box {
public:
    [[nodiscard]] SlidingPill& pill() { return pill_; }
    [[nodiscard]] std::size_t segmentCount() const { return segments_.size(); }
    [[nodiscard]] Gtk::Button& segment(std::size_t index) { return *segments_.at(index); }
    [[nodiscard]] std::optional<std::size_t> selectedIndex() const { return selected_; }
    [[nodiscard]] std::optional<std::size_t> hoveredIndex() const { return hovered_; }

protected:
    SegmentedTray(std::string pillId, SegmentNamespace& segmentNamespace);

    Gtk::Button& addSegment(Gtk::Widget& label, std::function<void()> onClick);
    void showSelected(std::optional<std::size_t> index, std::optional<AnimatedValue::Spring> spring);
    // Segments restyle their labels when the choice changes (the font control's weights).
    virtual void selectionChanged() {}

private:
    void hover(std::size_t index, bool inside);
    void refresh();

    // The row is declared first so that it outlives the pill holding it.
    Gtk::Box row_;
    SlidingPill pill_;
    // Borrowed from row_.
    std::vector<Gtk::Button*> segments_;
    std::optional<std::size_t> selected_;
    std::optional<std::size_t> hovered_;
};

// The theme control: System, Light, Dark, with their symbols.
class TavrishThemeSegmentedControl final : public SegmentedTray {
public:
    TavrishThemeSegmentedControl(AppTheme selected, SegmentNamespace& segmentNamespace,
                                 std::function<void(AppTheme)> onSelect);

    void setSelected(AppTheme theme, std::optional<AnimatedValue::Spring> spring);
    [[nodiscard]] AppTheme selected() const { return selected_; }

private:
    AppTheme selected_;
};

// A typeface control over the faces given, each label drawn in its own face ("Serif" in the
// serif face, "Mono" monospaced). A face that is not offered shows no pill.
class TavrishFontSegmentedControl final : public SegmentedTray {
public:
    TavrishFontSegmentedControl(std::vector<ReadingFont> fonts, ReadingFont selected,
                                SegmentNamespace& segmentNamespace, const std::string& group,
                                std::function<void(ReadingFont)> onSelect);

    void setSelected(ReadingFont font, std::optional<AnimatedValue::Spring> spring);
    [[nodiscard]] ReadingFont selected() const { return selected_; }
    [[nodiscard]] const std::vector<ReadingFont>& fonts() const { return fonts_; }

    // "System", "Serif", "Mono".
    [[nodiscard]] static const char* labelFor(ReadingFont font);

private:
    void selectionChanged() override;

    std::vector<ReadingFont> fonts_;
    ReadingFont selected_;
    std::vector<Gtk::Label*> labels_;
};

}  // namespace quillmere
