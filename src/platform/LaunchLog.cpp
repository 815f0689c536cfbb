// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LaunchLog.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace quillmere::platform {

namespace {

// Process-wide launch state, built once on first use; the start time is taken then, so whichever
// call comes first fixes the zero point.
struct Clock final {
    bool enabled = false;
    gint64 start = 0;
    // Names already written by once(); std::less<> lets a string_view be looked up without
    // building a string.
    std::set<std::string, std::less<>> seen;

    static Clock& get() {
        // The environment is read only here, once; setting QUILLMERE_LAUNCH_LOG later changes
        // nothing.
        static Clock clock = [] {
            Clock made;
            const char* value = std::getenv("QUILLMERE_LAUNCH_LOG");
            made.enabled = value && std::strcmp(value, "1") == 0;
            made.start = g_get_monotonic_time();
            return made;
        }();
        return clock;
    }
};

}  // namespace

void LaunchLog::begin() { static_cast<void>(Clock::get()); }

bool LaunchLog::enabled() { return Clock::get().enabled; }

void LaunchLog::step(std::string_view name) {
    auto& clock = Clock::get();
    if (!clock.enabled) return;
    const gint64 now = g_get_monotonic_time();
    // Microseconds to milliseconds: 1234567 us after the start prints as 1234.6.
    const double ms = static_cast<double>(now - clock.start) / 1000.0;
    // The monotonic clock is the system's, so other processes can place the step in their time.
    std::fprintf(stderr, "quillmere launch: %9.1f ms  %.*s  [monotonic %lld us]\n", ms, static_cast<int>(name.size()),
                 name.data(), static_cast<long long>(now));
}

void LaunchLog::once(std::string_view name) {
    auto& clock = Clock::get();
    // A disabled log records no names, so the set stays empty.
    if (!clock.enabled || clock.seen.contains(name)) return;
    clock.seen.emplace(name);
    step(name);
}

}  // namespace quillmere::platform
