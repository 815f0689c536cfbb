#include "tabs/DocumentTabs.h"

#include "platform/Application.h"
#include "platform/Document.h"
#include "platform/Window.h"
#include "platform/WindowController.h"

namespace quillmere {

using platform::Application;
using platform::DocumentController;

DocumentTabs& DocumentTabs::shared() {
    static DocumentTabs group;
    return group;
}

DocumentTabs& DocumentTabs::current() { return shared(); }
DocumentTabs& DocumentTabs::owner(const platform::Window&) { return current(); }

void DocumentTabs::refresh() {}

void DocumentTabs::openDocument(const std::filesystem::path& url, bool display,
                                DocumentController::OpenCompletion done) {
    DocumentController::shared().openDocument(url, display, std::move(done));
}

bool DocumentTabs::openFileInEmptyTab(const std::filesystem::path& url, platform::Window& window) {
    auto& controller = DocumentController::shared();
    auto document = controller.documentForWindow(window);
    if (!document || document->fileURL() || document->isDocumentEdited()) return false;
    if (auto other = controller.documentForURL(url); other && other != document) {
        if (auto* shown = other->windowControllers().empty() ? nullptr : other->windowControllers().front()->window()) {
            shown->makeKeyAndOrderFront();
            document->close();
            return true;
        }
    }
    const auto key = DocumentController::canonicalURL(url);
    std::optional<platform::Error> error;
    const auto type = controller.typeForContents(key, &error);
    if (!error) error = document->readFromURL(key, type);
    if (error) {
        Application::shared().presentError(*error);
        return true;
    }
    document->setFileType(type);
    document->setFileURL(key);
    document->updateChangeCount(platform::ChangeKind::cleared);
    window.setRepresentedFile(key);
    window.setTitle(key.filename().string());
    controller.noteNewRecentDocumentURL(key);
    refresh();
    return true;
}

std::shared_ptr<platform::Document> DocumentTabs::newTab() {
    std::optional<platform::Error> error;
    auto document = DocumentController::shared().openUntitledDocumentAndDisplay(false, &error);
    if (!document) {
        if (error) Application::shared().presentError(*error);
        return nullptr;
    }
    if (document->windowControllers().empty()) document->makeWindowControllers();
    auto* window = document->windowControllers().empty() ? nullptr : document->windowControllers().front()->window();
    if (!window) {
        document->close();
        Application::shared().presentError(platform::Error::application("The new document window could not be created."));
        return nullptr;
    }
    window->makeKeyAndOrderFront();
    return document;
}

void DocumentTabs::newWindow() { shared().newTab(); }

}  // namespace quillmere
