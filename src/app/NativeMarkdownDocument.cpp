/*
 * A Markdown document keeps its source text and the text last saved, and it derives its edited
 * state by comparing the two canonically rather than from a change counter. replaceText is the
 * path edits take: it registers an undo record of only the changed span, stores the new text, then
 * publishes the change and refreshes the windows and the tab group. Undoing calls replaceText
 * again, so that call registers the inverse as redo. Reading, saving and change-count updates end
 * in resync, which marks the windows, publishes the change and refreshes the owning tab group.
 */
#include "app/NativeMarkdownDocument.h"

#include "app/MarkdownWindow.h"
#include "app/NativeDocumentContent.h"
#include "platform/WindowController.h"
#include "tabs/DocumentTabs.h"

namespace quillmere {

using platform::ChangeKind;
using platform::SaveOperation;

namespace {

// The changed span of a replacement: bytes [start, start + length) of the new text replaced
// `removed`. Spans start and end on UTF-8 character boundaries.
struct Span {
    std::size_t start = 0;
    std::size_t length = 0;
    std::string removed;
};

// UTF-8 continuation bytes have the bit pattern 10xxxxxx; a span must not start or end on one.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

Span changedSpan(const std::string& oldText, const std::string& newText) {
    const std::size_t shorter = std::min(oldText.size(), newText.size());
    std::size_t prefix = text::commonPrefix(oldText, newText);
    while (prefix > 0 && prefix < oldText.size() && isContinuation(oldText[prefix])) --prefix;
    std::size_t suffix = 0;
    // The suffix is capped at shorter - prefix, so it never overlaps the prefix. For an old "aa"
    // and a new "aaa", the prefix is 2 and the cap is 0, which gives start 2, length 1 and nothing
    // removed.
    while (suffix < shorter - prefix && oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && isContinuation(oldText[oldText.size() - suffix])) --suffix;
    return Span{prefix, newText.size() - prefix - suffix, oldText.substr(prefix, oldText.size() - prefix - suffix)};
}

}  // namespace

void NativeMarkdownDocument::replaceText(std::string newText, const std::string& actionName) {
    // Text that is canonically equal counts as no edit: no undo entry is made and no change is
    // published.
    if (text::canonicallyEqual(newText, content_.text)) return;

    // Undo keeps only what changed; the handler rebuilds the old text from the current one.
    auto span = changedSpan(content_.text, newText);
    // The change count moves with the registration; this replacement publishes once, below.
    replacing_ = true;
    // The undo block holds only a weak reference, so it never keeps a closed document alive, and
    // it does nothing once the document is gone.
    auto self = std::weak_ptr<platform::Document>(weak_from_this());
    undoManager().registerUndo([self, span = std::move(span), actionName] {
        auto document = std::static_pointer_cast<NativeMarkdownDocument>(self.lock());
        if (!document) return;
        const auto& current = document->content_.text;
        // If the current text has become shorter than the span's end, the undo is dropped instead
        // of cutting out of range.
        if (span.start + span.length > current.size()) return;
        std::string restored;
        // Rebuilds the old text as current[0, start) + removed + current[start + length, end).
        restored.reserve(current.size() - span.length + span.removed.size());
        restored.append(current, 0, span.start);
        restored.append(span.removed);
        restored.append(current, span.start + span.length, std::string::npos);
        document->replaceText(std::move(restored), actionName);
    });
    undoManager().setActionName(actionName);
    replacing_ = false;

    content_.text = std::move(newText);
    publishChange();
    markWindows();
    refreshOwnerGroup();
}

// Edited status is computed each time from the text, so typing back the saved text, even in
// another normalization form, clears it.
bool NativeMarkdownDocument::isDocumentEdited() const { return !text::canonicallyEqual(content_.text, savedText_); }

void NativeMarkdownDocument::setFileURL(std::optional<std::filesystem::path> url) {
    Document::setFileURL(std::move(url));
    publishChange();
}

std::optional<platform::Error> NativeMarkdownDocument::read(const std::string& bytes, const std::string&) {
    // Text with NUL could not be shown or saved back intact: refused like any undecodable text.
    if (!text::isDocumentText(bytes))
        return platform::Error{platform::Error::kFileDomain, platform::Error::kFileReadInapplicableStringEncoding, {}};
    // Loaded text becomes both the content and the saved baseline, so a fresh read is not edited.
    content_.text = bytes;
    savedText_ = bytes;
    publishChange();
    // The history is cleared so undo cannot reach text from before the load.
    undoManager().removeAllActions();
    return std::nullopt;
}

std::optional<platform::Error> NativeMarkdownDocument::readUnsaved(const std::string& bytes, const std::string& type) {
    auto error = read(bytes, type);
    if (error) return error;
    // Clearing the baseline marks the loaded content as never saved: any non-empty text now
    // reports as edited.
    savedText_.clear();
    resync();
    return std::nullopt;
}

std::string NativeMarkdownDocument::data(const std::string&) { return content_.text; }

std::any NativeMarkdownDocument::changeCountToken(SaveOperation operation) {
    // Snapshots the text alongside the platform token, so a later updateChangeCount records the
    // text as it stood when the token was taken, not the text at completion.
    return SaveCheckpoint{Document::changeCountToken(operation), content_.text};
}

void NativeMarkdownDocument::updateChangeCount(const std::any& token, SaveOperation operation) {
    const auto* checkpoint = std::any_cast<SaveCheckpoint>(&token);
    // Tokens not made by changeCountToken go straight to the base class and leave the saved text
    // alone.
    if (!checkpoint) {
        Document::updateChangeCount(token, operation);
        return;
    }
    // Only save and save-as move the baseline; after any other operation the document keeps its
    // edited state.
    if (operation == SaveOperation::save || operation == SaveOperation::saveAs) savedText_ = checkpoint->text;
    Document::updateChangeCount(checkpoint->nativeToken, operation);
    resync();
}

void NativeMarkdownDocument::updateChangeCount(ChangeKind change) {
    Document::updateChangeCount(change);
    // While replaceText is registering undo, resync is skipped because replaceText does that work
    // itself afterwards.
    if (!replacing_) resync();
}

platform::Window* NativeMarkdownDocument::windowForSheet() {
    const auto& controllers = windowControllers();
    // The first controller's window is the document's own window; a document without one uses the
    // base behaviour.
    if (!controllers.empty() && controllers.front()->window()) {
        auto* window = controllers.front()->window();
        if (window->isVisible()) return window;
        // A hidden background tab: its sheets go on the group's visible window.
        if (auto* selected = DocumentTabs::owner(*window).selectedWindow()) return selected;
        return window;
    }
    return Document::windowForSheet();
}

void NativeMarkdownDocument::makeWindowControllers() {
    // A document that already has a controller gets no second window.
    if (!windowControllers().empty()) return;
    auto window = MarkdownWindow::make();
    auto* raw = window.get();
    addWindowController(std::make_unique<MarkdownWindowController>(std::move(window)));
    auto self = std::static_pointer_cast<NativeMarkdownDocument>(shared_from_this());
    // The content view is installed after the controller is added, with a strong pointer to this
    // document.
    NativeDocumentContent::install(*raw, self);
}

void NativeMarkdownDocument::resync() {
    markWindows();
    publishChange();
    refreshOwnerGroup();
}

void NativeMarkdownDocument::markWindows() {
    const bool edited = isDocumentEdited();
    for (auto& controller : windowControllers()) {
        if (auto* window = controller->window()) window->setDocumentEdited(edited);
    }
}

void NativeMarkdownDocument::refreshOwnerGroup() {
    const auto& controllers = windowControllers();
    if (controllers.empty() || !controllers.front()->window()) return;
    DocumentTabs::owner(*controllers.front()->window()).refresh();
}

}  // namespace quillmere
