#pragma once

#include <string_view>

namespace quillmere {

// The style sheet of the document view's own widgets (source editor, compact scrollers, title
// bar, edit-mode button, key badges, feedback overlays, find bar), loaded once per display at
// application priority. Every one of those widgets installs it when made.
struct ViewStyle final {
    ViewStyle() = delete;

    // Idempotent; does nothing without a display.
    static void ensureInstalled();
    [[nodiscard]] static std::string_view css();
};

}  // namespace quillmere
