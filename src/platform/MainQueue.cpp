// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainQueue.h"

#include <glib.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace quillmere::platform {

// Shared by every copy of a Delay and by its timer. pending turns false once the block fires or is
// cancelled; source is the GLib timer id, 0 under the manual clock or after firing.
struct MainQueue::Delay::State {
    Block block;
    bool pending = true;
    guint source = 0;
    std::chrono::milliseconds due{0};
};

namespace {

// source holds the idle callback's id, 0 when none is scheduled, so at most one is waiting at a
// time. now and manualDelays are used only while manual is set.
struct Queue {
    std::deque<MainQueue::Block> blocks;
    guint source = 0;
    bool manual = false;
    std::chrono::milliseconds now{0};
    std::vector<std::shared_ptr<MainQueue::Delay::State>> manualDelays;
};

Queue& queue() {
    static Queue instance;
    return instance;
}

gboolean runQueued(gpointer) {
    auto& q = queue();
    // Zeroed before the blocks run, so async() called from a block schedules a fresh idle source
    // for the next turn.
    q.source = 0;
    // Blocks queued while these run wait for the next turn.
    auto batch = std::move(q.blocks);
    // A moved-from deque is valid but unspecified; clear() makes it surely empty.
    q.blocks.clear();
    for (auto& block : batch) block();
    return G_SOURCE_REMOVE;
}

// pending is cleared and the block moved out before it runs, so cancel() from inside the block
// does nothing and the block may drop its own Delay.
void fire(const std::shared_ptr<MainQueue::Delay::State>& state) {
    if (!state->pending) return;
    state->pending = false;
    state->source = 0;
    auto block = std::move(state->block);
    block();
}

}  // namespace

void MainQueue::Delay::cancel() {
    if (!state_ || !state_->pending) return;
    state_->pending = false;
    // Removing the source runs its destroy notify, which deletes the heap holder made in after().
    if (state_->source) g_source_remove(state_->source);
    state_->source = 0;
    // Releases what the block captured now, not when the last Delay copy goes.
    state_->block = nullptr;
}

bool MainQueue::Delay::isPending() const { return state_ && state_->pending; }

void MainQueue::async(Block block) {
    auto& q = queue();
    q.blocks.push_back(std::move(block));
    if (!q.source) q.source = g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, nullptr, nullptr);
}

MainQueue::Delay MainQueue::after(std::chrono::milliseconds delay, Block block) {
    auto state = std::make_shared<Delay::State>();
    state->block = std::move(block);
    auto& q = queue();
    if (q.manual) {
        // Nothing is scheduled with GLib here: a 50 ms delay at now 100 is due at 150 and waits
        // for advance().
        state->due = q.now + delay;
        q.manualDelays.push_back(state);
        return Delay(state);
    }
    // A heap copy of the shared_ptr keeps the state alive for the timer; the destroy notify
    // deletes it when the source goes, whether it fired or was removed.
    auto* holder = new std::shared_ptr<Delay::State>(state);
    // A negative delay is clamped to 0 ms.
    state->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(0, delay.count())),
        [](gpointer data) -> gboolean {
            fire(*static_cast<std::shared_ptr<Delay::State>*>(data));
            return G_SOURCE_REMOVE;
        },
        holder, [](gpointer data) { delete static_cast<std::shared_ptr<Delay::State>*>(data); });
    return Delay(state);
}

void MainQueue::useManualClock(bool manual) {
    auto& q = queue();
    q.manual = manual;
    q.now = std::chrono::milliseconds(0);
    // Switching either way drops delays still waiting on the manual clock, and the clock restarts
    // at 0.
    q.manualDelays.clear();
}

void MainQueue::advance(std::chrono::milliseconds by) {
    auto& q = queue();
    const auto target = q.now + by;
    for (;;) {
        // Fire the earliest due delay first; blocks may schedule more.
        auto it = std::min_element(q.manualDelays.begin(), q.manualDelays.end(),
                                   [](const auto& a, const auto& b) { return a->due < b->due; });
        // Example: now 0, delays due at 30 and 10, advance(20): the one at 10 fires with now 10,
        // the one at 30 waits, and now ends at 20.
        if (it == q.manualDelays.end() || (*it)->due > target) break;
        auto state = *it;
        // Taken out before it fires, so a block that adds delays cannot disturb this iterator.
        q.manualDelays.erase(it);
        // max keeps time from going back for a delay due before now, such as one given a negative
        // delay.
        q.now = std::max(q.now, state->due);
        fire(state);
    }
    q.now = target;
}

void MainQueue::drain() {
    auto& q = queue();
    // Loops because blocks run here may queue more.
    while (!q.blocks.empty()) {
        // The waiting idle source is removed so GLib does not call runQueued again later.
        if (q.source) {
            g_source_remove(q.source);
            q.source = 0;
        }
        runQueued(nullptr);
    }
}

}  // namespace quillmere::platform
