// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Window.h"
#include "platform/WindowController.h"

#include <memory>

namespace quillmere {

// The document window: 1040 × 760, at least 640 × 400, no title text, the document tabbing
// identifier. Ctrl+W is the application's Close command.
struct MarkdownWindow final {
    static constexpr int kWidth = 1040;
    static constexpr int kHeight = 760;
    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 400;

    [[nodiscard]] static std::unique_ptr<platform::Window> make();
};

// Gives the window its document's undo manager and turns every close into a close review.
class MarkdownWindowController final : public platform::WindowController {
public:
    using WindowController::WindowController;
    bool windowShouldClose(platform::Window& window) override;
};

}  // namespace quillmere
