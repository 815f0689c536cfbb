// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/stack.h>

#include <vector>

namespace quillmere::platform {

class Window;

// A toplevel that shows windows as pages of a stack, one at a time. In window mode every
// window has a frame of its own; a tab group shares one frame among its windows.
class WindowFrame final : public Gtk::ApplicationWindow {
public:
    WindowFrame(int width, int height);
    ~WindowFrame() override;

    void add(platform::Window& window);
    void remove(platform::Window& window);
    void show(platform::Window& window);
    [[nodiscard]] platform::Window* visibleWindow() const { return visible_; }
    [[nodiscard]] const std::vector<platform::Window*>& windows() const { return windows_; }
    // Re-reads title, minimum size and visibility after a page changed.
    void sync();
    // The next time the frame is shown, the window manager leaves the keyboard where it is
    // and stacks the frame below the focused window.
    void mapWithoutFocus();

private:
    bool onCloseRequest();

    Gtk::Stack stack_;
    std::vector<platform::Window*> windows_;
    platform::Window* visible_ = nullptr;
};

}  // namespace quillmere::platform
