#include "view/DocumentView.h"

#include "platform/Window.h"

#include <gtkmm/centerbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

namespace quillmere {

DocumentView::DocumentView(platform::Window& window, MarkdownDocumentBinding binding,
                           std::optional<std::filesystem::path> fileURL)
    : Gtk::Box(Gtk::Orientation::VERTICAL), window_(window), binding_(std::move(binding)), fileURL_(std::move(fileURL)) {
    auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
    auto* header = Gtk::make_managed<Gtk::CenterBox>();
    header->set_size_request(-1, 52);
    header->set_end_widget(*Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END));
    handle->set_child(*header);
    append(*handle);

    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_vexpand(true);
    editor_.set_monospace(true);
    editor_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    editor_.set_left_margin(42);
    editor_.set_right_margin(42);
    editor_.set_top_margin(42);
    editor_.set_bottom_margin(42);
    editor_.get_buffer()->set_enable_undo(false);
    scroller->set_child(editor_);
    append(*scroller);

    documentDidChange(fileURL_);
    editor_.get_buffer()->signal_changed().connect(sigc::mem_fun(*this, &DocumentView::bufferChanged));
}

void DocumentView::documentDidChange(const std::optional<std::filesystem::path>& fileURL) {
    fileURL_ = fileURL;
    const auto& text = binding_.get().text;
    auto buffer = editor_.get_buffer();
    if (buffer->get_text(true).raw() == text) return;
    applying_ = true;
    buffer->set_text(text);
    applying_ = false;
}

void DocumentView::bufferChanged() {
    if (applying_) return;
    binding_.set(MarkdownDocument{editor_.get_buffer()->get_text(true)});
}

}  // namespace quillmere
