// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quillmere {

// The settings window's style sheet, installed once per display at application priority.
// Colours are libadwaita's named colours, so both schemes hold; what differs between light and
// dark beyond them hangs off the "dark" class that the window's content carries in the dark
// scheme.
struct PreferencesStyle final {
    PreferencesStyle() = delete;

    // Idempotent; does nothing without a display.
    static void ensureInstalled();
    [[nodiscard]] static std::string_view css();
};

}  // namespace quillmere
