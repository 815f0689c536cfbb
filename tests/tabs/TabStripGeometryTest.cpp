// SPDX-License-Identifier: GPL-3.0-or-later
// The tab strip's arithmetic and its scroll state, without a display.
#include "tabs/TabScrollController.h"
#include "tabs/TabStripGeometry.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace tabstrip;

// The cases fit (width − 5 × (count − 1)) ÷ count clamped to [130, 230], with one tab sized as one
// of two. For example, 464 px and 2 tabs give (464 − 5) ÷ 2 = 229.5, and 600 px and 1 tab give
// 297.5, capped at 230.
TEST(TabStripGeometryTest, TabWidthsFollowTheRowAndTheTabCount) {
    struct Case {
        double width;
        int count;
        double expected;
    };
    const Case cases[] = {
        {600, 0, 230},  // no tabs: the widest
        {600, 1, 230},  // one tab is sized as one of two, then capped
        {1200, 1, 230},
        {200, 1, 130},               // 97.5 raised to the narrowest
        {600, 3, (600.0 - 10) / 3},  // three share the row
        {300, 4, 130},               // four do not fit: the row scrolls
        {-50, 2, 130},               // a negative width is no width
        {465, 2, 230},
        {464, 2, 229.5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(computeTabWidth(c.width, c.count), c.expected) << c.width << " px, " << c.count << " tabs";
    }
    // A 5 px gap between neighbours: 4 × 130 + 3 × 5 = 535. With no tabs there are no gaps, so 0,
    // not −5.
    EXPECT_DOUBLE_EQ(rowWidth(130, 4), 535);
    EXPECT_DOUBLE_EQ(rowWidth(130, 0), 0);
}

// Fades is {leading, trailing}. The leading edge fades when offset > 3. The trailing edge fades
// when content − offset − width > 3: at offset 296.5, 600 − 296.5 − 300 = 3.5 fades, while at 297
// the remainder is exactly 3 and does not.
TEST(TabStripGeometryTest, EdgesFadeOnlyBeyondThreePixels) {
    struct Case {
        double width, offset, content;
        Fades expected;
    };
    const Case cases[] = {
        {300, 0, 300, {false, false}},  {300, 0, 303, {false, false}},   // exactly 3 px more: no fade
        {300, 0, 303.5, {false, true}}, {300, 3, 600, {false, true}},    // 3 px in: no leading fade yet
        {300, 3.5, 600, {true, true}},  {300, 300, 600, {true, false}},  // the far end
        {300, 297, 600, {true, false}}, {300, 296.5, 600, {true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fadesFor(c.width, c.offset, c.content), c.expected) << c.width << " " << c.offset << " " << c.content;
    }
    // The mask runs from clear at a faded edge to opaque 24 px in; unfaded edges stay opaque.
    EXPECT_DOUBLE_EQ(maskOpacity(0, 300, 1, 0), 0);
    EXPECT_DOUBLE_EQ(maskOpacity(12, 300, 1, 0), 0.5);
    EXPECT_DOUBLE_EQ(maskOpacity(24, 300, 1, 1), 1);
    EXPECT_DOUBLE_EQ(maskOpacity(300, 300, 1, 1), 0);
    EXPECT_DOUBLE_EQ(maskOpacity(0, 300, 0, 0), 1);
    // A partial fade amount dims the edge only partly: 0.5 leaves 0.5 opacity at the leading edge.
    EXPECT_DOUBLE_EQ(maskOpacity(0, 300, 0.5, 0), 0.5);
}

TEST(TabStripGeometryTest, TheBarShowsOnlyOverMoreThanOnePixelOfOverflow) {
    // Overflow needs content to exceed the width by more than 1 px: 301 does not count, 301.5
    // does.
    EXPECT_FALSE(ScrollBarLayout::compute(300, 300, 0).overflow);
    EXPECT_FALSE(ScrollBarLayout::compute(300, 301, 0).overflow);
    EXPECT_TRUE(ScrollBarLayout::compute(300, 301.5, 0).overflow);
    EXPECT_FALSE(ScrollBarLayout::compute(300, 200, 0).overflow);

    // The first flag is required; with it set, any one of the other four is enough.
    EXPECT_FALSE(scrollBarVisible(false, true, true, true, true));
    EXPECT_FALSE(scrollBarVisible(true, false, false, false, false));
    EXPECT_TRUE(scrollBarVisible(true, true, false, false, false));
    EXPECT_TRUE(scrollBarVisible(true, false, true, false, false));
    EXPECT_TRUE(scrollBarVisible(true, false, false, true, false));
    EXPECT_TRUE(scrollBarVisible(true, false, false, false, true));
}

TEST(TabStripGeometryTest, TheThumbIsProportionalAtLeast36PixelsAndMeetsBothEnds) {
    // 300 of 600: half the bar.
    auto half = ScrollBarLayout::compute(300, 600, 0);
    EXPECT_DOUBLE_EQ(half.thumbLength, 150);
    EXPECT_DOUBLE_EQ(half.track, 150);
    EXPECT_DOUBLE_EQ(half.maxOffset, 300);
    EXPECT_DOUBLE_EQ(half.thumbX, 0);
    auto end = ScrollBarLayout::compute(300, 600, 300);
    EXPECT_DOUBLE_EQ(end.thumbX + end.thumbLength, 300);
    // 900 clamps to maxOffset 300, so thumbX = track = 150.
    EXPECT_DOUBLE_EQ(ScrollBarLayout::compute(300, 600, 900).thumbX, 150);  // past the end
    EXPECT_DOUBLE_EQ(ScrollBarLayout::compute(300, 600, -20).thumbX, 0);

    // 300 × 300 ÷ 5000 = 18 px: raised to 36.
    auto longRow = ScrollBarLayout::compute(300, 5000, 4700);
    EXPECT_DOUBLE_EQ(longRow.thumbLength, 36);
    EXPECT_DOUBLE_EQ(longRow.thumbX + longRow.thumbLength, 300);

    // Half pixels: 150 × 1.4 ÷ 300 = 0.7 rounds to 0.5, 0.8 to 1.
    EXPECT_DOUBLE_EQ(ScrollBarLayout::compute(300, 600, 1.4).thumbX, 0.5);
    EXPECT_DOUBLE_EQ(ScrollBarLayout::compute(300, 600, 1.6).thumbX, 1);
    // Thumb 200 × 200 ÷ 300 ≈ 133.3, so track ≈ 66.7 with maxOffset 100; 66.7 × 33.3 ÷ 100 ≈ 22.2
    // rounds to 22.
    EXPECT_DOUBLE_EQ(ScrollBarLayout::compute(200, 300, 100.0 / 3).thumbX, 22);

    // No row, or one that fits: a full-width thumb, the track and range at least 1.
    auto empty = ScrollBarLayout::compute(300, 0, 0);
    EXPECT_DOUBLE_EQ(empty.thumbLength, 300);
    EXPECT_DOUBLE_EQ(empty.track, 1);
    EXPECT_DOUBLE_EQ(empty.maxOffset, 1);
    // A negative width is clamped to 0.
    EXPECT_DOUBLE_EQ(ScrollBarLayout::compute(-10, 100, 0).width, 0);
}

TEST(TabStripGeometryTest, PressingBesideTheThumbCentresItAndDraggingScalesTheDistance) {
    auto layout = ScrollBarLayout::compute(300, 600, 0);  // thumb 0 … 150, track 150, range 300
    // Presses on the thumb, both ends included, give no target.
    EXPECT_FALSE(layout.pressTarget(0).has_value());
    EXPECT_FALSE(layout.pressTarget(150).has_value());
    ASSERT_TRUE(layout.pressTarget(225).has_value());
    // Beside the thumb, the target puts the thumb's centre at the press: (225 − 75) ÷ 150 × 300 =
    // 300, and 200 gives 125 ÷ 150 × 300 = 250. At 299 the result is 448, clamped to 300.
    EXPECT_DOUBLE_EQ(*layout.pressTarget(225), 300);  // centred at 225: the end
    EXPECT_DOUBLE_EQ(*layout.pressTarget(200), 250);
    EXPECT_DOUBLE_EQ(*layout.pressTarget(299), 300);  // clamped
    auto atEnd = ScrollBarLayout::compute(300, 600, 300);
    // With the thumb at 150 to 300, a press at 10 yields a negative target, clamped to 0.
    EXPECT_DOUBLE_EQ(*atEnd.pressTarget(10), 0);
    // dragTarget scales the pointer distance by maxOffset ÷ track = 2: 40 + 75 × 2 = 190 and 40 −
    // 10 × 2 = 20.
    EXPECT_DOUBLE_EQ(layout.dragTarget(40, 75), 40 + 150);
    EXPECT_DOUBLE_EQ(layout.dragTarget(40, -10), 20);
}

TEST(TabStripGeometryTest, ScrollingClampsAndRevealsByTheSmallestScroll) {
    // Clamped to [0, content − viewport]; content narrower than the viewport (200 < 300) leaves
    // only 0. For reveals: 270 + 130 − 300 = 100, 350 is the leading edge itself, 150 to 280
    // already lies within 100 to 400, and a 130 px tab in a 100 px view shows its leading edge at
    // 200.
    EXPECT_DOUBLE_EQ(clampScrollOffset(-40, 600, 300), 0);
    EXPECT_DOUBLE_EQ(clampScrollOffset(900, 600, 300), 300);
    EXPECT_DOUBLE_EQ(clampScrollOffset(120, 600, 300), 120);
    EXPECT_DOUBLE_EQ(clampScrollOffset(50, 200, 300), 0);
    // A tab beyond the trailing edge: its trailing edge comes to the view's.
    EXPECT_DOUBLE_EQ(scrollToReveal(0, 300, 270, 130, 1000), 100);
    // Before the leading edge: its leading edge comes to the view's.
    EXPECT_DOUBLE_EQ(scrollToReveal(400, 300, 350, 130, 1000), 350);
    // Already whole: no scroll.
    EXPECT_DOUBLE_EQ(scrollToReveal(100, 300, 150, 130, 1000), 100);
    // Wider than the view: its leading edge shows.
    EXPECT_DOUBLE_EQ(scrollToReveal(0, 100, 200, 130, 1000), 200);
}

TEST(TabStripGeometryTest, TabsUnder155PixelsAreNarrow) {
    // 155 px is the threshold: 154 is narrow, 155 is not.
    auto narrow = TabSizes::forWidth(154);
    EXPECT_TRUE(narrow.narrow);
    EXPECT_DOUBLE_EQ(narrow.titleSpacing, 4);
    EXPECT_DOUBLE_EQ(narrow.titlePadding, 4);
    EXPECT_DOUBLE_EQ(narrow.iconSize, 10);
    EXPECT_DOUBLE_EQ(narrow.titleSize, 11.5);
    EXPECT_DOUBLE_EQ(narrow.closeGlyph, 8);
    EXPECT_DOUBLE_EQ(narrow.closeRoom, 28);
    auto normal = TabSizes::forWidth(155);
    EXPECT_FALSE(normal.narrow);
    EXPECT_DOUBLE_EQ(normal.titleSpacing, 5);
    EXPECT_DOUBLE_EQ(normal.titlePadding, 6);
    EXPECT_DOUBLE_EQ(normal.iconSize, 11.5);
    EXPECT_DOUBLE_EQ(normal.titleSize, 12.5);
    EXPECT_DOUBLE_EQ(normal.closeGlyph, 9);
    EXPECT_DOUBLE_EQ(normal.closeRoom, 31);
}

TEST(TabStripGeometryTest, TooltipsAndLabelsByKindOfTab) {
    const std::filesystem::path file = "/home/ann/notes/plan.md";
    // An unselected tab's tooltip is the full path, and its labels name the tab.
    auto unselected = TabTexts::forTab("plan.md", file, false, false);
    EXPECT_EQ(unselected.tooltip, "/home/ann/notes/plan.md");
    EXPECT_EQ(unselected.titleLabel, "Switch to plan.md");
    EXPECT_EQ(unselected.closeLabel, "Close plan.md");
    EXPECT_EQ(TabTexts::forTab("New Tab", std::nullopt, false, false).tooltip, "New Tab");
    // A selected tab with no file asks to be saved and has an empty title label.
    EXPECT_EQ(TabTexts::forTab("New Tab", std::nullopt, true, false).tooltip, "Click to save document");
    EXPECT_EQ(TabTexts::forTab("New Tab", std::nullopt, true, false).titleLabel, "");
    auto selected = TabTexts::forTab("plan.md", file, true, false);
    EXPECT_EQ(selected.tooltip, "Document Title \u2014 Click to rename or move");
    EXPECT_EQ(selected.titleTooltip, "Document Title \u2014 Click to rename or move");
    EXPECT_EQ(selected.titleLabel, "Document Title: plan.md \u2014 Click to rename or move");
    // With the last flag set, the title tooltip becomes the full path instead of the rename
    // prompt.
    EXPECT_EQ(TabTexts::forTab("plan.md", file, true, true).titleTooltip, "/home/ann/notes/plan.md");
}

TEST(TabStripGeometryTest, PathHierarchyRunsFromTheNearestFolderToTheRoot) {
    // Without a file there is no hierarchy. The file itself is never listed, and a file directly
    // under root yields only the root.
    EXPECT_FALSE(pathHierarchy(std::nullopt).has_value());
    EXPECT_EQ(*pathHierarchy(std::filesystem::path("/a/b/c/file.md")),
              (std::vector<PathItem>{{"c", "/a/b/c"}, {"b", "/a/b"}, {"a", "/a"}, {"/", "/"}}));
    EXPECT_EQ(*pathHierarchy(std::filesystem::path("/file.md")), (std::vector<PathItem>{{"/", "/"}}));
}

TEST(TabStripGeometryTest, TheCloseButtonShrinksAndDimsWhilePressed) {
    // The argument runs from 0 (not pressed) to 1 (fully pressed); at 1 the button is at scale
    // 0.86 and opacity 0.65.
    EXPECT_DOUBLE_EQ(TabCloseButtonStyle::scale(0), 1);
    EXPECT_DOUBLE_EQ(TabCloseButtonStyle::opacity(0), 1);
    EXPECT_DOUBLE_EQ(TabCloseButtonStyle::scale(1), 0.86);
    EXPECT_DOUBLE_EQ(TabCloseButtonStyle::opacity(1), 0.65);
}

// A row of tabs that scrolls by hand.
struct FakeSurface final : TabScrollController::Surface {
    double x = 0;
    double viewport = 300;
    // Resetting this to nullopt stands for a row that has not been laid out.
    std::optional<double> document = 600.0;
    TabScrollController* controller = nullptr;
    double offset() const override { return x; }
    double viewportWidth() const override { return viewport; }
    std::optional<double> documentWidth() const override { return document; }
    void scrollTo(double target) override {
        x = target;
        // As the adjustment tells of its change.
        if (controller) controller->updateMetrics();
    }
};

class TabScrollControllerTest : public ::testing::Test {
protected:
    // Timers run only when advance is called, which makes the 1.2 s window exact. TearDown
    // restores the real clock for later tests.
    void SetUp() override { platform::MainQueue::useManualClock(true); }
    void TearDown() override { platform::MainQueue::useManualClock(false); }
};

TEST_F(TabScrollControllerTest, PublishesMovesOverHalfAPixelAndForgetsTheScroll1200MsLater) {
    TabScrollController controller;
    FakeSurface surface;
    int changes = 0;
    controller.signalChanged().connect([&] { ++changes; });
    controller.attach(&surface);
    EXPECT_DOUBLE_EQ(controller.contentWidth(), 600);
    EXPECT_FALSE(controller.isRecentlyScrolled());

    // A 0.4 px move is under half a pixel: no signal, and the published offset stays 0.
    surface.x = 0.4;
    const int before = changes;
    controller.updateMetrics();
    EXPECT_EQ(changes, before);
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 0);

    surface.x = 40;
    controller.updateMetrics();
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 40);
    EXPECT_TRUE(controller.isRecentlyScrolled());
    // 1000 ms after the first scroll, a second scroll restarts the window, so at 2000 ms it is
    // still recent (1000 since the last), and only at 1200 ms after the last is it forgotten.
    platform::MainQueue::advance(std::chrono::milliseconds(1000));
    surface.x = 80;
    controller.updateMetrics();
    // Each scroll starts the 1.2 s again.
    platform::MainQueue::advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(controller.isRecentlyScrolled());
    platform::MainQueue::advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(controller.isRecentlyScrolled());

    // A negative offset (an elastic overshoot) reads as 0.
    surface.x = -12;
    controller.updateMetrics();
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 0);
}

