// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/TavrishSliderRow.h"

#include "preferences/PreferencesStyle.h"
#include "preferences/SettingsAnimation.h"
#include "preferences/SettingsDrawing.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere {

// hovering_ and the "hovering" class follow the pointer together, so the style and isHovering
// agree. The empty-action guard makes a click with no action do nothing.
SliderStepperButton::SliderStepperButton(const char* iconName, std::function<void()> action) {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-stepper");
    set_has_frame(false);
    set_focus_on_click(false);
    set_size_request(22, 22);
    icon_.set_from_icon_name(iconName);
    icon_.set_pixel_size(9);
    set_child(icon_);
    trackHover(*this, [this](bool inside) {
        hovering_ = inside;
        if (inside) add_css_class("hovering");
        else remove_css_class("hovering");
    });
    signal_clicked().connect([action = std::move(action)] {
        if (action) action();
    });
}

// Disabled simply means insensitive. An unchanged state returns early, so set_sensitive runs only
// on a real change.
void SliderStepperButton::setDisabled(bool disabled) {
    if (disabled == isDisabled()) return;
    set_sensitive(!disabled);
}

// NaN gives 0. Other values are clamped to ±9.2e18, just inside the 64-bit range, before
// truncation, so the cast cannot overflow: 16.9 gives 16, -2.5 gives -2, and infinity gives
// 9200000000000000000.
std::int64_t TavrishSliderRow::wholePart(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -limit, limit)));
}

// Members are built in declaration order. The binding, bounds and default come before the
// children, and glide_ comes after slider_, which it is given. The step lambdas capture this but
// run only on later clicks. The adjustment starts at lower, and update at the end moves it to the
// bound value.
TavrishSliderRow::TavrishSliderRow(const std::string& title, const std::optional<std::string>& subtitle, Binding value,
                                   double lower, double upper, double defaultValue)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 18),
      value_(std::move(value)),
      lower_(lower),
      upper_(upper),
      default_(defaultValue),
      texts_(Gtk::Orientation::VERTICAL, 2),
      controls_(Gtk::Orientation::HORIZONTAL, 8),
      minus_("list-remove-symbolic", [this] { step(-1); }),
      slider_(Gtk::Adjustment::create(lower, lower, upper, 1, 1, 0), Gtk::Orientation::HORIZONTAL),
      plus_("list-add-symbolic", [this] { step(1); }),
      glide_(slider_, lower, [this](double value) { showSliderValue(value); }) {
    PreferencesStyle::ensureInstalled();
    title_.set_text(title);
    title_.add_css_class("quillmere-settings-title");
    title_.set_xalign(0);
    subtitle_.add_css_class("quillmere-settings-subtitle");
    subtitle_.add_css_class("picker");
    subtitle_.set_xalign(0);
    subtitle_.set_single_line_mode(true);
    subtitle_.set_ellipsize(Pango::EllipsizeMode::END);
    subtitle_.set_visible(subtitle.has_value());
    if (subtitle) subtitle_.set_text(*subtitle);
    texts_.append(title_);
    texts_.append(subtitle_);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.set_hexpand(true);
    spacer_.set_size_request(16, -1);

    reset_.add_css_class("quillmere-size-reset");
    reset_.set_has_frame(false);
    reset_.set_focus_on_click(false);
    reset_.set_size_request(20, 20);
    reset_.set_valign(Gtk::Align::CENTER);
    resetIcon_.set_from_icon_name("object-rotate-left-symbolic");
    resetIcon_.set_pixel_size(9);
    reset_.set_child(resetIcon_);
    // Uses the default's whole part, so a default of 16.0 reads "Reset to default (16 pt)".
    reset_.set_tooltip_text("Reset to default (" + std::to_string(wholePart(defaultValue)) + " pt)");
    reset_.signal_clicked().connect(
        [this] { SettingsAnimation::with(SettingsAnimation::kWrite, [this] { value_.set(default_); }); });

    slider_.add_css_class("quillmere-size-slider");
    slider_.set_draw_value(false);
    slider_.set_digits(0);
    // Dragging moves in whole steps from the lower bound.
    slider_.set_round_digits(0);
    slider_.set_size_request(180, -1);
    slider_.set_valign(Gtk::Align::CENTER);
    slider_.set_focus_on_click(false);
    // Only drags, clicks and keys change the size: the wheel scrolls the page, caught before the
    // slider's own handler.
    auto wheel = Gtk::EventControllerScroll::create();
    wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // In the capture phase this handler sees the wheel before the scale does, and scrollPage
    // always returns true, so the event is consumed. Surface units mark pixel deltas such as a
    // touchpad's.
    wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    wheel->signal_scroll().connect(
        [this, controller = wheel.get()](double, double dy) {
            return scrollPage(dy, gtk_event_controller_scroll_get_unit(controller->gobj()) == GDK_SCROLL_UNIT_SURFACE);
        },
        false);
    slider_.add_controller(wheel);
    // updating_ is set while showSliderValue moves the slider, so glide frames are not written
    // back to the binding. A value the user picks is rounded and clamped, so 15.6 becomes 16, and
    // it is written only if it differs from the stored one.
    slider_.signal_value_changed().connect([this] {
        if (updating_) return;
        const double chosen = std::clamp(std::round(slider_.get_value()), lower_, upper_);
        // The slider itself writes without animation.
        if (chosen != value_.get()) value_.set(chosen);
    });

    minus_.set_valign(Gtk::Align::CENTER);
    plus_.set_valign(Gtk::Align::CENTER);
    readout_.add_css_class("quillmere-size-readout");
    readout_.set_size_request(44, -1);
    readout_.set_xalign(1);

    controls_.append(reset_);
    controls_.append(minus_);
    controls_.append(slider_);
    controls_.append(plus_);
    controls_.append(readout_);
    controls_.set_valign(Gtk::Align::CENTER);

    append(texts_);
    append(spacer_);
    append(controls_);
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(12);
    set_margin_bottom(12);
    update();
}

