// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sigc++/signal.h>

#include <functional>
#include <string>
#include <vector>

namespace quillmere::platform {

// Undo and redo stacks of handlers with action names. A handler registered while an undo runs
// becomes the matching redo; one registered while a redo runs goes back onto the undo stack.
class UndoManager final {
public:
    enum class Change { done, undone, redone };
    using Handler = std::function<void()>;

    void registerUndo(Handler handler);
    // Names the step registered last (the redo step while undoing).
    void setActionName(std::string name);

    [[nodiscard]] bool canUndo() const { return !undoStack_.empty(); }
    [[nodiscard]] bool canRedo() const { return !redoStack_.empty(); }
    [[nodiscard]] std::string undoActionName() const;
    [[nodiscard]] std::string redoActionName() const;
    [[nodiscard]] bool isUndoing() const { return undoing_; }
    [[nodiscard]] bool isRedoing() const { return redoing_; }
    [[nodiscard]] std::size_t undoCount() const { return undoStack_.size(); }
    [[nodiscard]] std::size_t redoCount() const { return redoStack_.size(); }

    void undo();
    void redo();
    void removeAllActions();

    // After a registration outside undo and redo (done), after an undo and after a redo.
    sigc::signal<void(Change)>& signalChange() { return changed_; }

private:
    struct Step {
        Handler handler;
        std::string name;
    };
    std::vector<Step> undoStack_;
    std::vector<Step> redoStack_;
    bool undoing_ = false;
    bool redoing_ = false;
    sigc::signal<void(Change)> changed_;
};

}  // namespace quillmere::platform
