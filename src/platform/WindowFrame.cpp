// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WindowFrame.h"

#include "platform/Application.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>

#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <memory>

namespace quillmere::platform {

namespace {
// Frames are owned here and released on a later turn once empty, never inside their own handlers.
std::vector<std::unique_ptr<WindowFrame>>& frames() {
    static std::vector<std::unique_ptr<WindowFrame>> list;
    return list;
}
}  // namespace

WindowFrame::WindowFrame(int width, int height) {
    frames().emplace_back(this);
    set_default_size(width, height);
    stack_.set_hhomogeneous(false);
    stack_.set_vhomogeneous(false);
    stack_.set_transition_type(Gtk::StackTransitionType::NONE);
    set_child(stack_);
    // No title bar: the document view draws its own header under the title area.
    auto* titlebar = Gtk::make_managed<Gtk::Box>();
    titlebar->add_css_class("quillmere-no-titlebar");
    titlebar->set_visible(false);
    set_titlebar(*titlebar);
    add_css_class("quillmere-frame");
    signal_close_request().connect(sigc::mem_fun(*this, &WindowFrame::onCloseRequest), false);
    property_is_active().signal_changed().connect([this] {
        if (is_active() && visible_) visible_->becomeKey();
    });
    // The frame a key goes to is the key window's, even when it did not become active: a window
    // manager that declined to focus a new window, or focus that follows the pointer, leaves
    // is-active alone. Before the application's shortcuts see the key, so Ctrl+E and every
    // other command act on the window the user is typing in.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // A key pressed before another window was made key (it was still on its way here when Ctrl+N
    // made a new window) is not the user choosing this frame.
    keys->signal_key_pressed().connect(
        [this, controller = keys.get()](guint, guint, Gdk::ModifierType) {
            const guint32 time = controller->get_current_event_time();
            const guint32 chosen = platform::Window::keyChosenAt();
            const bool stale = chosen != 0 && (time == 0 || time <= chosen);
            if (visible_ && platform::Window::keyWindow() != visible_ && !stale) visible_->becomeKey();
            platform::Window::noteKeyPress(time);
            return false;
        },
        false);
    add_controller(keys);
    if (auto app = Application::shared().gtk()) app->add_window(*this);
}

WindowFrame::~WindowFrame() {
    for (auto* window : windows_) window->attachFrame(nullptr);
}

void WindowFrame::add(platform::Window& window) {
    if (std::find(windows_.begin(), windows_.end(), &window) != windows_.end()) return;
    if (auto* parent = window.page().get_parent()) {
        if (auto* stack = dynamic_cast<Gtk::Stack*>(parent)) stack->remove(window.page());
    }
    windows_.push_back(&window);
    window.attachFrame(this);
    stack_.add(window.page());
    sync();
}

void WindowFrame::remove(platform::Window& window) {
    auto found = std::find(windows_.begin(), windows_.end(), &window);
    if (found == windows_.end()) return;
    windows_.erase(found);
    window.attachFrame(nullptr);
    if (visible_ == &window) visible_ = nullptr;
    if (window.page().get_parent() == &stack_) stack_.remove(window.page());
    sync();
    if (windows_.empty()) {
        set_visible(false);
        MainQueue::async([this] {
            // Looked up before use: an earlier release may have taken this frame already.
            auto& list = frames();
            auto it = std::find_if(list.begin(), list.end(), [this](auto& frame) { return frame.get() == this; });
            if (it == list.end() || !windows_.empty()) return;
            auto owned = std::move(*it);
            list.erase(it);
            Application::shared().frameDidClose();
        });
    }
}

void WindowFrame::show(platform::Window& window) {
    add(window);
    visible_ = &window;
    stack_.set_visible_child(window.page());
    sync();
}

void WindowFrame::sync() {
    auto shown = [](platform::Window* window) { return window->isClosed() ? false : window->orderedIn_; };
    if (visible_ && !shown(visible_)) visible_ = nullptr;
    if (!visible_) {
        auto it = std::find_if(windows_.begin(), windows_.end(), shown);
        if (it != windows_.end()) {
            visible_ = *it;
            stack_.set_visible_child(visible_->page());
        }
    }
    if (visible_) {
        set_title(visible_->title().empty() ? Glib::ustring("Quillmere") : Glib::ustring(visible_->title()));
        if (!get_visible()) set_visible(true);
    } else if (get_visible()) {
        set_visible(false);
    }
}

bool WindowFrame::onCloseRequest() {
    // The close button closes the shown window through its review; the frame goes when empty.
    if (visible_) {
        visible_->performClose();
    } else {
        set_visible(false);
    }
    return true;
}

void WindowFrame::mapWithoutFocus() {
    Gtk::Widget::realize();
    auto* surface = gtk_native_get_surface(GTK_NATIVE(gobj()));
    // A user time of 0 asks the window manager not to focus the window as it maps.
    if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_user_time(surface, 0);
}

}  // namespace quillmere::platform
