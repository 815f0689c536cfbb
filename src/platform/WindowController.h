// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Window.h"

#include <memory>

namespace quillmere::platform {

class Document;

// Owns one window and answers for it on behalf of its document.
class WindowController : public WindowDelegate {
public:
    explicit WindowController(std::unique_ptr<Window> window);
    ~WindowController() override;

    [[nodiscard]] Window* window() const { return window_.get(); }
    [[nodiscard]] Document* document() const { return document_; }
    void setShouldCascadeWindows(bool cascade) { cascade_ = cascade; }
    [[nodiscard]] bool shouldCascadeWindows() const { return cascade_; }

    // Title from the document's display name, represented file from its file.
    void synchronizeWindowTitleWithDocumentName();

    bool windowShouldClose(Window& window) override;
    UndoManager* windowWillReturnUndoManager(Window& window) override;

private:
    friend class Document;
    void setDocument(Document* document) { document_ = document; }

    std::unique_ptr<Window> window_;
    Document* document_ = nullptr;
    bool cascade_ = true;
};

}  // namespace quillmere::platform
