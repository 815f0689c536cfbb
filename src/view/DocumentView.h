#pragma once

#include "app/MarkdownDocument.h"

#include <gtkmm/box.h>
#include <gtkmm/textview.h>

#include <filesystem>
#include <optional>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

// The content of a document window.
class DocumentView final : public Gtk::Box {
public:
    DocumentView(platform::Window& window, MarkdownDocumentBinding binding,
                 std::optional<std::filesystem::path> fileURL);

    // The document published a change: re-read the binding and the file.
    void documentDidChange(const std::optional<std::filesystem::path>& fileURL);

private:
    void bufferChanged();

    platform::Window& window_;
    MarkdownDocumentBinding binding_;
    std::optional<std::filesystem::path> fileURL_;
    Gtk::TextView editor_;
    bool applying_ = false;
};

}  // namespace quillmere
