// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UndoManager.h"

namespace quillmere::platform {

void UndoManager::registerUndo(Handler handler) {
    // While undoing, the handler's own registration becomes the redo step; no signal fires here,
    // as undo() signals once at its end.
    if (undoing_) {
        redoStack_.push_back({std::move(handler), {}});
        return;
    }
    undoStack_.push_back({std::move(handler), {}});
    // A new action clears the redo stack and signals done. During a redo the step joins the undo
    // stack without either.
    if (!redoing_) {
        redoStack_.clear();
        changed_.emit(Change::done);
    }
}

void UndoManager::setActionName(std::string name) {
    // Names the top of whichever stack the last registration went to.
    auto& stack = undoing_ ? redoStack_ : undoStack_;
    if (!stack.empty()) stack.back().name = std::move(name);
}

std::string UndoManager::undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
std::string UndoManager::redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }

void UndoManager::undo() {
    // Calls made from inside a running handler are ignored.
    if (undoStack_.empty() || undoing_ || redoing_) return;
    auto step = std::move(undoStack_.back());
    undoStack_.pop_back();
    undoing_ = true;
    step.handler();
    // A handler that registers nothing still leaves a named redo-less step behind.
    undoing_ = false;
    // Carries the name over: undoing a step named "Typing" leaves a redo step named "Typing"
    // unless the handler named it.
    if (!redoStack_.empty() && redoStack_.back().name.empty()) redoStack_.back().name = step.name;
    changed_.emit(Change::undone);
}

void UndoManager::redo() {
    if (redoStack_.empty() || undoing_ || redoing_) return;
    auto step = std::move(redoStack_.back());
    redoStack_.pop_back();
    redoing_ = true;
    step.handler();
    redoing_ = false;
    // The same carry-over for the undo step a redo handler registered.
    if (!undoStack_.empty() && undoStack_.back().name.empty()) undoStack_.back().name = step.name;
    changed_.emit(Change::redone);
}

// Emits no change signal.
void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

}  // namespace quillmere::platform
