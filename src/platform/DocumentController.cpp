// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DocumentController.h"

#include "platform/Document.h"
#include "platform/MainQueue.h"
#include "platform/WindowController.h"

#include <gio/gio.h>
#include <gtkmm/recentmanager.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace quillmere::platform {

namespace {
// The first controller constructed becomes the shared one; later ones do not replace it. shared()
// dereferences it unchecked, so callers that may run without one test hasShared() first, as
// Document does.
DocumentController* sharedController = nullptr;
}

DocumentController::DocumentController() {
    if (!sharedController) sharedController = this;
}

DocumentController::~DocumentController() {
    if (sharedController == this) sharedController = nullptr;
}

DocumentController& DocumentController::shared() { return *sharedController; }
bool DocumentController::hasShared() { return sharedController != nullptr; }

// Absolute, lexically normalised, then links resolved in the part that exists. A trailing slash is
// dropped: "/tmp/dir/" becomes "/tmp/dir". If resolving fails, the lexical form is returned.
std::filesystem::path DocumentController::canonicalURL(const std::filesystem::path& url) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(url, error);
    if (error) absolute = url;
    auto normal = absolute.lexically_normal();
    // weakly_canonical resolves symbolic links of the part that exists.
    auto resolved = std::filesystem::weakly_canonical(normal, error);
    if (error) return normal;
    if (!resolved.empty() && resolved.filename().empty()) resolved = resolved.parent_path();
    return resolved;
}

// The work runs on a later main-queue turn, so done is always called after openDocument returns.
void DocumentController::openDocument(const std::filesystem::path& url, bool display, OpenCompletion done) {
    const auto key = canonicalURL(url);
    MainQueue::async([this, key, display, done = std::move(done)] {
        // An already-open file is shown and noted as recent, and the second done argument is true.
        if (auto existing = documentForURL(key)) {
            if (display) existing->showWindows();
            noteNewRecentDocumentURL(key);
            done(existing, true, std::nullopt);
            return;
        }
        std::optional<Error> error;
        const auto type = typeForContents(key, &error);
        if (error) {
            done(nullptr, false, error);
            return;
        }
        auto document = makeDocument(type);
        // A type or read failure adds nothing to documents_. Type and URL are set only after a
        // successful read, and windows are made only if the document has none.
        if (auto failure = document->readFromURL(key, type)) {
            done(nullptr, false, failure);
            return;
        }
        document->setFileType(type);
        document->setFileURL(key);
        addDocument(document);
        if (display) {
            if (document->windowControllers().empty()) document->makeWindowControllers();
            document->showWindows();
        }
        noteNewRecentDocumentURL(key);
        done(document, false, std::nullopt);
    });
}

