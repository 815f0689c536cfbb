// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/DocumentCloseCoordinator.h"

#include "platform/Document.h"
#include "platform/Window.h"

namespace quillmere {

// One shared instance serialises closing. close ignores a document whose sheet window shows a
// sheet or whose review is pending; otherwise it records the document and asks canClose, and the
// callback's shared_ptr keeps the document alive meanwhile. The reply clears the record and closes
// only on approval.
DocumentCloseCoordinator& DocumentCloseCoordinator::shared() {
    static DocumentCloseCoordinator coordinator;
    return coordinator;
}

void DocumentCloseCoordinator::close(platform::Document& document) {
    if (auto* sheetWindow = document.windowForSheet(); sheetWindow && sheetWindow->hasAttachedSheet()) return;
    if (!pending_.insert(&document).second) return;
    auto keep = document.shared_from_this();
    document.canClose([this, keep](bool shouldClose) { didReview(*keep, shouldClose); });
}

void DocumentCloseCoordinator::didReview(platform::Document& document, bool shouldClose) {
    pending_.erase(&document);
    if (shouldClose) document.close();
}

}  // namespace quillmere
