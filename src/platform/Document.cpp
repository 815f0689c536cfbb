// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Document.h"

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/DocumentController.h"
#include "platform/FileManager.h"
#include "platform/FilePanel.h"
#include "platform/FileReader.h"
#include "platform/MainQueue.h"
#include "platform/WindowController.h"

#include <gio/gio.h>

namespace quillmere::platform {

// Keeps the change count in step with undo: done and redone each add one, undone takes one away.
// The connection is held in a member for the document's lifetime.
Document::Document() {
    undoConnection_ = undoManager_.signalChange().connect([this](UndoManager::Change change) {
        switch (change) {
        case UndoManager::Change::done: updateChangeCount(ChangeKind::done); break;
        case UndoManager::Change::undone: updateChangeCount(ChangeKind::undone); break;
        case UndoManager::Change::redone: updateChangeCount(ChangeKind::redone); break;
        }
    });
}

Document::~Document() = default;

// Each window controller retitles its window, because displayName() is derived from the file URL.
void Document::setFileURL(std::optional<std::filesystem::path> url) {
    fileURL_ = std::move(url);
    for (auto& controller : controllers_) controller->synchronizeWindowTitleWithDocumentName();
}

// For example, /tmp/notes.md shows as "notes.md". An untitled document shows the name the
// controller gave it.
std::string Document::displayName() const {
    if (fileURL_) return fileURL_->filename().string();
    return untitledName_;
}

// Errors from read() in the file domain are rebuilt with this URL, so the message names the file.
// Errors in other domains are passed on unchanged.
std::optional<Error> Document::readFromURL(const std::filesystem::path& url, const std::string& type) {
    auto result = readRegularFile(url, DocumentController::kMaxDocumentBytes);
    if (auto* error = std::get_if<Error>(&result)) return *error;
    auto error = read(std::move(std::get<std::string>(result)), type);
    if (error && error->domain == Error::kFileDomain) return Error::file(error->code, url);
    return error;
}

// The token is the change count at the moment the save starts.
std::any Document::changeCountToken(SaveOperation) { return changeCount_; }

// Only save and saveAs settle the count; Save To and autosaves leave the document edited. For
// example, a token of 3 plus two edits while writing gives 5 - 3 = 2, so the document still shows
// as edited. A token that is not an int changes nothing.
void Document::updateChangeCount(const std::any& token, SaveOperation operation) {
    if (operation != SaveOperation::save && operation != SaveOperation::saveAs) return;
    // Changes made while the save ran still count.
    if (const int* atStart = std::any_cast<int>(&token)) changeCount_ -= *atStart;
}

// cleared resets the count to zero whatever it was.
void Document::updateChangeCount(ChangeKind change) {
    switch (change) {
    case ChangeKind::done:
    case ChangeKind::redone: ++changeCount_; break;
    case ChangeKind::undone: --changeCount_; break;
    case ChangeKind::cleared: changeCount_ = 0; break;
    }
}

// The controller is told its document before it is asked to retitle from it.
void Document::addWindowController(std::unique_ptr<WindowController> controller) {
    controller->setDocument(this);
    controller->synchronizeWindowTitleWithDocumentName();
    controllers_.push_back(std::move(controller));
}

// Returns the first controller that has a window, or null, which sheet callers take as no parent
// window.
Window* Document::windowForSheet() {
    for (auto& controller : controllers_) {
        if (controller->window()) return controller->window();
    }
    return nullptr;
}

void Document::showWindows() {
    for (auto& controller : controllers_) {
        if (auto* window = controller->window()) window->makeKeyAndOrderFront();
    }
}

// An untitled document goes through the panel, whose saveAs path also sets the file URL.
void Document::saveDocument(Completion done) {
    if (!fileURL_) {
        runSavePanel(std::move(done));
        return;
    }
    saveToURL(*fileURL_, SaveOperation::save, std::move(done));
}

void Document::saveDocumentAs(Completion done) { runSavePanel(std::move(done)); }

// Suggests the file's own name and folder, or the untitled name plus ".md" (e.g. "Untitled 2.md").
// A cancelled panel, or a document released meanwhile, reports an error rather than success, so
// canClose() treats it as not closing.
void Document::runSavePanel(Completion done) {
    FilePanel::SaveOptions options;
    options.suggestedName = fileURL_ ? fileURL_->filename().string() : untitledName_ + ".md";
    if (fileURL_) options.folder = fileURL_->parent_path();
    auto self = weak_from_this();
    FilePanel::save(windowForSheet(), options, [self, done](const std::optional<std::filesystem::path>& file) {
        auto document = self.lock();
        if (!document || !file) {
            if (done) done(Error{"cancelled", 0, {}});
            return;
        }
        document->saveToURL(*file, SaveOperation::saveAs, done);
    });
}

// A second save while one is writing is queued, capturing this. startNextWaitingSave() runs it
// after the running save or move ends. A refusal is presented and reported before returning, and
// nothing is written.
void Document::saveToURL(const std::filesystem::path& url, SaveOperation operation, Completion done) {
    if (saving_) {
        // One save at a time: this one starts when the running one ends.
        waitingSaves_.push_back([this, url, operation, done] { saveToURL(url, operation, done); });
        return;
    }
    if (auto error = refusalOfWriteTo(url, std::nullopt)) {
        Application::shared().presentError(*error, windowForSheet());
        if (done) done(error);
        return;
    }
    saving_ = true;
    auto token = changeCountToken(operation);
    // The bytes live in a shared_ptr owned by Pending, because GIO reads the buffer until the
    // callback runs.
    auto bytes = std::make_shared<std::string>(data(fileType_));

    struct Pending {
        std::weak_ptr<Document> document;
        std::shared_ptr<std::string> bytes;
        std::any token;
        SaveOperation operation;
        std::filesystem::path url;
        Completion done;
    };
    // Heap state handed through the C callback and reclaimed by the unique_ptr there. The document
    // is held weakly: if it is gone, the result is dropped.
    auto* pending = new Pending{weak_from_this(), bytes, std::move(token), operation, url, std::move(done)};
    GFile* file = g_file_new_for_path(url.c_str());
    // Written to a temporary file beside the target and renamed over it; the mode is kept.
    g_file_replace_contents_async(
        file, bytes->data(), bytes->size(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* gerror = nullptr;
            const bool ok = g_file_replace_contents_finish(G_FILE(source), result, nullptr, &gerror);
            std::optional<Error> error;
            if (!ok) {
                // Maps GIO failures: permission denied or read-only gives no-permission, no space
                // gives out-of-space, and anything else is unknown.
                int code = Error::kFileWriteUnknown;
                if (gerror && gerror->domain == G_IO_ERROR) {
                    if (gerror->code == G_IO_ERROR_PERMISSION_DENIED || gerror->code == G_IO_ERROR_READ_ONLY)
                        code = Error::kFileWriteNoPermission;
                    else if (gerror->code == G_IO_ERROR_NO_SPACE) code = Error::kFileWriteOutOfSpace;
                }
                error = Error::file(code, pending->url);
                g_clear_error(&gerror);
            }
            if (auto document = pending->document.lock())
                document->finishSave(pending->token, pending->operation, pending->url, error, pending->done);
        },
        pending);
    g_object_unref(file);
}

void Document::finishSave(const std::any& token, SaveOperation operation, const std::filesystem::path& url,
                          const std::optional<Error>& error, const Completion& done) {
    // saving_ is cleared before done runs, so a save started from done begins at once instead of
    // queuing. startNextWaitingSave() then returns early because saving_ is set again.
    saving_ = false;
    if (!error) {
        // After a successful Save As, the document points at the canonical target and records it
        // as recent.
        if (operation == SaveOperation::saveAs) {
            setFileURL(DocumentController::canonicalURL(url));
            DocumentController::noteNewRecentDocumentURL(*fileURL_);
        }
        updateChangeCount(token, operation);
    } else {
        Application::shared().presentError(*error);
    }
    if (done) done(error);
    startNextWaitingSave();
}

// Runs one queued save or move per call, oldest first. Each one re-enters this method when it
// finishes.
void Document::startNextWaitingSave() {
    if (waitingSaves_.empty() || saving_) return;
    auto next = std::move(waitingSaves_.front());
    waitingSaves_.erase(waitingSaves_.begin());
    next();
}

void Document::moveToURL(const std::filesystem::path& url, Completion done) {
    if (!fileURL_) {
        // Reported on a later main-queue turn, so done never runs before moveToURL returns. The
        // refusal below works the same way.
        MainQueue::async([done, url] {
            if (done) done(Error::move(Error::kFileNoSuchFile, url, url));
        });
        return;
    }
    if (saving_) {
        // A save still writing to the old path would bring the file back there.
        waitingSaves_.push_back([this, url, done] { moveToURL(url, done); });
        return;
    }
    if (auto error = refusalOfWriteTo(url, fileURL_)) {
        MainQueue::async([done, error] {
            if (done) done(error);
        });
        return;
    }
    // Set for the whole move, so saves asked for meanwhile queue behind it.
    saving_ = true;
    FileManager::moveItem(*fileURL_, url, [self = weak_from_this(), url, done](std::optional<Error> error) {
        auto document = self.lock();
        if (!document) return;
        document->saving_ = false;
        if (!error) document->setFileURL(DocumentController::canonicalURL(url));
        if (done) done(error);
        document->startNextWaitingSave();
    });
}

std::optional<Error> Document::refusalOfWriteTo(const std::filesystem::path& url,
                                                const std::optional<std::filesystem::path>& movedFrom) const {
    // Without a document controller, nothing is refused. This document itself and closed documents
    // never count as holders.
    if (!DocumentController::hasShared()) return std::nullopt;
    auto holder = DocumentController::shared().documentOpenElsewhere(url, this);
    if (!holder) return std::nullopt;
    // The file as the other window names it, also when `url` reaches it through a link.
    return DocumentController::openInAnotherWindowError(holder->fileURL().value_or(url), movedFrom);
}

std::shared_ptr<Document> Document::duplicate(std::optional<Error>* error) {
    if (!DocumentController::hasShared()) {
        if (error) *error = Error::application("The document could not be duplicated.");
        return nullptr;
    }
    return DocumentController::shared().duplicateDocument(*this, error);
}

// Counts the loaded contents as one change, so a fresh duplicate has a count of 1 and reports as
// edited.
std::optional<Error> Document::readUnsaved(const std::string& bytes, const std::string& type) {
    auto error = read(bytes, type);
    if (!error) updateChangeCount(ChangeKind::done);
    return error;
}

void Document::canClose(std::function<void(bool)> done) {
    if (!isDocumentEdited()) {
        done(true);
        return;
    }
    AlertRequest request;
    request.heading = "Do you want to save the changes made to the document \u201C" + displayName() + "\u201D?";
    request.body = "Your changes will be lost if you don\u2019t save them.";
    request.buttons = {{"cancel", "Cancel", AlertRequest::Button::Style::normal},
                       {"discard", "Don\u2019t Save", AlertRequest::Button::Style::destructive},
                       {"save", "Save", AlertRequest::Button::Style::suggested}};
    request.defaultId = "save";
    request.cancelId = "cancel";
    auto self = weak_from_this();
    // Cancel, or a document released while the sheet was up, keeps the document open. Discard
    // closes it. Save closes only when the save succeeds, including through the panel for an
    // untitled document.
    Alert::show(windowForSheet(), std::move(request), [self, done](const std::string& answer) {
        auto document = self.lock();
        if (!document || answer == "cancel") {
            done(false);
        } else if (answer == "discard") {
            done(true);
        } else {
            document->saveDocument([done](std::optional<Error> error) { done(!error); });
        }
    });
}

void Document::close() {
    // The closed_ flag makes repeated calls do nothing.
    if (closed_) return;
    closed_ = true;
    for (auto& controller : controllers_) {
        if (auto* window = controller->window()) window->close();
    }
    if (DocumentController::hasShared()) {
        // Released on a later turn: the caller may be running inside one of our windows' handlers.
        auto keep = shared_from_this();
        DocumentController::shared().removeDocument(*this);
        MainQueue::async([keep] {});
    }
}

}  // namespace quillmere::platform