std::shared_ptr<Document> DocumentController::openUntitledDocumentAndDisplay(bool display,
                                                                             std::optional<Error>* error) {
    // A null document sets an error named "Untitled"; no untitled number is used up.
    auto document = makeDocument("text/markdown");
    if (!document) {
        if (error) *error = Error::file(Error::kFileReadUnknown, "Untitled");
        return nullptr;
    }
    document->setUntitledName(nextUntitledName());
    addDocument(document);
    if (display) {
        if (document->windowControllers().empty()) document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

std::shared_ptr<Document> DocumentController::duplicateDocument(Document& original, std::optional<Error>* error) {
    const auto type = original.fileType();
    auto copy = makeDocument(type);
    std::optional<Error> failure;
    if (!copy) failure = Error::application("The document could not be duplicated.");
    // Read through readUnsaved() so the copy starts out edited. It is added but not given windows.
    if (!failure) failure = copy->readUnsaved(original.data(type), type);
    if (failure) {
        if (error) *error = failure;
        return nullptr;
    }
    copy->setFileType(type);
    copy->setUntitledName(nextUntitledName());
    addDocument(copy);
    return copy;
}

// The counter never goes down, so names are not reused: the first is "Untitled", the third
// "Untitled 3".
std::string DocumentController::nextUntitledName() {
    ++untitledCount_;
    return untitledCount_ == 1 ? std::string("Untitled") : "Untitled " + std::to_string(untitledCount_);
}

// Both sides are compared in canonical form, so a link and its target find the same document. Each
// call canonicalises every open document's path.
std::shared_ptr<Document> DocumentController::documentForURL(const std::filesystem::path& url) const {
    const auto key = canonicalURL(url);
    for (auto& document : documents_) {
        if (document->fileURL() && canonicalURL(*document->fileURL()) == key) return document;
    }
    return nullptr;
}

std::shared_ptr<Document> DocumentController::documentOpenElsewhere(const std::filesystem::path& url,
                                                                    const Document* except) const {
    auto document = documentForURL(url);
    if (!document || document.get() == except || document->isClosed()) return nullptr;
    return document;
}

Error DocumentController::openInAnotherWindowError(const std::filesystem::path& url,
                                                   const std::optional<std::filesystem::path>& source) {
    // Both wordings carry the file-exists code. A source path selects the move wording, naming the
    // file being moved and the one held open.
    const auto name = "\u201C" + url.filename().string() + "\u201D";
    if (source) {
        return Error{Error::kFileDomain, Error::kFileWriteFileExists,
                     "\u201C" + source->filename().string() + "\u201D couldn\u2019t be moved because " + name +
                         " is open in another window."};
    }
    return Error{Error::kFileDomain, Error::kFileWriteFileExists,
                 "The file " + name + " couldn\u2019t be saved because it is open in another window."};
}

std::shared_ptr<Document> DocumentController::documentForWindow(const Window& window) const {
    for (auto& document : documents_) {
        for (auto& controller : document->windowControllers()) {
            if (controller->window() == &window) return document;
        }
    }
    return nullptr;
}

std::string DocumentController::typeForContents(const std::filesystem::path& url, std::optional<Error>* error) const {
    std::error_code code;
    // Existence follows links. The type is then guessed from the file name alone, with no data
    // passed, so contents are never examined.
    if (!std::filesystem::exists(url, code)) {
        if (error) *error = Error::file(Error::kFileReadNoSuchFile, url);
        return {};
    }
    gboolean uncertain = FALSE;
    gchar* guessed = g_content_type_guess(url.filename().c_str(), nullptr, 0, &uncertain);
    gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    std::string type = mime ? mime : "text/plain";
    g_free(mime);
    g_free(guessed);
    // Falls back to text/plain when nothing is guessed or the guess is a generic binary stream.
    if (type == "application/octet-stream") type = "text/plain";
    return type;
}

void DocumentController::addDocument(std::shared_ptr<Document> document) {
    // Adding the same shared_ptr twice leaves one entry.
    if (std::find(documents_.begin(), documents_.end(), document) == documents_.end())
        documents_.push_back(std::move(document));
}

void DocumentController::removeDocument(const Document& document) {
    std::erase_if(documents_, [&](const auto& entry) { return entry.get() == &document; });
}

void DocumentController::closeAllDocuments(std::function<void(bool)> done) {
    // A weak snapshot, so documents closed or released during the review are skipped rather than
    // kept alive.
    std::vector<std::weak_ptr<Document>> remaining(documents_.begin(), documents_.end());
    reviewNext(std::move(remaining), std::move(done));
}

// Reviews one document at a time: after starting a canClose it returns, and the answer resumes
// with the rest. The first refusal reports false and leaves the remaining documents open. An empty
// list reports true at once.
void DocumentController::reviewNext(std::vector<std::weak_ptr<Document>> remaining, std::function<void(bool)> done) {
    while (!remaining.empty()) {
        auto document = remaining.front().lock();
        remaining.erase(remaining.begin());
        if (!document || document->isClosed()) continue;
        document->canClose([this, document, remaining, done](bool shouldClose) mutable {
            if (!shouldClose) {
                done(false);
                return;
            }
            document->close();
            reviewNext(std::move(remaining), std::move(done));
        });
        return;
    }
    done(true);
}

namespace {
DocumentController::RecentRegistrar& recentRegistrar() {
    static DocumentController::RecentRegistrar registrar;
    return registrar;
}
}  // namespace

void DocumentController::setRecentDocumentsRegistrar(RecentRegistrar registrar) {
    recentRegistrar() = std::move(registrar);
}

void DocumentController::noteNewRecentDocumentURL(const std::filesystem::path& url) {
    // A registrar that has been set replaces the recent-files manager entirely.
    if (const auto& registrar = recentRegistrar()) {
        registrar(url);
        return;
    }
    // Without GTK initialised nothing is recorded. A path that cannot become a URI, such as a
    // relative one, is skipped silently.
    if (!gtk_is_initialized()) return;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(url.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return;
    }
    Gtk::RecentManager::get_default()->add_item(uri);
    g_free(uri);
}

}  // namespace quillmere::platform
