// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The tab strip's arithmetic, without a display: tab widths, edge fades, the thin scroll bar's
// thumb and drag, scrolling bounds, and the sizes and texts of one tab.
namespace quillmere::tabstrip {

// The strip's band and how it places the tab row in it.
inline constexpr double kStripHeight = 52;
inline constexpr double kRowHeight = 40;
inline constexpr double kTrailingInset = 14;
inline constexpr double kHoverAreaHeight = 90;
inline constexpr double kBarHeight = 4;
inline constexpr double kBarFrameHeight = 14;
inline constexpr double kFadeWidth = 24;
inline constexpr double kTabHeight = 35;

struct TabWidths final {
    double tabSpacing = 5;
    double maxTabWidth = 230;
    double minTabWidth = 130;
};

// The width of every tab when `count` tabs share a row `availableWidth` wide. A single tab is
// sized as if it shared the row with a second one.
[[nodiscard]] double computeTabWidth(double availableWidth, int count, const TabWidths& widths = {});
// The width of the row of tabs, gaps included.
[[nodiscard]] double rowWidth(double tabWidth, int count, const TabWidths& widths = {});

struct Fades final {
    bool leading = false;
    bool trailing = false;
    friend bool operator==(const Fades&, const Fades&) = default;
};
// More than 3 px of the row lies beyond an edge.
[[nodiscard]] Fades fadesFor(double availableWidth, double scrollOffset, double contentWidth);
// The opacity of the row at `x` (0 … width) for fade amounts 0 (none) … 1 (full).
[[nodiscard]] double maskOpacity(double x, double width, double leadingAmount, double trailingAmount);

// The furthest the row scrolls, and an offset clamped to 0 … that.
[[nodiscard]] double maxScrollOffset(double contentWidth, double viewportWidth);
[[nodiscard]] double clampScrollOffset(double offset, double contentWidth, double viewportWidth);
// The offset after the smallest scroll that shows [start, start + length) whole.
[[nodiscard]] double scrollToReveal(double offset, double viewportWidth, double start, double length,
                                    double contentWidth);

// The thin scroll bar laid out in a width, for the row's width and offset.
struct ScrollBarLayout final {
    static constexpr double kMinimumThumb = 36;

    double width = 0;
    // The row is more than 1 px wider than the bar.
    bool overflow = false;
    double thumbLength = 0;
    double track = 1;
    double maxOffset = 1;
    // The thumb's leading edge, on half pixels.
    double thumbX = 0;

    [[nodiscard]] static ScrollBarLayout compute(double width, double contentWidth, double scrollOffset);
    // Where a press at `x` beside the thumb scrolls, so the thumb centres on the pointer; none on
    // the thumb itself.
    [[nodiscard]] std::optional<double> pressTarget(double x) const;
    // Where a drag that began at `startOffset` and moved `translation` scrolls.
    [[nodiscard]] double dragTarget(double startOffset, double translation) const;
};

// Shown while useful: it overflows and something draws the eye to it.
[[nodiscard]] bool scrollBarVisible(bool overflow, bool barHovered, bool stripHovered, bool dragging,
                                    bool recentlyScrolled);

// The sizes of one tab, narrow below 155 px.
struct TabSizes final {
    static constexpr double kNarrowBelow = 155;

    bool narrow = false;
    double titleSpacing = 5;
    double titlePadding = 6;
    double iconSize = 11.5;
    double titleSize = 12.5;
    double closeGlyph = 9;
    double closeRoom = 31;

    [[nodiscard]] static TabSizes forWidth(double width);
};

// What a tab shows and says.
struct TabTexts final {
    std::string tooltip;
    // The title area's own tooltip and accessible label; empty where it has none.
    std::string titleTooltip;
    std::string titleLabel;
    std::string closeLabel;

    [[nodiscard]] static TabTexts forTab(const std::string& title, const std::optional<std::filesystem::path>& file,
                                         bool selected, bool cooldown);
};

// One folder above a file, for the tab's menu.
struct PathItem final {
    std::string name;
    std::filesystem::path url;
    friend bool operator==(const PathItem&, const PathItem&) = default;
};
// The folders above the file, nearest first, ending with "/"; none without a file.
[[nodiscard]] std::optional<std::vector<PathItem>> pathHierarchy(const std::optional<std::filesystem::path>& file);

// The press look of the close button.
struct TabCloseButtonStyle final {
    static constexpr double kPressedScale = 0.86;
    static constexpr double kPressedOpacity = 0.65;
    // `pressed` 0 … 1, as the spring carries it.
    [[nodiscard]] static double scale(double pressed) { return 1 - (1 - kPressedScale) * pressed; }
    [[nodiscard]] static double opacity(double pressed) { return 1 - (1 - kPressedOpacity) * pressed; }
};

}  // namespace quillmere::tabstrip
