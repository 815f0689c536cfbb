// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/CustomTabScrollBar.h"

#include "tabs/TabScrollController.h"
#include "platform/AnimatedValue.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gesturedrag.h>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr std::chrono::milliseconds kShowFade{200};
constexpr std::chrono::milliseconds kHoverFade{150};

GdkRGBA textColour(Gtk::Widget& widget, double alpha) {
    GdkRGBA colour;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(widget.gobj()), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
    colour.alpha = static_cast<float>(colour.alpha * alpha);
    return colour;
}

void capsule(GtkSnapshot* snapshot, double x, double y, double width, double height, const GdkRGBA& colour) {
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                                      static_cast<float>(width), static_cast<float>(height));
    GskRoundedRect rect;
    gsk_rounded_rect_init_from_rect(&rect, &bounds, static_cast<float>(height / 2));
    gtk_snapshot_push_rounded_clip(snapshot, &rect);
    gtk_snapshot_append_color(snapshot, &colour, &bounds);
    gtk_snapshot_pop(snapshot);
}

}  // namespace

CustomTabScrollBar::CustomTabScrollBar(TabScrollController& controller, double barHeight)
    : controller_(controller), barHeight_(barHeight) {
    add_css_class("quillmere-tab-scroll-bar");
    gtk_widget_set_cursor_from_name(gobj(), "default");
    opacity_ = std::make_unique<AnimatedValue>(*this, 0, [this](double value) { set_opacity(value); });
    emphasis_ = std::make_unique<AnimatedValue>(*this, 0, [this](double) { queue_draw(); });
    set_opacity(0);
    set_can_target(false);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        isHovering_ = true;
        emphasis_->easeOutTo(1, kHoverFade);
        refresh();
    });
    motion->signal_leave().connect([this] {
        isHovering_ = false;
        emphasis_->easeOutTo(0, kHoverFade);
        refresh();
    });
    add_controller(motion);

    auto drag = Gtk::GestureDrag::create();
    // Claimed at once: the strip lies in the header, whose window handle would otherwise take
    // the drag as a move of the whole window.
    drag->signal_drag_begin().connect([this, gesture = drag.get()](double x, double) {
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        dragBegan(x);
    });
    drag->signal_drag_update().connect([this](double dx, double) { dragMoved(dx); });
    drag->signal_drag_end().connect([this](double, double) { dragEnded(); });
    add_controller(drag);

    changed_ = controller_.signalChanged().connect([this] { refresh(); });
}

CustomTabScrollBar::~CustomTabScrollBar() = default;

void CustomTabScrollBar::setTabBarHovered(bool hovered) {
    if (isTabBarHovered_ == hovered) return;
    isTabBarHovered_ = hovered;
    refresh();
}

tabstrip::ScrollBarLayout CustomTabScrollBar::layout() const {
    return tabstrip::ScrollBarLayout::compute(get_width(), controller_.contentWidth(), controller_.scrollOffset());
}

void CustomTabScrollBar::refresh() {
    const auto current = layout();
    // Takes the pointer only while there is something to scroll.
    set_can_target(current.overflow);
    const bool visible = tabstrip::scrollBarVisible(current.overflow, isHovering_, isTabBarHovered_,
                                                    controller_.isDragging(), controller_.isRecentlyScrolled());
    if (visible != shown_) {
        shown_ = visible;
        opacity_->easeOutTo(visible ? 1 : 0, kShowFade);
    }
    queue_draw();
}

void CustomTabScrollBar::dragBegan(double x) {
    dragLayout_ = layout();
    controller_.setDragging(true);
    if (auto target = dragLayout_.pressTarget(x)) {
        controller_.scrollTo(*target);
        dragStartOffset_ = *target;
    } else {
        dragStartOffset_ = controller_.scrollOffset();
    }
}

void CustomTabScrollBar::dragMoved(double dx) {
    if (!controller_.isDragging()) return;
    controller_.scrollTo(dragLayout_.dragTarget(dragStartOffset_, dx));
}

void CustomTabScrollBar::dragEnded() { controller_.setDragging(false); }

void CustomTabScrollBar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = orientation == Gtk::Orientation::VERTICAL ? static_cast<int>(std::ceil(barHeight_)) : 0;
}

void CustomTabScrollBar::size_allocate_vfunc(int, int, int) { refresh(); }

void CustomTabScrollBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto current = layout();
    if (!current.overflow) return;
    auto* s = snapshot->gobj();
    const double y = get_height() - barHeight_;
    const double emphasis = std::clamp(emphasis_->value(), 0.0, 1.0);
    const bool dragging = controller_.isDragging();
    // A faint separator colour, stronger while the bar is hovered or dragged.
    const double trackAlpha = dragging ? 0.2 : 0.08 + (0.2 - 0.08) * emphasis;
    capsule(s, 0, y, current.width, barHeight_, textColour(*this, 0.5 * trackAlpha));
    // The label colour while dragged or hovered, else the secondary label colour.
    const double thumbAlpha = dragging ? 0.68 : 0.42 * 0.55 + (0.55 - 0.42 * 0.55) * emphasis;
    capsule(s, current.thumbX, y, current.thumbLength, barHeight_, textColour(*this, thumbAlpha));
}

}  // namespace quillmere