// This is the one place that brings the slider, the reset button, both steppers and the readout in
// line with the bound value.
void TavrishSliderRow::update() {
    const double value = value_.get();
    // A step or reset glides the slider there with its spring; a drag lands at once.
    const auto spring = SettingsAnimation::current();
    // A glide needs both an active spring and a mapped slider; otherwise the slider jumps.
    if (spring && slider_.get_mapped()) {
        // A repeated update toward the same target starts no new spring, so a glide under way is
        // not restarted.
        if (glide_.target() != value) {
            // From where the slider stands; a glide under way keeps its motion.
            if (!glide_.isAnimating()) glide_.jumpTo(slider_.get_value());
            glide_.springTo(value, *spring);
        }
    } else {
        glide_.jumpTo(value);
    }
    // Compared by whole part, so 16.4 against a default of 16 hides the reset button.
    const bool showsReset = wholePart(value) != wholePart(default_);
    // Bounds are inclusive, and a stored value beyond a bound also disables that side's stepper.
    const bool minusDisabled = value <= lower_;
    const bool plusDisabled = value >= upper_;
    // A focused control that goes away hands the keyboard to its neighbour, not to the window.
    if (reset_.has_focus() && !showsReset) {
        if (minusDisabled) slider_.grab_focus();
        else minus_.grab_focus();
    }
    if ((minus_.has_focus() && minusDisabled) || (plus_.has_focus() && plusDisabled)) slider_.grab_focus();
    reset_.set_visible(showsReset);
    minus_.setDisabled(minusDisabled);
    plus_.setDisabled(plusDisabled);
    readout_.set_text(std::to_string(wholePart(value)) + " pt");
}

// updating_ keeps the value-changed handler from writing during this programmatic move. set_value
// is skipped when the slider already stands there.
void TavrishSliderRow::showSliderValue(double value) {
    updating_ = true;
    if (slider_.get_value() != value) slider_.set_value(value);
    updating_ = false;
}

// Walks up to the nearest ScrolledWindow. A wheel unit moves page_size^(2/3), so a 512-pixel page
// moves 64 per unit. The result is clamped to [lower, upper − page_size]. true is returned even
// without a page, so the wheel never reaches the slider.
bool TavrishSliderRow::scrollPage(double dy, bool inPixels) {
    Gtk::ScrolledWindow* page = nullptr;
    for (auto* ancestor = slider_.get_parent(); ancestor && !page; ancestor = ancestor->get_parent())
        page = dynamic_cast<Gtk::ScrolledWindow*>(ancestor);
    if (page) {
        auto adjustment = page->get_vadjustment();
        // A wheel click moves as far as the scroller's own; a touchpad moves by its pixels.
        const double stepSize = inPixels ? 1 : std::pow(adjustment->get_page_size(), 2.0 / 3.0);
        adjustment->set_value(std::clamp(adjustment->get_value() + dy * stepSize, adjustment->get_lower(),
                                         adjustment->get_upper() - adjustment->get_page_size()));
    }
    return true;
}

void TavrishSliderRow::step(double by) {
    const double value = value_.get();
    // A step toward a bound the value has already reached does nothing; with lower 8 and value 8,
    // step(-1) returns without writing.
    if (by < 0 ? value <= lower_ : value >= upper_) return;
    // Clamped, so a value stored outside the range comes back into it.
    const double next = std::clamp(value + by, lower_, upper_);
    SettingsAnimation::with(SettingsAnimation::kStep, [this, next] { value_.set(next); });
}

}  // namespace quillmere
