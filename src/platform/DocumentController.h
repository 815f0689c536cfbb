// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {

class Document;
class Window;

// Keeps the open documents, opens files into them (one document per canonical path), makes
// untitled documents, and runs the close-all review. The first instance made is the shared one.
class DocumentController {
public:
    using OpenCompletion =
        std::function<void(std::shared_ptr<Document> document, bool alreadyOpen, std::optional<Error> error)>;

    DocumentController();
    virtual ~DocumentController();
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    [[nodiscard]] static DocumentController& shared();
    [[nodiscard]] static bool hasShared();

    // The largest file that opens as a document.
    static constexpr std::uintmax_t kMaxDocumentBytes = 64ull * 1024 * 1024;

    // Opens the file (or finds it open) and answers on a later main-loop turn.
    void openDocument(const std::filesystem::path& url, bool display, OpenCompletion done);
    // A new untitled document, added to the list; shown when `display` is true.
    [[nodiscard]] std::shared_ptr<Document> openUntitledDocumentAndDisplay(bool display, std::optional<Error>* error);
    // An untitled copy of the document's contents, unsaved and not shown (Document::duplicate()).
    [[nodiscard]] std::shared_ptr<Document> duplicateDocument(Document& original, std::optional<Error>* error);
    [[nodiscard]] std::shared_ptr<Document> documentForURL(const std::filesystem::path& url) const;
    [[nodiscard]] std::shared_ptr<Document> documentForWindow(const Window& window) const;
    // The document other than `except` open at the file: a move or save onto it would leave two
    // windows holding one file. None when there is none.
    [[nodiscard]] std::shared_ptr<Document> documentOpenElsewhere(const std::filesystem::path& url,
                                                                  const Document* except) const;
    // The refusal of a move of `source` (or, without one, of a save) onto `url`, open in another window.
    [[nodiscard]] static Error openInAnotherWindowError(const std::filesystem::path& url,
                                                        const std::optional<std::filesystem::path>& source);
    [[nodiscard]] std::string typeForContents(const std::filesystem::path& url, std::optional<Error>* error) const;
    [[nodiscard]] const std::vector<std::shared_ptr<Document>>& documents() const { return documents_; }

    void addDocument(std::shared_ptr<Document> document);
    void removeDocument(const Document& document);

    // Reviews every edited document in turn; closes them all unless one review is cancelled.
    void closeAllDocuments(std::function<void(bool didCloseAll)> done);

    // The Open… command.
    virtual void openDocumentAction() = 0;

    // The one way a file is noted as recently opened or saved: through the registrar the
    // application set, else in the desktop's recent-documents list.
    static void noteNewRecentDocumentURL(const std::filesystem::path& url);
    using RecentRegistrar = std::function<void(const std::filesystem::path& url)>;
    static void setRecentDocumentsRegistrar(RecentRegistrar registrar);

    // A path made absolute and normal, with symbolic links resolved where the file exists.
    [[nodiscard]] static std::filesystem::path canonicalURL(const std::filesystem::path& url);

protected:
    [[nodiscard]] virtual std::shared_ptr<Document> makeDocument(const std::string& type) = 0;

private:
    [[nodiscard]] std::string nextUntitledName();
    void reviewNext(std::vector<std::weak_ptr<Document>> remaining, std::function<void(bool)> done);

    std::vector<std::shared_ptr<Document>> documents_;
    int untitledCount_ = 0;
};

}  // namespace quillmere::platform
