// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>

namespace quillmere {

// The rename cooldown of each tab, by its window, shared by every strip that draws the tab.
// Every tab's header holds a strip of its own, and the strip that shows once a tab is selected
// was out of sight when the selection changed: it learns here that the cooldown runs.
class RenameCooldown final {
public:
    using WindowId = std::uint64_t;

    static constexpr std::chrono::milliseconds kDuration{2000};

    RenameCooldown() = delete;

    // Starts (or restarts) the window's cooldown now.
    static void start(WindowId window);
    static void cancel(WindowId window);
    // What is left of the window's cooldown; zero when none runs.
    [[nodiscard]] static std::chrono::milliseconds remaining(WindowId window);
};

}  // namespace quillmere