TEST_F(TabScrollControllerTest, ScrollToClampsAndADragIsNoRecentScroll) {
    TabScrollController controller;
    FakeSurface surface;
    surface.controller = &controller;
    controller.attach(&surface);
    // Clamped to [0, 600 − 300].
    controller.scrollTo(-50);
    EXPECT_DOUBLE_EQ(surface.x, 0);
    controller.scrollTo(1000);
    EXPECT_DOUBLE_EQ(surface.x, 300);
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 300);
    EXPECT_TRUE(controller.isRecentlyScrolled());
    platform::MainQueue::advance(std::chrono::milliseconds(1200));

    // While dragging, the offset still updates, but the scroll is not marked recent.
    controller.setDragging(true);
    controller.scrollTo(100);
    EXPECT_DOUBLE_EQ(controller.scrollOffset(), 100);
    EXPECT_FALSE(controller.isRecentlyScrolled());
    controller.setDragging(false);

    // Without a laid-out row the published width bounds the scroll.
    surface.document.reset();
    // 600 was published at attach, so the bound is still 600 − 300.
    controller.scrollTo(1000);
    EXPECT_DOUBLE_EQ(surface.x, 300);
}

TEST_F(TabScrollControllerTest, TheReportedRowWidthIsTakenOnlyOverOnePixel) {
    TabScrollController controller;
    // A new width is taken only when it differs by more than 1 px: 501 is ignored and 501.5 is
    // taken. A report of 0 is ignored even though it differs by far more.
    controller.reportContentWidth(500);
    EXPECT_DOUBLE_EQ(controller.contentWidth(), 500);
    controller.reportContentWidth(501);
    EXPECT_DOUBLE_EQ(controller.contentWidth(), 500);
    controller.reportContentWidth(501.5);
    EXPECT_DOUBLE_EQ(controller.contentWidth(), 501.5);
    controller.reportContentWidth(0);
    EXPECT_DOUBLE_EQ(controller.contentWidth(), 501.5);
}

}  // namespace
}  // namespace quillmere
