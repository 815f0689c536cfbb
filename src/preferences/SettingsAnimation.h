// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AnimatedValue.h"

#include <functional>
#include <optional>

namespace quillmere {

// The animation a settings change is made in. A write inside with() carries its spring to
// everything that follows the setting in that turn (the pills and capsules of the settings
// window glide); a write outside one lands at once.
class SettingsAnimation final {
public:
    SettingsAnimation() = delete;

    // Every single setting the Appearance tab writes.
    static constexpr AnimatedValue::Spring kWrite{.response = 0.22, .dampingFraction = 0.8};
    // The font size step buttons and the size row's reset.
    static constexpr AnimatedValue::Spring kStep{.response = 0.2, .dampingFraction = 0.8};
    // "Reset to Defaults", all seven keys at once.
    static constexpr AnimatedValue::Spring kReset{.response = 0.25, .dampingFraction = 0.8};

    static void with(AnimatedValue::Spring spring, const std::function<void()>& change);
    // The spring of the change being made now, if any.
    [[nodiscard]] static std::optional<AnimatedValue::Spring> current();
};

}  // namespace quillmere
