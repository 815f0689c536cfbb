// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/TabStripGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmere::tabstrip {

double computeTabWidth(double availableWidth, int count, const TabWidths& widths) {
    if (count <= 0) return widths.maxTabWidth;
    // Example with spacing 5: one tab in 500 px gives (500 - 5) / 2 = 247.5, capped at 230; three
    // tabs give (500 - 10) / 3 ≈ 163.3.
    const double divisor = count == 1 ? 2 : count;
    const double width = std::max(0.0, availableWidth - widths.tabSpacing * (divisor - 1)) / divisor;
    // With many tabs the minimum wins, so the row grows wider than the available width and
    // scrolls.
    return std::min(std::max(width, widths.minTabWidth), widths.maxTabWidth);
}

double rowWidth(double tabWidth, int count, const TabWidths& widths) {
    if (count <= 0) return 0;
    return tabWidth * count + widths.tabSpacing * (count - 1);
}

Fades fadesFor(double availableWidth, double scrollOffset, double contentWidth) {
    const double width = std::max(0.0, availableWidth);
    return Fades{
        .leading = scrollOffset > 3,
        .trailing = contentWidth > width + 3 && scrollOffset < std::max(0.0, contentWidth - width) - 3,
    };
}

double maskOpacity(double x, double width, double leadingAmount, double trailingAmount) {
    double opacity = 1;
    // A linear ramp over the fade width: amount 1 at x = 12 gives 1 - (1 - 12/24) = 0.5, at x = 0
    // it gives 0. Where both fades overlap the lower opacity wins.
    if (x < kFadeWidth) opacity = std::min(opacity, 1 - leadingAmount * (1 - std::max(0.0, x) / kFadeWidth));
    const double fromEnd = width - x;
    if (fromEnd < kFadeWidth)
        opacity = std::min(opacity, 1 - trailingAmount * (1 - std::max(0.0, fromEnd) / kFadeWidth));
    return std::clamp(opacity, 0.0, 1.0);
}

double maxScrollOffset(double contentWidth, double viewportWidth) {
    return std::max(0.0, contentWidth - viewportWidth);
}

double clampScrollOffset(double offset, double contentWidth, double viewportWidth) {
    // A NaN or infinite offset becomes 0, since clamping NaN would still give NaN.
    if (!std::isfinite(offset)) offset = 0;
    return std::clamp(offset, 0.0, maxScrollOffset(contentWidth, viewportWidth));
}

double scrollToReveal(double offset, double viewportWidth, double start, double length, double contentWidth) {
    double target = offset;
    // The leading edge wins when the tab is wider than the view.
    if (start + length > offset + viewportWidth) target = start + length - viewportWidth;
    if (start < target) target = start;
    return clampScrollOffset(target, contentWidth, viewportWidth);
}

ScrollBarLayout ScrollBarLayout::compute(double width, double contentWidth, double scrollOffset) {
    ScrollBarLayout layout;
    const double w = std::max(0.0, width);
    const double c = contentWidth;
    layout.width = w;
    layout.overflow = c > w + 1;
    double raw = w;
    if (c > 0) {
        const double ratio = w / c;
        // Only when the row is wider than the bar; `w * ratio < w` also rules out a zero width.
        // Example: w 200, c 800, ratio 0.25, thumb 50 (at least 36).
        if (ratio < 1 && w * ratio < w) raw = w * ratio;
    }
    layout.thumbLength = std::max(raw, kMinimumThumb);
    // Floors of 1 for track and maxOffset keep the divisions here and in the press and drag
    // targets away from zero.
    layout.track = std::max(w - layout.thumbLength, 1.0);
    layout.maxOffset = std::max(c - w, 1.0);
    const double progress = std::clamp(scrollOffset / layout.maxOffset, 0.0, 1.0);
    // Doubling, rounding and halving puts the thumb on half pixels: 37.3 becomes 37.5.
    layout.thumbX = std::clamp(std::round(layout.track * progress * 2) / 2, 0.0, layout.track);
    return layout;
}

std::optional<double> ScrollBarLayout::pressTarget(double x) const {
    if (x >= thumbX && x <= thumbX + thumbLength) return std::nullopt;
    // Subtracting half the thumb centres it on the pointer; the result is clamped to 0 …
    // maxOffset.
    return std::clamp((x - thumbLength / 2) / track, 0.0, 1.0) * maxOffset;
}

double ScrollBarLayout::dragTarget(double startOffset, double translation) const {
    // The drag is scaled by maxOffset / track and not clamped here.
    return startOffset + translation / track * maxOffset;
}

bool scrollBarVisible(bool overflow, bool barHovered, bool stripHovered, bool dragging, bool recentlyScrolled) {
    return overflow && (barHovered || stripHovered || dragging || recentlyScrolled);
}

TabSizes TabSizes::forWidth(double width) {
    TabSizes sizes;
    // Widths of 155 px and more keep the default sizes.
    if (width >= kNarrowBelow) return sizes;
    sizes.narrow = true;
    sizes.titleSpacing = 4;
    sizes.titlePadding = 4;
    sizes.iconSize = 10;
    sizes.titleSize = 11.5;
    sizes.closeGlyph = 8;
    sizes.closeRoom = 28;
    return sizes;
}

TabTexts TabTexts::forTab(const std::string& title, const std::optional<std::filesystem::path>& file, bool selected,
                          bool cooldown) {
    TabTexts texts;
    // The file's full path when there is one, else the title.
    const std::string path = file ? file->string() : title;
    texts.closeLabel = "Close " + title;
    if (!selected) {
        texts.tooltip = path;
        texts.titleTooltip = path;
        texts.titleLabel = "Switch to " + title;
    } else if (!file) {
        texts.tooltip = "Click to save document";
    } else {
        texts.tooltip = "Document Title \u2014 Click to rename or move";
        // While the rename cooldown runs, the title area shows the path rather than the rename
        // hint.
        texts.titleTooltip = cooldown ? path : texts.tooltip;
        texts.titleLabel = "Document Title: " + title + " \u2014 Click to rename or move";
    }
    return texts;
}

std::optional<std::vector<PathItem>> pathHierarchy(const std::optional<std::filesystem::path>& file) {
    if (!file) return std::nullopt;
    std::vector<PathItem> items;
    auto folder = file->parent_path();
    // Stops at the root, which is added once as "/". Example: "/a/b/c.txt" gives b (/a/b), a (/a),
    // "/" (/). A relative path such as "a/b.txt" ends with "a" and gets no "/".
    while (!folder.empty() && folder != folder.root_path()) {
        items.push_back(PathItem{folder.filename().string(), folder});
        folder = folder.parent_path();
    }
    if (!folder.empty()) items.push_back(PathItem{"/", folder});
    return items;
}

}  // namespace quillmere::tabstrip
