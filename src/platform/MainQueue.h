// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quillmere::platform {

// Work deferred to a later turn of the main loop, and cancellable delays.
// Tests switch to a manual clock and advance it by hand.
class MainQueue final {
public:
    using Block = std::function<void()>;

    // A pending delayed block; cancel() drops it. Copies share the same pending block.
    class Delay final {
    public:
        Delay() = default;
        void cancel();
        [[nodiscard]] bool isPending() const;

        struct State;

    private:
        friend class MainQueue;
        explicit Delay(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // Runs the block on a later turn of the main loop, after everything queued before it.
    static void async(Block block);
    // Runs the block once after the delay, unless cancelled first.
    static Delay after(std::chrono::milliseconds delay, Block block);

    // Manual clock for tests: delays then run only from advance().
    static void useManualClock(bool manual);
    static void advance(std::chrono::milliseconds by);
    // Runs every block queued with async() so far (and those they queue), for tests.
    static void drain();
};

}  // namespace quillmere::platform
