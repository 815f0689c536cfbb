// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FeedbackState.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using platform::MainQueue;

// Runs the main queue on a manual clock, so scheduled hides fire only when MainQueue::advance
// moves time. The clock is switched back in TearDown so later tests see the real one.
class FeedbackStateTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::useManualClock(true); }
    void TearDown() override { MainQueue::useManualClock(false); }

    int changes = 0;
    // Counts each change notification the state sends, both shows and hides.
    FeedbackState state{[this] { ++changes; }};
};

TEST_F(FeedbackStateTest, ModeOverlayHides950msAfterTheToggle) {
    state.editingDidToggle(true, false);
    EXPECT_TRUE(state.showsModeFeedback());
    EXPECT_TRUE(state.isEditing());
    MainQueue::advance(949ms);
    EXPECT_TRUE(state.showsModeFeedback());
    MainQueue::advance(1ms);
    EXPECT_FALSE(state.showsModeFeedback());
    // Two notifications: one when the overlay shows and one when the 950 ms hide fires.
    EXPECT_EQ(changes, 2);
}

// The second toggle at 500 ms moves the hide from 950 ms to 1450 ms. So the overlay still shows at
// 1400 and 1449, and it goes at 1450.
TEST_F(FeedbackStateTest, ALaterToggleRestartsTheWait) {
    state.editingDidToggle(true, false);
    MainQueue::advance(500ms);
    state.editingDidToggle(false, false);
    MainQueue::advance(900ms);  // 1400 ms after the first toggle
    EXPECT_TRUE(state.showsModeFeedback());
    EXPECT_FALSE(state.isEditing());
    MainQueue::advance(49ms);
    EXPECT_TRUE(state.showsModeFeedback());
    MainQueue::advance(1ms);
    EXPECT_FALSE(state.showsModeFeedback());
}

TEST_F(FeedbackStateTest, CopyingReplacesTheModeOverlayAtOnce) {
    state.editingDidToggle(true, false);
    MainQueue::advance(300ms);
    state.textWasCopied();
    EXPECT_FALSE(state.showsModeFeedback());
    EXPECT_TRUE(state.showsCopyFeedback());
    // The cancelled mode hide does not come back later, and the copy hide counts from the copy.
    MainQueue::advance(949ms);
    EXPECT_FALSE(state.showsModeFeedback());
    EXPECT_TRUE(state.showsCopyFeedback());
    MainQueue::advance(1ms);
    EXPECT_FALSE(state.showsCopyFeedback());

    // A second copy at 600 ms restarts the copy hide, so it falls at 1550 ms, not 950. The overlay
    // still shows at 1200 and is gone by 1550.
    state.textWasCopied();
    MainQueue::advance(600ms);
    state.textWasCopied();
    MainQueue::advance(600ms);
    EXPECT_TRUE(state.showsCopyFeedback());
    MainQueue::advance(350ms);
    EXPECT_FALSE(state.showsCopyFeedback());
}

// The two overlays keep separate timers. The copy at 0 hides at 950 ms and the toggle at 400 hides
// at 1350 ms, so after 950 ms only the mode overlay is left.
TEST_F(FeedbackStateTest, ToggleAfterCopyShowsBothUntilTheirOwnHides) {
    state.textWasCopied();
    MainQueue::advance(400ms);
    state.editingDidToggle(true, false);
    EXPECT_TRUE(state.showsCopyFeedback());
    EXPECT_TRUE(state.showsModeFeedback());
    MainQueue::advance(550ms);
    EXPECT_FALSE(state.showsCopyFeedback());
    EXPECT_TRUE(state.showsModeFeedback());
    MainQueue::advance(400ms);
    EXPECT_FALSE(state.showsModeFeedback());
}

// A toggle whose second argument is true updates isEditing but shows no overlay.
TEST_F(FeedbackStateTest, TheNewTabViewAnnouncesNothing) {
    state.editingDidToggle(true, true);
    EXPECT_FALSE(state.showsModeFeedback());
    EXPECT_TRUE(state.isEditing());
    // A pending hide from an earlier toggle still runs.
    state.editingDidToggle(false, false);
    // This quiet toggle does not cancel the overlay shown by the toggle before it, which still
    // hides on its own schedule.
    state.editingDidToggle(true, true);
    EXPECT_TRUE(state.showsModeFeedback());
    MainQueue::advance(950ms);
    EXPECT_FALSE(state.showsModeFeedback());
}

// While an update is marked complete, the mode overlay stays past any hide. Clearing the flag
// hides it at once, and clearing it again sends no notification.
TEST_F(FeedbackStateTest, UpdateCompleteKeepsTheModeOverlayAndWinsItsCaption) {
    state.setUpdateComplete(true);
    EXPECT_TRUE(state.showsModeFeedback());
    state.editingDidToggle(true, false);
    MainQueue::advance(2s);
    EXPECT_TRUE(state.showsModeFeedback());
    state.setUpdateComplete(false);
    EXPECT_FALSE(state.showsModeFeedback());
    const int before = changes;
    state.setUpdateComplete(false);
    EXPECT_EQ(changes, before);
}

TEST_F(FeedbackStateTest, PendingHidesEndWithTheState) {
    int ownChanges = 0;
    auto owned = std::make_unique<FeedbackState>([&] { ++ownChanges; });
    owned->editingDidToggle(true, false);
    owned->textWasCopied();
    owned.reset();
    MainQueue::advance(2s);
    // Two notifications, from the toggle and the copy; the hides queued before reset never reach
    // the callback.
    EXPECT_EQ(ownChanges, 2);
}

// Whenever updateComplete is set, its caption and icon replace the ones for the editing mode.
TEST(FeedbackStateCaptionTest, UpdateNoticeWinsOverTheMode) {
    struct Case {
        bool isEditing;
        bool updateComplete;
        std::string_view caption;
        std::string_view icon;
    };
    const Case cases[] = {
        {false, false, "Reading View", "accessories-dictionary-symbolic"},
        {true, false, "Editing Source", "document-edit-symbolic"},
        {false, true, "Update complete", "object-select-symbolic"},
        {true, true, "Update complete", "object-select-symbolic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackState::modeCaption(c.isEditing, c.updateComplete), c.caption);
        EXPECT_EQ(FeedbackState::modeIconName(c.isEditing, c.updateComplete), c.icon);
    }
}

}  // namespace
}  // namespace quillmere
