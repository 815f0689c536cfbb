// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuillmereDocumentController.h"

#include "documents/NativeMarkdownDocument.h"
#include "platform/Application.h"
#include "platform/FilePanel.h"
#include "platform/Window.h"
#include "tabs/DocumentTabs.h"

namespace quillmere {

// Makes every new document a NativeMarkdownDocument carrying the requested file type, and runs a
// free-standing Open panel that accepts several plain-text files. The panel's reply recovers its
// tab group and the former key window without holding either, since both may close while the panel
// is up, then opens the chosen files through that group.
std::shared_ptr<platform::Document> QuillmereDocumentController::makeDocument(const std::string& type) {
    auto document = std::make_shared<NativeMarkdownDocument>();
    document->setFileType(type);
    return document;
}

void QuillmereDocumentController::openDocumentAction() {
    platform::FilePanel::OpenOptions options;
    options.mimeTypes = {"text/plain"};  // Markdown is a kind of plain text
    options.multiple = true;
    // The group may empty and go while the panel is up.
    std::weak_ptr<DocumentTabs> weakGroup = DocumentTabs::current().weak_from_this();
    auto* key = platform::Window::keyWindow();
    // Only the id crosses into the reply, where it is matched against the windows open by then; it
    // is 0 when no window was key.
    const auto keyId = key ? key->id() : 0;
    // Free-standing, not a sheet.
    platform::FilePanel::open(nullptr, options, [weakGroup, keyId](const std::vector<std::filesystem::path>& files) {
        auto group = weakGroup.lock();
        if (!group) group = DocumentTabs::current().shared_from_this();
        platform::Window* keyWindow = nullptr;
        for (auto* window : platform::Window::all()) {
            if (window->id() == keyId) keyWindow = window;
        }
        for (std::size_t index = 0; index < files.size(); ++index) {
            // Only the first file may reuse an empty tab of the former key window. When that
            // fails, and for every later file, the file opens through the group and any error is
            // presented.
            if (index == 0 && keyWindow && group->openFileInEmptyTab(files[index], *keyWindow)) continue;
            group->openDocument(files[index], true, [](auto, bool, std::optional<platform::Error> error) {
                if (error) platform::Application::shared().presentError(*error);
            });
        }
    });
}

}  // namespace quillmere
