// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quillmere::platform {

// The steps of a launch and when each came, in milliseconds since the log began (at main()),
// written to standard error when QUILLMERE_LAUNCH_LOG=1. Off otherwise; a step costs nothing then.
class LaunchLog final {
public:
    // Starts the clock; the first step() starts it otherwise.
    static void begin();
    static void step(std::string_view name);
    // Writes the step only the first time it comes.
    static void once(std::string_view name);
    [[nodiscard]] static bool enabled();
};

}  // namespace quillmere::platform
