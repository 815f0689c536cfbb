#pragma once

#include "platform/DocumentController.h"

#include <filesystem>
#include <memory>

namespace quillmere::platform {
class Document;
class Window;
}  // namespace quillmere::platform

namespace quillmere {

// A group of document windows shown as tabs of one frame. Opening files and making new tabs go
// through the group that is current.
class DocumentTabs final {
public:
    [[nodiscard]] static DocumentTabs& shared();
    [[nodiscard]] static DocumentTabs& current();
    [[nodiscard]] static DocumentTabs& owner(const platform::Window& window);

    [[nodiscard]] platform::Window* selectedWindow() const { return selectedWindow_; }
    void refresh();

    void openDocument(const std::filesystem::path& url, bool display, platform::DocumentController::OpenCompletion done);
    // Loads the file into the window's untitled, unedited document; false when it has none.
    bool openFileInEmptyTab(const std::filesystem::path& url, platform::Window& window);
    std::shared_ptr<platform::Document> newTab();
    static void newWindow();

private:
    DocumentTabs() = default;
    platform::Window* selectedWindow_ = nullptr;
};

}  // namespace quillmere
