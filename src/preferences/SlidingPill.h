// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AnimatedValue.h"

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include <map>
#include <optional>
#include <string>

namespace quillmere {

// The selection pill of one group of choices (segments, cards): a container that draws the
// pill behind its content and moves it, frame and all, to the chosen element. A change made
// with a spring glides the pill there from wherever it is shown, even mid-flight; one spring
// per group, so the pill never jumps. The pill's look comes from its style classes.
class SlidingPill final : public Gtk::Widget {
public:
    // `id` names the pill in its namespace (e.g. "theme_pill"); `pillClass` styles it.
    SlidingPill(std::string id, const char* pillClass);
    ~SlidingPill() override;
    SlidingPill(const SlidingPill&) = delete;
    SlidingPill& operator=(const SlidingPill&) = delete;

    [[nodiscard]] const std::string& id() const { return id_; }
    void setChild(Gtk::Widget& child);

    // Puts the pill behind `anchor`, a descendant of the child, or hides it for none. Without a
    // spring it lands at once; a pill that was hidden appears where it belongs.
    void select(Gtk::Widget* anchor, std::optional<AnimatedValue::Spring> spring);
    [[nodiscard]] Gtk::Widget* selected() const { return anchorAlive_ ? anchor_ : nullptr; }

    // The pill's frame in this widget's coordinates while it is shown.
    struct Frame final {
        double x = 0, y = 0, width = 0, height = 0;
    };
    [[nodiscard]] std::optional<Frame> pillFrame() const;
    [[nodiscard]] bool isMoving() const { return progress_.isAnimating(); }
    [[nodiscard]] Gtk::Widget& pill() { return pill_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    [[nodiscard]] std::optional<Frame> anchorFrame() const;
    void unparentChildren();

    std::string id_;
    // Child widgets: the pill under the content.
    Gtk::Box pill_;
    Gtk::Widget* child_ = nullptr;
    // Borrowed: a descendant of the child.
    Gtk::Widget* anchor_ = nullptr;
    // Cleared by GObject when they go, so a child destroyed first is never touched again.
    GtkWidget* childAlive_ = nullptr;
    GtkWidget* anchorAlive_ = nullptr;
    // Where the current move started, and where the pill was last drawn.
    std::optional<Frame> from_;
    std::optional<Frame> shown_;
    AnimatedValue progress_;
    sigc::connection disposed_;
};

// The one namespace in which the settings window's pills are found by their identifiers
// ("theme_pill", "win_capsule", "width_pill", ...). It only names them; each pill moves on
// its own.
class SegmentNamespace final {
public:
    void add(SlidingPill& pill) { pills_[pill.id()] = &pill; }
    [[nodiscard]] SlidingPill* pill(const std::string& id) const {
        const auto found = pills_.find(id);
        return found == pills_.end() ? nullptr : found->second;
    }

private:
    // Borrowed: the pills live in the window's widget tree.
    std::map<std::string, SlidingPill*> pills_;
};

}  // namespace quillmere
