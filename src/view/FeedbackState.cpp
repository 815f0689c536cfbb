// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FeedbackState.h"

namespace quillmere {

// Keeps the flags behind the feedback overlays and calls the change handler after each change.
// editingDidToggle and textWasCopied set their flag and arm a main-queue delay that clears it
// after kHideDelay, cancelling the previous delay first so each hide counts from the latest
// trigger. The destructor cancels both delays so neither fires into a destroyed object.
FeedbackState::FeedbackState(std::function<void()> changed) : changed_(std::move(changed)) {}

FeedbackState::~FeedbackState() {
    feedbackHide_.cancel();
    copyFeedbackHide_.cancel();
}

void FeedbackState::editingDidToggle(bool isEditing, bool isDefaultNoFileView) {
    const bool changed = isEditing_ != isEditing;
    isEditing_ = isEditing;
    // The mode is recorded without showing the overlay; a notification goes out only if the mode
    // actually changed.
    if (isDefaultNoFileView) {
        if (changed) notify();
        return;
    }
    showFeedback_ = true;
    feedbackHide_.cancel();
    feedbackHide_ = platform::MainQueue::after(kHideDelay, [this] {
        showFeedback_ = false;
        notify();
    });
    notify();
}

void FeedbackState::textWasCopied() {
    feedbackHide_.cancel();
    // The mode timer is cancelled too, so it cannot notify later for a flag already cleared.
    showFeedback_ = false;
    showCopyFeedback_ = true;
    copyFeedbackHide_.cancel();
    copyFeedbackHide_ = platform::MainQueue::after(kHideDelay, [this] {
        showCopyFeedback_ = false;
        notify();
    });
    notify();
}

void FeedbackState::setUpdateComplete(bool updateComplete) {
    if (updateComplete_ == updateComplete) return;
    updateComplete_ = updateComplete;
    notify();
}

std::string_view FeedbackState::modeCaption(bool isEditing, bool updateComplete) {
    if (updateComplete) return "Update complete";
    return isEditing ? "Editing Source" : "Reading View";
}

std::string_view FeedbackState::modeIconName(bool isEditing, bool updateComplete) {
    if (updateComplete) return "object-select-symbolic";
    return isEditing ? "document-edit-symbolic" : "accessories-dictionary-symbolic";
}

void FeedbackState::notify() const {
    if (changed_) changed_();
}

}  // namespace quillmere
