#include "platform/Pasteboard.h"

#include "platform/MainQueue.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>

#include <utility>

namespace quillmere::platform {

namespace {

Glib::RefPtr<Gdk::Clipboard> clipboard() {
    auto display = Gdk::Display::get_default();
    return display ? display->get_clipboard() : Glib::RefPtr<Gdk::Clipboard>();
}

}  // namespace

void Pasteboard::setString(const std::string& text) {
    if (auto board = clipboard()) board->set_text(text);
}

void Pasteboard::string(std::function<void(std::optional<std::string> text)> callback) {
    auto board = clipboard();
    if (!board) {
        MainQueue::async([callback = std::move(callback)] {
            if (callback) callback(std::nullopt);
        });
        return;
    }
    // The slot keeps the clipboard alive until the read ends.
    board->read_text_async([board, callback = std::move(callback)](Glib::RefPtr<Gio::AsyncResult>& result) {
        std::optional<std::string> text;
        try {
            text = std::string(board->read_text_finish(result));
        } catch (const Glib::Error&) {}
        if (callback) callback(std::move(text));
    });
}

}  // namespace quillmere::platform
