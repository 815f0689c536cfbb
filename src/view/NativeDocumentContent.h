// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"
#include "platform/ScopedConnection.h"

#include <gtkmm/box.h>

#include <memory>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

class DocumentView;
class NativeMarkdownDocument;

// The root of a document window of the platform's kind ("native": a NativeMarkdownDocument's):
// builds the document view from a binding to the document's content (edits, as spans, become
// undoable "Edit" replacements) and the document's file, and rebuilds what changed whenever the
// document publishes a change.
class NativeDocumentContent final : public Gtk::Box {
public:
    NativeDocumentContent(platform::Window& window, const std::shared_ptr<NativeMarkdownDocument>& document);

    static void install(platform::Window& window, const std::shared_ptr<NativeMarkdownDocument>& document);
    [[nodiscard]] MarkdownDocumentBinding binding() const;

private:
    void documentChanged();

    platform::Window& window_;
    std::weak_ptr<NativeMarkdownDocument> document_;
    DocumentView* view_ = nullptr;
    platform::ScopedConnection changed_;
};

}  // namespace quillmere
