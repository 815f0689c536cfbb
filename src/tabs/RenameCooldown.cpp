// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/RenameCooldown.h"

#include <unordered_map>

namespace quillmere {

namespace {

using Clock = std::chrono::steady_clock;

// When each running cooldown ends. Main thread only.
std::unordered_map<RenameCooldown::WindowId, Clock::time_point>& deadlines() {
    // A function-local static, so the map is built on first use and lives until exit; each entry
    // maps a window id to the instant its cooldown ends.
    static std::unordered_map<RenameCooldown::WindowId, Clock::time_point> map;
    return map;
}

}  // namespace

void RenameCooldown::start(WindowId window) {
    const auto now = Clock::now();
    auto& map = deadlines();
    // Each start prunes every entry that has already expired, so windows never asked about again
    // do not pile up; `remaining` only drops the entry it looks at.
    std::erase_if(map, [now](const auto& entry) { return entry.second <= now; });
    map[window] = now + kDuration;
}

void RenameCooldown::cancel(WindowId window) { deadlines().erase(window); }

std::chrono::milliseconds RenameCooldown::remaining(WindowId window) {
    auto& map = deadlines();
    const auto found = map.find(window);
    if (found == map.end()) return std::chrono::milliseconds::zero();
    // Rounded up, so 0.3 ms left reads as 1 ms: a nonzero result always means the cooldown still
    // runs.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(found->second - Clock::now());
    if (left.count() > 0) return left;
    map.erase(found);
    return std::chrono::milliseconds::zero();
}

}  // namespace quillmere
