// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"

#include <gtest/gtest.h>

using quillmere::platform::MainQueue;
using quillmere::platform::NotificationCenter;
using quillmere::platform::UndoManager;

namespace {

// A counter whose changes register their own inverse, the way documents do.
struct Counter {
    UndoManager undo;
    int value = 0;
    void set(int next, const std::string& name) {
        const int old = value;
        // The inverse calls set with the old value. Running it therefore registers a new inverse,
        // which is how an undo yields a redo step and a redo yields an undo step.
        undo.registerUndo([this, old, name] { set(old, name); });
        // The name is set after the registration, so it labels the step just registered.
        undo.setActionName(name);
        value = next;
    }
};

}  // namespace

TEST(UndoManagerTest, UndoRegistersRedoUnderTheSameName) {
    Counter counter;
    counter.set(1, "Edit");
    counter.set(2, "Edit");
    // Undoing runs set(1, "Edit") inside the manager, which records a redo step under the same
    // name.
    counter.undo.undo();
    EXPECT_EQ(counter.value, 1);
    ASSERT_TRUE(counter.undo.canRedo());
    EXPECT_EQ(counter.undo.redoActionName(), "Edit");
    counter.undo.redo();
    EXPECT_EQ(counter.value, 2);
    EXPECT_EQ(counter.undo.undoActionName(), "Edit");
    counter.undo.undo();
    counter.undo.undo();
    EXPECT_EQ(counter.value, 0);
    EXPECT_FALSE(counter.undo.canUndo());
    // Both changes are back on the redo stack after the value returns to 0.
    EXPECT_EQ(counter.undo.redoCount(), 2u);
}

TEST(UndoManagerTest, NewRegistrationClearsRedoButRedoingDoesNot) {
    Counter counter;
    counter.set(1, "A");
    counter.set(2, "B");
    counter.undo.undo();
    counter.undo.redo();  // registers the undo again without touching the other redo steps
    counter.undo.undo();
    counter.undo.undo();
    // Both steps are on the redo stack again, which shows that the earlier redo left the other
    // redo step in place.
    EXPECT_EQ(counter.undo.redoCount(), 2u);
    // A change made outside undo or redo empties the whole redo stack.
    counter.set(5, "C");
    EXPECT_FALSE(counter.undo.canRedo());
    counter.undo.removeAllActions();
    EXPECT_FALSE(counter.undo.canUndo());
}

TEST(UndoManagerTest, ReportsDoneUndoneRedone) {
    Counter counter;
    std::vector<UndoManager::Change> changes;
    // The handler is connected before any change, so the first registration is reported as done.
    counter.undo.signalChange().connect([&](UndoManager::Change change) { changes.push_back(change); });
    counter.set(1, "Edit");
    counter.undo.undo();
    counter.undo.redo();
    EXPECT_EQ(changes,
              (std::vector{UndoManager::Change::done, UndoManager::Change::undone, UndoManager::Change::redone}));
}

// With the manual clock, delays fire only on advance, in order of due time rather than the order
// they were scheduled in.
TEST(MainQueueTest, ManualClockRunsDelaysInOrderAndHonoursCancel) {
    MainQueue::useManualClock(true);
    std::vector<int> fired;
    auto late = MainQueue::after(std::chrono::milliseconds(950), [&] { fired.push_back(950); });
    auto early = MainQueue::after(std::chrono::milliseconds(500), [&] { fired.push_back(500); });
    auto dropped = MainQueue::after(std::chrono::milliseconds(100), [&] { fired.push_back(100); });
    dropped.cancel();
    // At 949 ms only the 500 ms delay is due, and the cancelled 100 ms delay never runs.
    MainQueue::advance(std::chrono::milliseconds(949));
    EXPECT_EQ(fired, std::vector{500});
    EXPECT_TRUE(late.isPending());
    // One more millisecond reaches 950 exactly, so a delay fires when the clock equals its due
    // time.
    MainQueue::advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, (std::vector{500, 950}));
    EXPECT_FALSE(late.isPending());
    // Switching back keeps later tests on the real clock.
    MainQueue::useManualClock(false);
}

TEST(MainQueueTest, AsyncRunsLaterInOrder) {
    std::vector<int> order;
    // async runs nothing at once. drain runs queued jobs in order, and a job queued by a running
    // job goes after those already waiting, which gives 1, 2, 3.
    MainQueue::async([&] {
        order.push_back(1);
        MainQueue::async([&] { order.push_back(3); });
    });
    MainQueue::async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    MainQueue::drain();
    EXPECT_EQ(order, (std::vector{1, 2, 3}));
}

TEST(NotificationCenterTest, ObserversEndWithTheirToken) {
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    {
        // The observer lasts only as long as its token, which ends with this block.
        auto observer = center.addObserver("toggleEditMode", [&] { ++calls; });
        center.post("toggleEditMode");
        // A post under another name does not reach the observer.
        center.post("copyAllDocumentText");
    }
    center.post("toggleEditMode");
    // The post after the token ended reached nothing, so the single call is the one made inside
    // the block.
    EXPECT_EQ(calls, 1);
}
