// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FilePanel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::platform {
class Document;
class Window;
}  // namespace quillmere::platform

namespace quillmere {

// The document actions of the title button and of the tabs: rename or move a document's file
// (or save an untitled one), duplicate a document, save it under another name. Each acts on the
// document of its target window: the given window, else the key window, else the main window.
// Without a document the action goes to the target window's action of that name ("doc." or
// "win."), else to the application's. Main thread only; no state between calls.
class DocumentActionHelper final {
public:
    DocumentActionHelper() = delete;

    using Path = std::filesystem::path;

    // What the actions ask of the tab groups, which lie above them; the application fills it in.
    struct Routes final {
        // Shows a new document beside `window`: as a tab of its group in tab mode, else in a window
        // of its own. Unset: the document shows its windows.
        std::function<void(const std::shared_ptr<platform::Document>& document, platform::Window* beside)> showDocument;
        // The tab group holding `window` (the current group without one) refreshes its tabs.
        std::function<void(platform::Window* window)> refreshTabs;
    };
    static void setRoutes(Routes routes);

    // The document of the window (its controller's, else the document controller's), else the one
    // open at the file. Only when neither is given: the key window's, the main window's, else the
    // first open document. None when nothing fits.
    [[nodiscard]] static std::shared_ptr<platform::Document> findDocument(platform::Window* window,
                                                                          const std::optional<Path>& fileURL);

    // A file-backed document: the move panel, then the move. An untitled one: its save.
    static void triggerRenameOrSave(platform::Window* window, const std::optional<Path>& fileURL);
    // An untitled copy of the document with its text, beside the window.
    static void triggerDuplicate(platform::Window* window, const std::optional<Path>& fileURL);
    // The document's Save As.
    static void triggerSaveAs(platform::Window* window, const std::optional<Path>& fileURL);

    // The given window, else the key window, else the main window.
    [[nodiscard]] static platform::Window* targetWindow(platform::Window* window);
    // The panel that asks where a file goes.
    [[nodiscard]] static platform::FilePanel::SaveOptions movePanelOptions(const Path& url);
    // The window's title after a move to `url`: the file's whole name, as an open gives it.
    [[nodiscard]] static std::string titleAfterMove(const Path& url);
};

}  // namespace quillmere
