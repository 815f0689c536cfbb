// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quillmere {

// The one style sheet of the document view's widgets (backdrop, source editor, compact scrollers,
// title bar, edit-mode button, key badges, feedback overlays, find bar, reading colours), loaded
// once per display at application priority. Every one of those widgets installs it when made.
struct ViewStyle final {
    ViewStyle() = delete;

    // Idempotent; does nothing without a display.
    static void ensureInstalled();
    [[nodiscard]] static const std::string& css();
};

}  // namespace quillmere
