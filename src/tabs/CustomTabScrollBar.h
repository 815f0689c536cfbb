// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScopedConnection.h"
#include "tabs/TabStripGeometry.h"

#include <gtkmm/widget.h>

#include <memory>

namespace quillmere {

class AnimatedValue;
class TabScrollController;

// The tab strip's own thin scroll bar: a track and a thumb along the bottom of its area, shown
// only while the row overflows and the pointer is near, the bar is dragged, or the row was just
// scrolled. Pressing beside the thumb centres it on the pointer; dragging moves the row.
class CustomTabScrollBar final : public Gtk::Widget {
public:
    CustomTabScrollBar(TabScrollController& controller, double barHeight);
    ~CustomTabScrollBar() override;
    CustomTabScrollBar(const CustomTabScrollBar&) = delete;
    CustomTabScrollBar& operator=(const CustomTabScrollBar&) = delete;

    void setTabBarHovered(bool hovered);

    [[nodiscard]] tabstrip::ScrollBarLayout layout() const;
    [[nodiscard]] bool isShown() const { return shown_; }
    [[nodiscard]] bool isHovering() const { return isHovering_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void refresh();
    void dragBegan(double x);
    void dragMoved(double dx);
    void dragEnded();

    // Borrowed
    TabScrollController& controller_;

    // Owned
    double barHeight_;
    bool isTabBarHovered_ = false;
    bool isHovering_ = false;
    bool shown_ = false;
    double dragStartOffset_ = 0;
    tabstrip::ScrollBarLayout dragLayout_;
    std::unique_ptr<AnimatedValue> opacity_;
    std::unique_ptr<AnimatedValue> emphasis_;
    platform::ScopedConnection changed_;
};

}  // namespace quillmere
