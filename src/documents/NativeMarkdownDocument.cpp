#include "documents/NativeMarkdownDocument.h"

#include "documents/DocumentHooks.h"
#include "documents/MarkdownWindow.h"
#include "platform/WindowController.h"

namespace quillmere {

using platform::ChangeKind;
using platform::SaveOperation;

namespace {

// The whole lines around bytes [from, to) of `text`: canonical equivalence never reaches across
// a line break, so two texts that differ only there are equivalent exactly when these are.
std::pair<std::size_t, std::size_t> linesAround(std::string_view text, std::size_t from, std::size_t to) {
    const std::size_t newline = from == 0 ? std::string_view::npos : text.rfind('\n', from - 1);
    const std::size_t end = text.find('\n', to);
    return {newline == std::string_view::npos ? 0 : newline + 1, end == std::string_view::npos ? text.size() : end};
}

}  // namespace

void NativeMarkdownDocument::replaceText(std::string newText, const std::string& actionName) {
    if (text::canonicallyEqual(newText, content_.text)) return;
    replaceRange(text::changedSpan(content_.text, newText), actionName);
}

void NativeMarkdownDocument::replaceRange(const TextChange& requested, const std::string& actionName) {
    const auto& current = content_.text;
    TextChange change = requested;
    change.offset = std::min(change.offset, current.size());
    change.removed = std::min(change.removed, current.size() - change.offset);
    if (current.compare(change.offset, change.removed, change.inserted) == 0) return;
    // A change to an equivalent text changes nothing: compared over the lines it touches.
    const auto [start, end] = linesAround(current, change.offset, change.offset + change.removed);
    std::string after(current, start, change.offset - start);
    after += change.inserted;
    after.append(current, change.offset + change.removed, end - change.offset - change.removed);
    if (text::canonicallyEqual(after, current.substr(start, end - start))) return;

    hashTexts();
    // Undo keeps only what changed, and puts it back through this same operation.
    TextChange inverse{change.offset, change.inserted.size(), current.substr(change.offset, change.removed)};
    replacing_ = true;
    auto self = std::weak_ptr<platform::Document>(weak_from_this());
    undoManager().registerUndo([self, inverse = std::move(inverse), actionName] {
        auto document = std::static_pointer_cast<NativeMarkdownDocument>(self.lock());
        if (!document || inverse.offset + inverse.removed > document->content_.text.size()) return;
        document->replaceRange(inverse, actionName);
    });
    undoManager().setActionName(actionName);
    replacing_ = false;

    keepSavedText();
    textHash_.apply(content_.text, change);
    text::apply(content_.text, change);
    decideEdited();
    publishedChange_ = &change;
    publishChange();
    publishedChange_ = nullptr;
    markWindows();
    refreshOwnerGroup();
}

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

std::optional<platform::Error> NativeMarkdownDocument::read(std::string bytes, const std::string&) {
    // Text with NUL could not be shown or saved back intact: refused like any undecodable text.
    if (!text::isDocumentText(bytes))
        return platform::Error{platform::Error::kFileDomain, platform::Error::kFileReadInapplicableStringEncoding, {}};
    content_.text = std::move(bytes);
    savedText_.clear();
    savedIsContent_ = true;
    hashed_ = false;
    edited_ = false;
    publishChange();
    undoManager().removeAllActions();
    return std::nullopt;
}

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
    if (operation == SaveOperation::save || operation == SaveOperation::saveAs) {
        savedText_ = checkpoint->text;
        savedIsContent_ = false;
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

void NativeMarkdownDocument::makeWindowControllers() {
    if (!windowControllers().empty()) return;
    auto window = MarkdownWindow::make();
    auto* raw = window.get();
    addWindowController(std::make_unique<MarkdownWindowController>(std::move(window)));
    auto self = std::static_pointer_cast<NativeMarkdownDocument>(shared_from_this());
    if (const auto& install = DocumentHooks::shared().installContent) install(*raw, self);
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
    if (const auto& refresh = DocumentHooks::shared().refreshGroup) refresh(*controllers.front()->window());
}

}  // namespace quillmere
