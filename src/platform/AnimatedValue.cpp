// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AnimatedValue.h"

#include <adwaita.h>

#include <cmath>
#include <numbers>

namespace quillmere {

// Value and target both start at initial. apply is not called until the first new value arrives.
AnimatedValue::AnimatedValue(Gtk::Widget& widget, double initial, std::function<void(double)> apply)
    : widget_(widget), value_(initial), target_(initial), apply_(std::move(apply)) {}

// Stopping disconnects the handlers, so no animation calls back into a destroyed object.
AnimatedValue::~AnimatedValue() { stop(); }

void AnimatedValue::springTo(double target, Spring spring, std::function<void()> done) {
    // Stiffness is (2π/response)² with a mass of 1. For the default response of 0.22 s: 2π/0.22 ≈
    // 28.56, squared ≈ 815.7.
    const double stiffness = std::pow(2 * std::numbers::pi / spring.response, 2);
    AdwSpringParams* params = adw_spring_params_new(spring.dampingFraction, 1, stiffness);
    // Velocity is carried over only from a spring that is still playing. A timed or finished
    // animation hands over zero.
    double velocity = 0;
    if (animation_ && ADW_IS_SPRING_ANIMATION(animation_) &&
        adw_animation_get_state(animation_) == ADW_ANIMATION_PLAYING) {
        velocity = adw_spring_animation_get_velocity(ADW_SPRING_ANIMATION(animation_));
    }
    // The animation takes over the parameters and the target.
    AdwAnimation* animation =
        adw_spring_animation_new(widget_.gobj(), value_, target, params,
                                 adw_callback_animation_target_new(&AnimatedValue::receive, this, nullptr));
    // A spring that takes over keeps the motion of the one before.
    adw_spring_animation_set_initial_velocity(ADW_SPRING_ANIMATION(animation), velocity);
    play(animation, target, std::move(done));
}

// Starts from the current value with no carried velocity, whatever was running before.
void AnimatedValue::easeOutTo(double target, std::chrono::milliseconds duration, std::function<void()> done) {
    AdwAnimation* animation =
        adw_timed_animation_new(widget_.gobj(), value_, target, static_cast<guint>(duration.count()),
                                adw_callback_animation_target_new(&AnimatedValue::receive, this, nullptr));
    adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), ADW_EASE_OUT_QUAD);
    play(animation, target, std::move(done));
}

// Clears done_ so no earlier callback runs. It applies the target synchronously, with no
// animation.
void AnimatedValue::jumpTo(double target) {
    stop();
    target_ = target;
    done_ = nullptr;
    receive(target, this);
}

bool AnimatedValue::isAnimating() const {
    return animation_ && adw_animation_get_state(animation_) == ADW_ANIMATION_PLAYING;
}

// Stopping first pauses the old animation, so its done never runs. The new animation's reference
// is owned here and released in stop().
void AnimatedValue::play(AdwAnimation* animation, double target, std::function<void()> done) {
    stop();
    animation_ = animation;
    target_ = target;
    done_ = std::move(done);
    g_signal_connect(animation_, "done", G_CALLBACK(&AnimatedValue::finished), this);
    // Lands at once when animations are off or the widget is not mapped.
    adw_animation_play(animation_);
}

// animation_ is cleared before the pause, so any callback the pause triggers finds no current
// animation.
void AnimatedValue::stop() {
    if (!animation_) return;
    AdwAnimation* animation = animation_;
    animation_ = nullptr;
    g_signal_handlers_disconnect_by_data(animation, this);
    // Pausing keeps the value where it is and never reports done.
    adw_animation_pause(animation);
    g_object_unref(animation);
}

// Trampoline for the callback target. value_ is updated before apply runs, so apply may read
// value().
void AnimatedValue::receive(double value, void* self) {
    auto* animated = static_cast<AnimatedValue*>(self);
    animated->value_ = value;
    if (animated->apply_) animated->apply_(value);
}

// A done from an animation that is no longer current is ignored. done_ is moved out before the
// call, so the callback may start a new move with its own done.
void AnimatedValue::finished(AdwAnimation* animation, void* self) {
    auto* animated = static_cast<AnimatedValue*>(self);
    if (animation != animated->animation_) return;
    auto done = std::move(animated->done_);
    animated->done_ = nullptr;
    if (done) done();
}

}  // namespace quillmere
