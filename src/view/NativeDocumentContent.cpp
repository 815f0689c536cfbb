// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/NativeDocumentContent.h"

#include "documents/NativeMarkdownDocument.h"
#include "platform/Window.h"
#include "view/DocumentView.h"

namespace quillmere {

namespace {
// Lets the binding's reader return a reference that stays valid after the document has gone.
const MarkdownDocument emptyContent;
}

NativeDocumentContent::NativeDocumentContent(platform::Window& window,
                                             const std::shared_ptr<NativeMarkdownDocument>& document)
    : Gtk::Box(Gtk::Orientation::VERTICAL), window_(window), document_(document) {
    set_hexpand(true);
    set_vexpand(true);
    // The view gets the document's file URL once, here; documentChanged later compares the
    // document's current URL against the view's to choose between an edit and a full change.
    view_ = Gtk::make_managed<DocumentView>(window_, binding(), document->fileURL());
    append(*view_);
    changed_ = document->signalChanged().connect(sigc::mem_fun(*this, &NativeDocumentContent::documentChanged));
}

void NativeDocumentContent::install(platform::Window& window, const std::shared_ptr<NativeMarkdownDocument>& document) {
    window.setContent(*Gtk::make_managed<NativeDocumentContent>(window, document));
}

MarkdownDocumentBinding NativeDocumentContent::binding() const {
    // The lambdas capture a weak pointer, so the binding never keeps the document alive: reads
    // fall back to the empty content and edits are dropped once it has gone.
    auto weak = document_;
    return MarkdownDocumentBinding{[weak]() -> const MarkdownDocument& {
                                       auto document = weak.lock();
                                       return document ? document->content() : emptyContent;
                                   },
                                   [weak](const TextChange& change, EditOrigin origin) {
                                       // Every edit from the view becomes a replacement labelled
                                       // "Edit", with its origin passed through unchanged.
                                       if (auto document = weak.lock()) document->replaceRange(change, "Edit", origin);
                                   }};
}

void NativeDocumentContent::documentChanged() {
    auto document = document_.lock();
    if (!document) return;
    // Only a published change whose file URL still matches the view's goes as an incremental edit;
    // no change, or a different URL, makes the view take the whole document from its current URL.
    if (const auto* change = document->publishedChange(); change && document->fileURL() == view_->fileURL())
        view_->documentDidEdit(*change);
    else view_->documentDidChange(document->fileURL());
}

}  // namespace quillmere
