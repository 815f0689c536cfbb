// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MainQueue.h"

#include <sigc++/signal.h>

#include <functional>
#include <optional>

namespace quillmere {

// The scroll state of the tab row: its offset and width as published to the strip, whether it
// was scrolled within the last 1.2 s, and scrolling by hand. It drives whatever scrolls the
// row through a small surface, so its rules run without a display.
class TabScrollController final {
public:
    static constexpr std::chrono::milliseconds kRecentScroll{1200};

    // What scrolls the row.
    class Surface {
    public:
        virtual ~Surface() = default;
        [[nodiscard]] virtual double offset() const = 0;
        [[nodiscard]] virtual double viewportWidth() const = 0;
        // The scrolled row's width, when it has been laid out.
        [[nodiscard]] virtual std::optional<double> documentWidth() const = 0;
        virtual void scrollTo(double offset) = 0;
    };

    TabScrollController() = default;
    ~TabScrollController();
    TabScrollController(const TabScrollController&) = delete;
    TabScrollController& operator=(const TabScrollController&) = delete;

    // Attaching the same surface again only updates the metrics.
    void attach(Surface* surface);
    // Reads the surface; republishes only moves of more than 0.5 px. A scroll that is not a
    // drag of the bar marks the row recently scrolled for 1.2 s from now.
    void updateMetrics();
    // Scrolls to the offset, clamped to the row.
    void scrollTo(double offset);
    // The width the row reports of itself; taken when it was 0 or moved by more than 1 px.
    void reportContentWidth(double width);

    void setDragging(bool dragging);

    [[nodiscard]] double scrollOffset() const { return scrollOffset_; }
    [[nodiscard]] double contentWidth() const { return contentWidth_; }
    [[nodiscard]] bool isDragging() const { return isDragging_; }
    [[nodiscard]] bool isRecentlyScrolled() const { return isRecentlyScrolled_; }
    [[nodiscard]] double viewportWidth() const { return surface_ ? surface_->viewportWidth() : 0; }

    // After any published value changed.
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    Surface* surface_ = nullptr;
    double scrollOffset_ = 0;
    double contentWidth_ = 0;
    bool isDragging_ = false;
    bool isRecentlyScrolled_ = false;
    platform::MainQueue::Delay recentScrollTimer_;
    sigc::signal<void()> changed_;
};

}  // namespace quillmere
