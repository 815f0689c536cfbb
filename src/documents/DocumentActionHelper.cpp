// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/DocumentActionHelper.h"

#include "platform/Application.h"
#include "platform/Document.h"
#include "platform/DocumentController.h"
#include "platform/FileManager.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowController.h"

#include <giomm/application.h>

#include <algorithm>
#include <cstdint>

namespace quillmere {

using platform::Document;
using platform::DocumentController;
using platform::Window;

namespace {

// The action names the actions fall back on.
constexpr const char* kSaveAction = "save";
// Carries out the rename-or-move, duplicate and save-as actions on the document that a window or
// file names, and falls back on named GTK actions when no document is found. The hooks for showing
// documents and refreshing tabs live in one function-local Routes that setRoutes replaces. The
// move is asynchronous: a save panel asks for the destination, and its answer finds the window
// again by id and the document through a weak pointer before moving, because either may have
// closed meanwhile. The window's file and title follow on a later main-queue turn.
constexpr const char* kSaveAsAction = "save-as";
constexpr const char* kDuplicateAction = "duplicate";

// A function-local static exists from its first use; its functions stay empty until setRoutes
// fills them.
DocumentActionHelper::Routes& routes() {
    static DocumentActionHelper::Routes instance;
    return instance;
}

// Prefers the document held by the window's controller, as an owning pointer. A document that no
// shared_ptr owns fails the lock and falls through to the document controller's lookup.
std::shared_ptr<Document> documentOfWindow(const Window& window) {
    if (auto* controller = dynamic_cast<platform::WindowController*>(window.delegate())) {
        if (auto* document = controller->document()) {
            if (auto owned = document->weak_from_this().lock()) return owned;
        }
    }
    if (DocumentController::hasShared()) return DocumentController::shared().documentForWindow(window);
    return nullptr;
}

// A window still open, by its id: the panel's answer may come after the window went.
Window* windowWithId(std::uint64_t id) {
    if (id == 0) return nullptr;
    const auto& all = Window::all();
    auto found = std::find_if(all.begin(), all.end(), [id](const Window* window) { return window->id() == id; });
    // A window whose id matches but which has already closed counts as gone.
    return found == all.end() || (*found)->isClosed() ? nullptr : *found;
}

// The window's document-scoped or window-scoped action of that name, else the application's.
bool sendAction(const std::string& name, Window* from) {
    if (from) {
        // Tries the document scope before the window scope; the application's action is the last
        // resort when neither activates.
        for (const char* scope : {"doc.", "win."}) {
            if (gtk_widget_activate_action(GTK_WIDGET(from->page().gobj()), (scope + name).c_str(), nullptr))
                return true;
        }
    }
    auto application = Gio::Application::get_default();
    auto action = application ? application->lookup_action(name) : Glib::RefPtr<Gio::Action>();
    // A disabled application action reports failure instead of running.
    if (!action || !action->get_enabled()) return false;
    action->activate();
    return true;
}

void refreshTabs(Window* window) {
    // Does nothing while no refreshTabs hook is set; a null window is passed on as it is.
    if (auto& refresh = routes().refreshTabs) refresh(window);
}

void show(const std::shared_ptr<Document>& document, Window* beside) {
    if (auto& showDocument = routes().showDocument) {
        showDocument(document, beside);
        return;
    }
    // Without a showDocument route, window controllers are made only when the document has none,
    // so an existing window is shown rather than doubled.
    if (document->windowControllers().empty()) document->makeWindowControllers();
    document->showWindows();
}

// After the file moved: the window follows on the next turn, after the current event.
void moveSucceeded(const std::filesystem::path& newURL, std::uint64_t windowId) {
    // The window is looked up again when the task runs; the tabs refresh even if it closed, and
    // then get a null window.
    platform::MainQueue::async([newURL, windowId] {
        auto* window = windowWithId(windowId);
        if (window) {
            window->setRepresentedFile(newURL);
            window->setTitle(DocumentActionHelper::titleAfterMove(newURL));
        }
        refreshTabs(window);
    });
}

void moveFailed(const platform::Error& error, std::uint64_t windowId) {
    // A sheet on the window when it is still there, else an alert of its own.
    platform::Application::shared().presentError(error, windowWithId(windowId));
}

void moveAnswered(const std::filesystem::path& oldURL, const std::optional<std::filesystem::path>& chosen,
                  std::uint64_t windowId, const std::weak_ptr<Document>& weakDocument, bool hadDocument) {
    // A cancelled panel or an empty name does nothing.
    if (!chosen || chosen->empty()) return;
    const auto newURL = DocumentController::canonicalURL(*chosen);
    // Both sides go through canonicalURL, so choosing the file's current location moves nothing.
    if (newURL == DocumentController::canonicalURL(oldURL)) return;
    // Runs when the move ends, whichever way it was made: an error is shown on the window, and
    // success updates the window later.
    const auto done = [newURL, windowId](const std::optional<platform::Error>& error) {
        if (error) moveFailed(*error, windowId);
        else moveSucceeded(newURL, windowId);
    };
    // A document found before the panel moves itself. A failed lock here means it closed during
    // the panel, not that it never existed.
    if (hadDocument) {
        auto document = weakDocument.lock();
        // Closed while the panel was up: nothing is left to move.
        if (!document || document->isClosed()) return;
        document->moveToURL(newURL, done);
        return;
    }
    // Never onto a file another window holds.
    if (DocumentController::hasShared()) {
        // A document open at the destination blocks the move; the error names that document's
        // file, or the destination when it has no file.
        if (auto holder = DocumentController::shared().documentOpenElsewhere(newURL, nullptr)) {
            moveFailed(DocumentController::openInAnotherWindowError(holder->fileURL().value_or(newURL), oldURL),
                       windowId);
            return;
        }
    }
    // With no document to move, the file itself is moved on disk.
    platform::FileManager::moveItem(oldURL, newURL, done);
}

}  // namespace

// The qualification is needed because the parameter named routes hides the free function.
void DocumentActionHelper::setRoutes(Routes routes) { ::quillmere::routes() = std::move(routes); }

Window* DocumentActionHelper::targetWindow(Window* window) {
    if (window) return window;
    if (auto* key = Window::keyWindow()) return key;
    return Window::mainWindow();
}

std::shared_ptr<Document> DocumentActionHelper::findDocument(Window* window, const std::optional<Path>& fileURL) {
    if (window) {
        if (auto document = documentOfWindow(*window)) return document;
    }
    const bool hasShared = DocumentController::hasShared();
    // The controller's own lookup comes first, then an exact comparison of each document's fileURL
    // for documents the lookup misses.
    if (fileURL && hasShared) {
        auto& controller = DocumentController::shared();
        if (auto document = controller.documentForURL(*fileURL)) return document;
        for (auto& document : controller.documents()) {
            if (document->fileURL() && *document->fileURL() == *fileURL) return document;
        }
    }
    // Asked about a window or a file: only its own document, never another window's.
    if (window || fileURL) return nullptr;
    for (auto* other : {Window::keyWindow(), Window::mainWindow()}) {
        if (!other) continue;
        if (auto document = documentOfWindow(*other)) return document;
    }
    // Last resort: the first of the controller's documents, in its order.
    if (!hasShared || DocumentController::shared().documents().empty()) return nullptr;
    return DocumentController::shared().documents().front();
}

void DocumentActionHelper::triggerRenameOrSave(Window* window, const std::optional<Path>& fileURL) {
    auto* target = targetWindow(window);
    auto document = findDocument(target, fileURL);
    std::optional<Path> url = fileURL;
    // Without a given file, the document's own file decides between moving and saving.
    if (!url && document) url = document->fileURL();

    if (!url) {
        // Untitled: saving it is how it gets a name and a place.
        if (document) document->saveDocument();
        else sendAction(kSaveAction, target);
        return;
    }

    // Only the id, a weak pointer and a flag cross into the panel's reply, so the panel keeps
    // neither the window nor the document alive.
    const std::uint64_t windowId = target ? target->id() : 0;
    const bool hadDocument = document != nullptr;
    std::weak_ptr<Document> weakDocument = document;
    platform::FilePanel::save(target, movePanelOptions(*url),
                              [oldURL = *url, windowId, weakDocument, hadDocument](const std::optional<Path>& chosen) {
                                  moveAnswered(oldURL, chosen, windowId, weakDocument, hadDocument);
                              });
}

void DocumentActionHelper::triggerDuplicate(Window* window, const std::optional<Path>& fileURL) {
    auto* target = targetWindow(window);
    if (auto document = findDocument(target, fileURL)) {
        std::optional<platform::Error> error;
        // duplicate reports failure through the out-parameter; when it leaves no error, a generic
        // message is shown instead.
        if (auto copy = document->duplicate(&error)) {
            show(copy, target);
            return;
        }
        platform::Application::shared().presentError(
            error.value_or(platform::Error::application("The document could not be duplicated.")), target);
        return;
    }
    // With no document, the window's or the application's duplicate action takes over.
    sendAction(kDuplicateAction, target);
}

void DocumentActionHelper::triggerSaveAs(Window* window, const std::optional<Path>& fileURL) {
    auto* target = targetWindow(window);
    if (auto document = findDocument(target, fileURL)) {
        document->saveDocumentAs();
        return;
    }
    sendAction(kSaveAsAction, target);
}

platform::FilePanel::SaveOptions DocumentActionHelper::movePanelOptions(const Path& url) {
    platform::FilePanel::SaveOptions options;
    options.title = "Move or Rename Document";
    options.acceptLabel = "_Move";
    // Suggests the current name in the current folder: /notes/a.md suggests a.md in /notes.
    options.suggestedName = url.filename().string();
    options.folder = url.parent_path();
    options.createFolders = true;
    options.ownDialog = true;
    return options;
}

// /notes/plan.md gives the title plan.md, extension included.
std::string DocumentActionHelper::titleAfterMove(const Path& url) { return url.filename().string(); }

}  // namespace quillmere
