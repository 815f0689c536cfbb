// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/TabScrollController.h"

#include "tabs/TabStripGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

// The pending callback captures `this`, so it is cancelled with the controller.
TabScrollController::~TabScrollController() { recentScrollTimer_.cancel(); }

void TabScrollController::attach(Surface* surface) {
    surface_ = surface;
    updateMetrics();
}

void TabScrollController::updateMetrics() {
    if (!surface_) return;
    // A negative offset (overscroll) reads as 0.
    const double offset = std::max(0.0, surface_->offset());
    const double docWidth = surface_->documentWidth().value_or(0);
    bool changed = false;
    // Moves of half a pixel or less are ignored. Each real move restarts the 1.2 s timer, so the
    // flag ends 1.2 s after the last move; moves while dragging never set it.
    if (std::abs(scrollOffset_ - offset) > 0.5) {
        scrollOffset_ = offset;
        changed = true;
        if (!isDragging_) {
            isRecentlyScrolled_ = true;
            recentScrollTimer_.cancel();
            // Emits on expiry so whatever depends on the flag can react.
            recentScrollTimer_ = platform::MainQueue::after(kRecentScroll, [this] {
                isRecentlyScrolled_ = false;
                changed_.emit();
            });
        }
    }
    // A row not yet laid out keeps its last known width rather than publishing 0.
    if (docWidth > 0 && std::abs(contentWidth_ - docWidth) > 0.5) {
        contentWidth_ = docWidth;
        changed = true;
    }
    if (changed) changed_.emit();
}

void TabScrollController::scrollTo(double offset) {
    if (!surface_) return;
    // Falls back to the last known width when the row has not been laid out.
    const double docWidth = surface_->documentWidth().value_or(contentWidth_);
    const double target = tabstrip::clampScrollOffset(offset, docWidth, surface_->viewportWidth());
    surface_->scrollTo(target);
    // The surface is always told; the signal fires only when the published offset changes.
    if (scrollOffset_ == target) return;
    scrollOffset_ = target;
    changed_.emit();
}

void TabScrollController::reportContentWidth(double width) {
    if (width <= 0) return;
    // Once a width is known, moves of 1 px or less are ignored, e.g. 400 then 400.8 stays 400.
    if (contentWidth_ != 0 && std::abs(contentWidth_ - width) <= 1) return;
    contentWidth_ = width;
    changed_.emit();
}

void TabScrollController::setDragging(bool dragging) {
    if (isDragging_ == dragging) return;
    isDragging_ = dragging;
    changed_.emit();
}

}  // namespace quillmere
