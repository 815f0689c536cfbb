// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/widget.h>

#include <chrono>
#include <functional>

typedef struct _AdwAnimation AdwAnimation;

namespace quillmere {

// One number of a widget's look (a scale, a progress) driven by libadwaita's springs and eases.
// With animations off in GTK's settings, or while the widget is not on screen, every change
// lands at once.
class AnimatedValue final {
public:
    // A spring of `response` seconds and damping fraction `dampingFraction`.
    struct Spring final {
        double response = 0.22;
        double dampingFraction = 0.82;
    };

    // `apply` receives every new value.
    AnimatedValue(Gtk::Widget& widget, double initial, std::function<void(double)> apply);
    ~AnimatedValue();
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;

    // Moves to `target`; `done` runs once it is reached (not when a later move takes over).
    void springTo(double target, Spring spring, std::function<void()> done = {});
    void easeOutTo(double target, std::chrono::milliseconds duration, std::function<void()> done = {});
    void jumpTo(double target);

    [[nodiscard]] double value() const { return value_; }
    [[nodiscard]] double target() const { return target_; }
    [[nodiscard]] bool isAnimating() const;

private:
    void play(AdwAnimation* animation, double target, std::function<void()> done);
    void stop();
    static void receive(double value, void* self);
    static void finished(AdwAnimation* animation, void* self);

    Gtk::Widget& widget_;
    double value_;
    double target_;
    std::function<void(double)> apply_;
    std::function<void()> done_;
    AdwAnimation* animation_ = nullptr;
};

}  // namespace quillmere
