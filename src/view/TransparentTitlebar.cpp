// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/TransparentTitlebar.h"

#include "platform/Window.h"
#include "view/ViewStyle.h"

#include <gtkmm/binlayout.h>

namespace quillmere {

namespace {
// Marks the empty title bar that stands in for the frame's own, and the configured frame.
constexpr const char* kNoTitlebarClass = "quillmere-no-titlebar";
constexpr const char* kChromelessClass = "quillmere-chromeless";
}  // namespace

namespace {
std::function<Gtk::Widget*()>& leadingFactory() {
    static std::function<Gtk::Widget*()> factory;
    return factory;
}
}  // namespace

TransparentTitlebar::TransparentTitlebar(platform::Window& window)
    : row_(Gtk::Orientation::HORIZONTAL),
      startControls_(Gtk::PackType::START),
      endControls_(Gtk::PackType::END),
      window_(window) {
    ViewStyle::ensureInstalled();
    // GtkWindowHandle cannot be subclassed, so the band holds one.
    set_layout_manager(Gtk::BinLayout::create());
    add_css_class("quillmere-titlebar");
    startControls_.set_valign(Gtk::Align::CENTER);
    endControls_.set_valign(Gtk::Align::CENTER);
    row_.append(startControls_);
    if (auto& factory = leadingFactory(); factory) {
        leading_ = factory();
        if (leading_) {
            leading_->set_valign(Gtk::Align::CENTER);
            row_.append(*leading_);
        }
    }
    row_.append(endControls_);
    handle_.set_child(row_);
    handle_.set_parent(*this);
    // A managed band is disposed by GTK before its C++ destructor runs.
    disposed_ = signal_destroy().connect([this] {
        if (handle_.get_parent() == this) handle_.unparent();
    });
}

TransparentTitlebar::~TransparentTitlebar() {
    disposed_.disconnect();
    if (handle_.get_parent() == this) handle_.unparent();
}

void TransparentTitlebar::setContent(Gtk::Widget& content) {
    if (content_ == &content) return;
    if (content_) row_.remove(*content_);
    content_ = &content;
    content.set_hexpand(true);
    if (leading_) {
        row_.insert_child_after(content, *leading_);
    } else {
        row_.insert_child_after(content, startControls_);
    }
}

void TransparentTitlebar::setLeadingWidgetFactory(std::function<Gtk::Widget*()> factory) {
    leadingFactory() = std::move(factory);
}

void TransparentTitlebar::update(std::optional<std::filesystem::path> fileURL, std::string title,
                                 WindowResolved onWindowResolved) {
    fileURL_ = std::move(fileURL);
    title_ = std::move(title);
    onWindowResolved_ = std::move(onWindowResolved);
    applyConfiguration();
}

void TransparentTitlebar::applyConfiguration() {
    auto* frame = this->frame();
    if (!frame) return;

    // No title bar drawn by the frame: an empty one stands in for it. GTK decides on its
    // decorations when the frame is realized, so a realized frame keeps what it has.
    auto* titlebar = frame->get_titlebar();
    if (!frame->get_realized() && (!titlebar || !titlebar->has_css_class(kNoTitlebarClass))) {
        auto* empty = Gtk::make_managed<Gtk::Box>();
        empty->add_css_class(kNoTitlebarClass);
        empty->set_visible(false);
        frame->set_titlebar(*empty);
    }
    // Clear, so the document view's backdrop is the window's background.
    if (!frame->has_css_class(kChromelessClass)) frame->add_css_class(kChromelessClass);

    if (fileURL_ && window_.representedFile() != fileURL_) window_.setRepresentedFile(fileURL_);
    if (!title_.empty() && window_.title() != title_) window_.setTitle(title_);

    window_.setMinSize(kMinimumWidth, kMinimumHeight);
    window_.setTabbingIdentifier(kTabbingIdentifier);
}

void TransparentTitlebar::root_vfunc() {
    Gtk::Widget::root_vfunc();
    if (!frame()) return;
    applyConfiguration();
    if (onWindowResolved_) onWindowResolved_(window_);
}

Gtk::Window* TransparentTitlebar::frame() const {
    return dynamic_cast<Gtk::Window*>(const_cast<TransparentTitlebar*>(this)->get_root());
}

}  // namespace quillmere
