// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AnimatedValue.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// A small square step button ("minus" or "plus") with a faint fill that brightens under the
// pointer; drawn faint with no fill while disabled.
class SliderStepperButton final : public Gtk::Button {
public:
    SliderStepperButton(const char* iconName, std::function<void()> action);

    void setDisabled(bool disabled);
    [[nodiscard]] bool isDisabled() const { return !get_sensitive(); }
    [[nodiscard]] bool isHovering() const { return hovering_; }

private:
    Gtk::Image icon_;
    bool hovering_ = false;
};

// The settings row of a whole-number quantity in points: title, then a reset button (only
// while the value differs from the default), minus, a slider in steps of 1, plus and a readout
// such as "16 pt". Values count by their whole-number part.
class TavrishSliderRow final : public Gtk::Box {
public:
    // The caller's stored value: read, and written with the spring of the change (none for the
    // slider itself).
    struct Binding final {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    TavrishSliderRow(const std::string& title, const std::optional<std::string>& subtitle, Binding value, double lower,
                     double upper, double defaultValue);

    // Shows the bound value again; the owner calls it whenever the value may have changed.
    void update();

    [[nodiscard]] Gtk::Scale& slider() { return slider_; }
    [[nodiscard]] SliderStepperButton& minusButton() { return minus_; }
    [[nodiscard]] SliderStepperButton& plusButton() { return plus_; }
    [[nodiscard]] Gtk::Button& resetButton() { return reset_; }
    [[nodiscard]] const Gtk::Label& readout() const { return readout_; }

    // The whole-number part (truncated toward zero); a value that is not finite or does not fit
    // counts as the nearest end of the 64-bit range, or 0.
    [[nodiscard]] static std::int64_t wholePart(double value);

    // Whether the slider is gliding to a value a step or reset chose.
    [[nodiscard]] bool isGliding() const { return glide_.isAnimating(); }

private:
    void step(double by);
    // The wheel over the slider scrolls the page it is on.
    bool scrollPage(double dy, bool inPixels);
    void showSliderValue(double value);

    Binding value_;
    double lower_;
    double upper_;
    double default_;
    bool updating_ = false;
    // Child widgets.
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Box spacer_;
    Gtk::Box controls_;
    Gtk::Button reset_;
    Gtk::Image resetIcon_;
    SliderStepperButton minus_;
    Gtk::Scale slider_;
    SliderStepperButton plus_;
    Gtk::Label readout_;
    // Owned: the slider's position while a step or reset glides it.
    AnimatedValue glide_;
};

}  // namespace quillmere
