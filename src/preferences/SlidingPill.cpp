// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/SlidingPill.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Linear blend: t = 0 gives `from`, t = 1 gives `to`, and mix(10, 30, 0.25) is 15.
double mix(double from, double to, double t) { return from + (to - from) * t; }

}  // namespace

SlidingPill::SlidingPill(std::string id, const char* pillClass)
    : id_(std::move(id)), progress_(*this, 1, [this](double) { queue_allocate(); }) {
    pill_.add_css_class(pillClass);
    // The pill never takes pointer input, so clicks and hover reach the child's cards.
    pill_.set_can_target(false);
    // Stays hidden until select() is given an anchor.
    pill_.set_visible(false);
    pill_.set_parent(*this);
    // A managed container is disposed by GTK before its C++ destructor runs.
    disposed_ = signal_destroy().connect([this] { unparentChildren(); });
}

SlidingPill::~SlidingPill() {
    // The destroy handler is disconnected before the cleanup runs again; a second run finds the
    // weak pointers empty and the pill already unparented, so it does nothing.
    disposed_.disconnect();
    unparentChildren();
}

namespace {

// Moves a GObject weak pointer from the old widget to the new one. GLib sets `alive` to null when
// its widget is finalized, so childAlive_ and anchorAlive_ show whether child_ and anchor_ are
// still live.
void watch(GtkWidget*& alive, Gtk::Widget* widget) {
    if (alive) g_object_remove_weak_pointer(G_OBJECT(alive), reinterpret_cast<gpointer*>(&alive));
    alive = widget ? widget->gobj() : nullptr;
    if (alive) g_object_add_weak_pointer(G_OBJECT(alive), reinterpret_cast<gpointer*>(&alive));
}

}  // namespace

void SlidingPill::unparentChildren() {
    // Only a child that is still parented here is unparented.
    if (childAlive_ && gtk_widget_get_parent(childAlive_) == GTK_WIDGET(gobj())) gtk_widget_unparent(childAlive_);
    watch(childAlive_, nullptr);
    watch(anchorAlive_, nullptr);
    child_ = nullptr;
    anchor_ = nullptr;
    if (pill_.get_parent() == this) pill_.unparent();
}

void SlidingPill::setChild(Gtk::Widget& child) {
    // Replacing the child first unparents the previous one, if it is still ours.
    if (childAlive_ && gtk_widget_get_parent(childAlive_) == GTK_WIDGET(gobj())) gtk_widget_unparent(childAlive_);
    child_ = &child;
    watch(childAlive_, &child);
    // Drawn after the pill, so above it.
    child.insert_after(*this, pill_);
    queue_resize();
}

void SlidingPill::select(Gtk::Widget* anchor, std::optional<AnimatedValue::Spring> spring) {
    // The last frame drawn is where a glide starts from.
    const auto start = shown_;
    anchor_ = anchor;
    watch(anchorAlive_, anchor);
    pill_.set_visible(anchor != nullptr);
    // Lands at once when there is no anchor, no spring (the change was made outside
    // SettingsAnimation::with), no frame drawn yet, or the widget is not mapped.
    if (!anchor || !spring || !start || !get_mapped()) {
        from_.reset();
        progress_.jumpTo(1);
        queue_allocate();
        return;
    }
    // The glide keeps `from_` fixed while the spring carries progress from 0 to 1; each step
    // triggers an allocation that blends toward the anchor's current bounds.
    from_ = start;
    progress_.jumpTo(0);
    progress_.springTo(1, *spring);
}

std::optional<SlidingPill::Frame> SlidingPill::pillFrame() const {
    if (!anchor_) return std::nullopt;
    // While an anchor is set, this can still be empty if no frame has been laid out.
    return shown_;
}

std::optional<SlidingPill::Frame> SlidingPill::anchorFrame() const {
    if (!anchor_ || !anchorAlive_) return std::nullopt;
    graphene_rect_t bounds;
    // The bounds come back in this widget's coordinates; when GTK cannot compute them, there is no
    // target.
    if (!gtk_widget_compute_bounds(anchor_->gobj(), const_cast<GtkWidget*>(gobj()), &bounds)) return std::nullopt;
    return Frame{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

Gtk::SizeRequestMode SlidingPill::get_request_mode_vfunc() const {
    // Without a live child, the size does not depend on the available width or height.
    return childAlive_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void SlidingPill::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                int& minimum_baseline, int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    // A hidden or finalized child gives a size of zero.
    if (childAlive_ && child_->get_visible())
        child_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
}

void SlidingPill::size_allocate_vfunc(int width, int height, int baseline) {
    // The child fills the whole allocation; the pill is then laid out over it.
    if (childAlive_ && child_->get_visible()) child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    const auto target = anchorFrame();
    if (!target) {
        // Clearing shown_ makes the next select() jump instead of gliding.
        shown_.reset();
        return;
    }
    Frame frame = *target;
    if (from_) {
        // For example, from x 0 and width 80 to x 100 and width 60, at t = 0.5 the pill is at x 50
        // with width 70.
        const double t = progress_.value();
        frame = {mix(from_->x, target->x, t), mix(from_->y, target->y, t), mix(from_->width, target->width, t),
                 mix(from_->height, target->height, t)};
    }
    shown_ = frame;
    // Sizes are whole pixels; the position may fall between them, so the glide stays smooth.
    const int pillWidth = std::max(0, static_cast<int>(std::lround(frame.width)));
    const int pillHeight = std::max(0, static_cast<int>(std::lround(frame.height)));
    // The rounding slack is split evenly: a width of 70.4 gives 70 pixels, and the origin moves
    // 0.2 to the right to stay centred.
    const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(frame.x + (frame.width - pillWidth) / 2),
                                                        static_cast<float>(frame.y + (frame.height - pillHeight) / 2));
    gtk_widget_allocate(GTK_WIDGET(pill_.gobj()), pillWidth, pillHeight, -1, gsk_transform_translate(nullptr, &origin));
}

}  // namespace quillmere
