// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

// The document header's band, which also makes its window a chromeless document window: the
// frame draws no title bar of its own, so the content runs up to the top edge; the band drags
// the window and holds the window controls at either end with the header content between.
// Once in a frame, and again at every update, it puts the window's configuration back: the
// document tabbing identifier, a minimum of 640 × 400, the title and the file (never cleared).
class TransparentTitlebar final : public Gtk::Widget {
public:
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 400;
    static constexpr const char* kTabbingIdentifier = "QuillmereDocument";

    using WindowResolved = std::function<void(platform::Window& window)>;

    // Configures nothing until it sits in a frame.
    explicit TransparentTitlebar(platform::Window& window);
    ~TransparentTitlebar() override;

    // The header content, between the window controls.
    void setContent(Gtk::Widget& content);

    // Makes the widget every header shows at its leading end, after the window controls (the
    // application's menu button). Set once by the application before windows are made.
    static void setLeadingWidgetFactory(std::function<Gtk::Widget*()> factory);

    // Copies the inputs and configures the window again. `title` is the file's name or
    // "New Tab"; an empty one leaves the title as it is, an absent file the file.
    void update(std::optional<std::filesystem::path> fileURL, std::string title, WindowResolved onWindowResolved);
    // Idempotent; does nothing while not in a frame.
    void applyConfiguration();

    [[nodiscard]] platform::Window& window() const { return window_; }

protected:
    void root_vfunc() override;

private:
    [[nodiscard]] Gtk::Window* frame() const;

    // Child widgets
    Gtk::WindowHandle handle_;
    Gtk::Box row_;
    Gtk::WindowControls startControls_;
    Gtk::WindowControls endControls_;

    // Borrowed
    platform::Window& window_;
    Gtk::Widget* content_ = nullptr;
    Gtk::Widget* leading_ = nullptr;

    // Owned
    std::optional<std::filesystem::path> fileURL_;
    std::string title_;
    WindowResolved onWindowResolved_;
    sigc::connection disposed_;
};

}  // namespace quillmere
