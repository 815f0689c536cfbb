// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/MarkdownWindow.h"

#include "documents/DocumentCloseCoordinator.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/Document.h"

namespace quillmere {

// Makes document windows at a set initial and minimum size. Their controller answers a close
// request by refusing it and handing the document to the shared close coordinator, whose review
// may then close it; a window without a document closes at once.
std::unique_ptr<platform::Window> MarkdownWindow::make() {
    auto window = std::make_unique<platform::Window>(NativeMarkdownDocument::kClassName);
    window->setContentSize(kWidth, kHeight);
    window->setMinSize(kMinWidth, kMinHeight);
    return window;
}

bool MarkdownWindowController::windowShouldClose(platform::Window&) {
    if (!document()) return true;
    DocumentCloseCoordinator::shared().close(*document());
    return false;
}

}  // namespace quillmere
