// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/SettingsAnimation.h"

namespace quillmere {

namespace {

std::optional<AnimatedValue::Spring>& currentSpring() {
    static std::optional<AnimatedValue::Spring> spring;
    return spring;
}

}  // namespace

// Saves the enclosing spring and restores it both on return and on an exception, so nested calls
// unwind. For example, kWrite inside kReset leaves kReset current once the inner call returns.
void SettingsAnimation::with(AnimatedValue::Spring spring, const std::function<void()>& change) {
    auto& current = currentSpring();
    const auto outer = current;
    current = spring;
    try {
        change();
    } catch (...) {
        current = outer;
        throw;
    }
    current = outer;
}

std::optional<AnimatedValue::Spring> SettingsAnimation::current() { return currentSpring(); }

}  // namespace quillmere
