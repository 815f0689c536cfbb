// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WindowController.h"

#include "platform/Document.h"

namespace quillmere::platform {

// Registers the controller as the window's delegate so the window asks it about closing and undo;
// a null window gets no delegate.
WindowController::WindowController(std::unique_ptr<Window> window) : window_(std::move(window)) {
    if (window_) window_->setDelegate(this);
}

WindowController::~WindowController() {
    // Cleared before window_ is destroyed, so the window cannot call back into a controller that
    // is being torn down.
    if (window_) window_->setDelegate(nullptr);
}

void WindowController::synchronizeWindowTitleWithDocumentName() {
    // Does nothing until both a window and a document are set.
    if (!window_ || !document_) return;
    window_->setTitle(document_->displayName());
    window_->setRepresentedFile(document_->fileURL());
}

bool WindowController::windowShouldClose(Window&) { return true; }

UndoManager* WindowController::windowWillReturnUndoManager(Window&) {
    // Undo belongs to the document; without one the window gets null.
    return document_ ? &document_->undoManager() : nullptr;
}

}  // namespace quillmere::platform
