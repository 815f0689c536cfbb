// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/NativeMarkdownDocument.h"

#include "documents/DocumentHooks.h"
#include "documents/MarkdownWindow.h"
#include "platform/WindowController.h"

#include <glib.h>

namespace quillmere {

using platform::ChangeKind;
using platform::SaveOperation;

namespace {

std::int64_t (*runClock)() = &g_get_monotonic_time;

bool isBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// A null clock puts back the monotonic clock, so a test can undo its own clock by passing nullptr.
void NativeMarkdownDocument::setClockForTesting(std::int64_t (*clock)()) {
    runClock = clock ? clock : &g_get_monotonic_time;
}

// Nothing happens when the new text is byte for byte the same, so setting the same text never adds
// an undo step or publishes a change. Otherwise the whole text is reduced to the one span that
// differs, and replaceRange() does the work.
void NativeMarkdownDocument::replaceText(std::string newText, const std::string& actionName) {
    if (newText == content_.text) return;
    replaceRange(text::changedSpan(content_.text, newText), actionName);
}

// The run stays open only while nothing else has touched the undo stack since the run began. That
// means the same kind of edit, an edit that follows the last one, an unchanged undo count, nothing
// to redo, no undo or redo under way, and less than kRunPauseMicroseconds since the last edit.
// With the 1 s pause, edits at t=0 and t=999999 µs join, and an edit at t=1000000 starts a new
// step.
bool NativeMarkdownDocument::joinRun(const TextChange& change, EditOrigin origin, std::int64_t now) {
    auto& undo = undoManager();
    const bool open = run_.inverse && origin.kind == run_.kind && origin.followsLastEdit &&
                      undo.undoCount() == run_.undoCount && !undo.canRedo() && !undo.isUndoing() && !undo.isRedoing() &&
                      now - run_.lastEdit < kRunPauseMicroseconds;
    if (!open) return false;
    auto& inverse = *run_.inverse;
    const auto& text = content_.text;
    // For typing, the inverse removes what the run has typed so far, so its end is inverse.offset
    // + inverse.removed. For a run that typed "ab" at offset 10, the inverse is {10, 2, ""}; only
    // a pure insertion at offset 12 joins, and typing "c" makes the inverse {10, 3, ""}.
    if (origin.kind == EditOrigin::Kind::typing) {
        if (change.removed != 0 || change.inserted.empty() || change.offset != inverse.offset + inverse.removed)
            return false;
        // A run ends at a space or line break typed after a word.
        if (isBreak(change.inserted.front()) && change.offset > inverse.offset && !isBreak(text[change.offset - 1]))
            return false;
        inverse.removed += change.inserted.size();
    } else {
        // A deletion joins only when it is a pure removal. Its bytes are read from the text before
        // the change is applied, because the inverse must put them back.
        if (!change.inserted.empty() || change.removed == 0) return false;
        const std::string removed = text.substr(change.offset, change.removed);
        if (change.offset + change.removed == inverse.offset) {
            // Backspace: the removed text goes before what the run took already.
            inverse.offset = change.offset;
            inverse.inserted.insert(0, removed);
        } else if (change.offset == inverse.offset) {
            // Forward delete at the run's offset: the newly removed bytes follow the ones the run
            // already took. For {5, 0, "cd"}, deleting "e" at 5 gives {5, 0, "cde"}.
            inverse.inserted += removed;
        } else {
            return false;
        }
    }
    // The pause is measured from the latest edit of the run, not from its first.
    run_.lastEdit = now;
    return true;
}

// Applies the change, undoably. It either widens the current run's inverse or registers a new undo
// step, and then publishes the change and marks the windows.
void NativeMarkdownDocument::replaceRange(const TextChange& requested, const std::string& actionName,
                                          EditOrigin origin) {
    const auto& current = content_.text;
    TextChange change = requested;
    // Out-of-range spans are clamped, not refused. In a 10-byte text, offset 12 with 5 removed
    // becomes offset 10 with 0 removed, which is an append.
    change.offset = std::min(change.offset, current.size());
    change.removed = std::min(change.removed, current.size() - change.offset);
    // The span already holds exactly the inserted bytes, so there is no undo step, no hash work
    // and no publishing.
    if (current.compare(change.offset, change.removed, change.inserted) == 0) return;

    // Hashes are taken lazily here, before the text changes, so the incremental update below
    // starts from hashes of the old text.
    hashTexts();
    const std::int64_t now = runClock();
    // The new step's inverse has the same offset, removes the inserted length and reinserts the
    // replaced bytes. Replacing "abc" at 3 with "XY" gives the inverse {3, 2, "abc"}.
    if (!joinRun(change, origin, now)) {
        // Undo keeps only what changed, and puts it back through this same operation.
        auto inverse = std::make_shared<TextChange>(
            TextChange{change.offset, change.inserted.size(), current.substr(change.offset, change.removed)});
        // While this flag is set, updateChangeCount(ChangeKind) skips its resync. The windows are
        // then marked and the change published only once the text below has been applied.
        replacing_ = true;
        // The undo action holds the document weakly, so a closed document is not kept alive and
        // its undo does nothing. The action calls replaceRange with the default origin, so undoing
        // never starts a run.
        auto self = std::weak_ptr<platform::Document>(weak_from_this());
        undoManager().registerUndo([self, inverse, actionName] {
            auto document = std::static_pointer_cast<NativeMarkdownDocument>(self.lock());
            if (!document || inverse->offset + inverse->removed > document->content_.text.size()) return;
            document->replaceRange(*inverse, actionName);
        });
        undoManager().setActionName(actionName);
        replacing_ = false;
        // The run records the undo count after registering. joinRun() can then tell whether
        // another step has been registered since.
        const bool runs =
            origin.kind != EditOrigin::Kind::step && !undoManager().isUndoing() && !undoManager().isRedoing();
        run_ = runs ? Run{inverse, origin.kind, undoManager().undoCount(), now} : Run{};
    }

    // The saved text must be copied out before the text changes while the two still alias each
    // other after a read.
    keepSavedText();
    // The hash update runs on the text before the change is applied, so it comes before
    // text::apply.
    textHash_.apply(content_.text, change);
    text::apply(content_.text, change);
    decideEdited();
    // This points at a local only while publishChange() runs and is reset right after, so
    // publishedChange() never outlives the call.
    publishedChange_ = &change;
    publishChange();
    publishedChange_ = nullptr;
    markWindows();
}

// Runs at most once until a read or a save clears hashed_. When the saved text equals the current
// text, its hash is reused instead of being computed twice.
void NativeMarkdownDocument::hashTexts() {
    if (hashed_) return;
    hashed_ = true;
    textHash_ = text::CanonicalHash(content_.text);
    savedHash_ = savedText() == content_.text ? textHash_ : text::CanonicalHash(savedText_);
}

void NativeMarkdownDocument::keepSavedText() {
    if (!savedIsContent_) return;
    savedText_ = content_.text;
    savedIsContent_ = false;
}

// Equal hashes are not trusted alone, and without hashes the texts are compared directly. A
// document whose saved text is still its content is never edited.
void NativeMarkdownDocument::decideEdited() {
    if (hashed_ && textHash_ != savedHash_) {
        edited_ = true;
        return;
    }
    edited_ = !savedIsContent_ && !text::canonicallyEqual(content_.text, savedText_);
}

bool NativeMarkdownDocument::isDocumentEdited() const { return edited_; }

void NativeMarkdownDocument::setFileURL(std::optional<std::filesystem::path> url) {
    Document::setFileURL(std::move(url));
    publishChange();
}

// Replaces the text and takes it as saved. It clears the run and removes every undo action, since
// their offsets refer to the text that was there before.
std::optional<platform::Error> NativeMarkdownDocument::read(std::string bytes, const std::string&) {
    // Text with NUL could not be shown or saved back intact: refused like any undecodable text.
    if (!text::isDocumentText(bytes))
        return platform::Error{platform::Error::kFileDomain, platform::Error::kFileReadInapplicableStringEncoding, {}};
    content_.text = std::move(bytes);
    savedText_.clear();
    savedIsContent_ = true;
    hashed_ = false;
    edited_ = false;
    run_ = {};
    publishChange();
    undoManager().removeAllActions();
    return std::nullopt;
}

// After the normal read, the saved text becomes empty and kept apart. The document is then edited
// unless its text canonically equals empty text.
std::optional<platform::Error> NativeMarkdownDocument::readUnsaved(const std::string& bytes, const std::string& type) {
    auto error = read(bytes, type);
    if (error) return error;
    savedText_.clear();
    savedIsContent_ = false;
    hashed_ = false;
    decideEdited();
    resync();
    return std::nullopt;
}

std::string NativeMarkdownDocument::data(const std::string&) { return content_.text; }

// Captures the text, and its hash if one was taken, as the save begins. Edits made while the save
// runs then still count as unsaved.
std::any NativeMarkdownDocument::changeCountToken(SaveOperation operation) {
    return SaveCheckpoint{Document::changeCountToken(operation), content_.text,
                          hashed_ ? std::optional(textHash_) : std::nullopt};
}

void NativeMarkdownDocument::updateChangeCount(const std::any& token, SaveOperation operation) {
    const auto* checkpoint = std::any_cast<SaveCheckpoint>(&token);
    if (!checkpoint) {
        Document::updateChangeCount(token, operation);
        return;
    }
    // Only save and saveAs move the saved text, and they move it to the text captured at the
    // checkpoint. Other operations pass straight to the base.
    if (operation == SaveOperation::save || operation == SaveOperation::saveAs) {
        // Typing after a save undoes back to the saved text first.
        run_ = {};
        savedText_ = checkpoint->text;
        savedIsContent_ = false;
        // The captured hash is reused only if hashes were taken both then and now. Otherwise both
        // hashes are dropped and retaken at the next edit.
        if (checkpoint->hash && hashed_) savedHash_ = *checkpoint->hash;
        else hashed_ = false;
        decideEdited();
    }
    Document::updateChangeCount(checkpoint->nativeToken, operation);
    resync();
}

void NativeMarkdownDocument::updateChangeCount(ChangeKind change) {
    Document::updateChangeCount(change);
    if (!replacing_) resync();
}

// Uses the first controller's window. It falls back to the base class when there is no controller
// or window, and to the hidden window itself when the hook is missing or returns null.
platform::Window* NativeMarkdownDocument::windowForSheet() {
    const auto& controllers = windowControllers();
    if (!controllers.empty() && controllers.front()->window()) {
        auto* window = controllers.front()->window();
        if (window->isVisible()) return window;
        // A hidden background tab: its sheets go on the group's visible window.
        const auto& hooks = DocumentHooks::shared();
        if (auto* selected = hooks.selectedWindowOfGroup ? hooks.selectedWindowOfGroup(*window) : nullptr) {
            return selected;
        }
        return window;
    }
    return Document::windowForSheet();
}

// Builds its one window once; later calls do nothing. The raw pointer is taken before ownership
// moves into the controller, so the installContent hook can fill that window.
void NativeMarkdownDocument::makeWindowControllers() {
    if (!windowControllers().empty()) return;
    auto window = MarkdownWindow::make();
    auto* raw = window.get();
    addWindowController(std::make_unique<MarkdownWindowController>(std::move(window)));
    auto self = std::static_pointer_cast<NativeMarkdownDocument>(shared_from_this());
    if (const auto& install = DocumentHooks::shared().installContent) install(*raw, self);
}

// Marks the windows first, then publishes the change.
void NativeMarkdownDocument::resync() {
    markWindows();
    publishChange();
}

// Every controller's window shows the same edited state.
void NativeMarkdownDocument::markWindows() {
    const bool edited = isDocumentEdited();
    for (auto& controller : windowControllers()) {
        if (auto* window = controller->window()) window->setDocumentEdited(edited);
    }
}

}  // namespace quillmere
