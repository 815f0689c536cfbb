// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MainQueue.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace quillmere {

// When the feedback overlays of a document window show: the mode overlay after each switch
// between reading and editing (and while an update has completed), the copy overlay after
// Copy All Text. Each hides 950 ms after its latest trigger; copying hides the mode overlay at once.
class FeedbackState final {
public:
    static constexpr std::chrono::milliseconds kHideDelay{950};

    // Told after every change of what shows or what it says.
    explicit FeedbackState(std::function<void()> changed = {});
    ~FeedbackState();
    FeedbackState(const FeedbackState&) = delete;
    FeedbackState& operator=(const FeedbackState&) = delete;

    void setChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }

    // The window switched to editing (true) or reading. The new-tab view announces nothing.
    void editingDidToggle(bool isEditing, bool isDefaultNoFileView);
    // The whole text was copied.
    void textWasCopied();
    // The update model's "update complete" notice; the mode overlay shows while it is set.
    void setUpdateComplete(bool updateComplete);

    [[nodiscard]] bool showsModeFeedback() const { return showFeedback_ || updateComplete_; }
    [[nodiscard]] bool showsCopyFeedback() const { return showCopyFeedback_; }
    [[nodiscard]] bool isEditing() const { return isEditing_; }
    [[nodiscard]] bool updateComplete() const { return updateComplete_; }

    // What the mode overlay says and shows; the update notice wins over the mode.
    [[nodiscard]] static std::string_view modeCaption(bool isEditing, bool updateComplete);
    [[nodiscard]] static std::string_view modeIconName(bool isEditing, bool updateComplete);

private:
    void notify() const;

    bool isEditing_ = false;
    bool updateComplete_ = false;
    bool showFeedback_ = false;
    bool showCopyFeedback_ = false;
    platform::MainQueue::Delay feedbackHide_;
    platform::MainQueue::Delay copyFeedbackHide_;
    std::function<void()> changed_;
};

}  // namespace quillmere
