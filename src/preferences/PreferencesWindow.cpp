// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/PreferencesWindow.h"

#include "platform/Application.h"
#include "platform/Window.h"
#include "preferences/PreferencesView.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/shortcutcontroller.h>

#include <gdk/x11/gdkx.h>

#include <algorithm>

namespace quillmere {

namespace {

std::unique_ptr<PreferencesWindow>& shared() {
    static std::unique_ptr<PreferencesWindow> window;
    return window;
}

}  // namespace

PreferencesWindow::PreferencesWindow() : view_(std::make_unique<PreferencesView>()) {
    add_css_class("quillmere-settings-window");
    set_resizable(false);
    set_modal(false);
    set_hide_on_close(true);
    header_.set_title_widget(view_->tabSwitcher());
    set_titlebar(header_);
    set_child(*view_);
    // The tab bar names the tabs; the window keeps its own name whichever shows.
    set_title("Settings");
    // Escape closes it, as every preferences window of the desktop.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                              Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                  close();
                                  return true;
                              })));
    add_controller(shortcuts);
    signal_realize().connect([this] { fitToScreen(); });
    // A window of the application, so its accelerators (Ctrl+comma, Ctrl+W) work here too.
    if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default()))
        application->add_window(*this);
    // The tab groups keep it key and in front while they rearrange document windows.
    platform::Window::trackNonDocumentWindow(*this);
    // Closing it as the last window quits like closing the last document window.
    signal_hide().connect([] { platform::Application::shared().frameDidClose(); });
}

PreferencesWindow::~PreferencesWindow() = default;

void PreferencesWindow::present() {
    auto& window = shared();
    if (!window) window = std::make_unique<PreferencesWindow>();
    window->Gtk::Window::present();
}

int PreferencesWindow::pageHeightFor(int available, int header) {
    constexpr int kOwn = 620;
    constexpr int kLeast = 240;
    if (available <= 0) return kOwn;
    return std::clamp(available - header, kLeast, kOwn);
}

void PreferencesWindow::fitToScreen() {
    auto display = get_display();
    auto surface = get_surface();
    if (!display || !surface) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display->gobj(), surface->gobj());
    if (!monitor) {
        auto monitors = display->get_monitors();
        if (monitors && monitors->get_n_items() > 0)
            monitor = GDK_MONITOR(g_list_model_get_object(monitors->gobj(), 0));
        if (monitor) g_object_unref(monitor);  // the list keeps it
    }
    if (!monitor) return;
    GdkRectangle area{};
    // The work area leaves out panels; other backends know only the whole monitor.
    if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &area);
    else gdk_monitor_get_geometry(monitor, &area);
    // Everything but the pages: the header and the window's own frame.
    constexpr int kOwn = 620;
    view_->setPageHeight(kOwn);
    int whole = 0;
    int unused = 0;
    measure(Gtk::Orientation::VERTICAL, -1, unused, whole, unused, unused);
    view_->setPageHeight(pageHeightFor(area.height, whole - kOwn));
}

PreferencesWindow* PreferencesWindow::existing() { return shared().get(); }

void PreferencesWindow::destroy() { shared().reset(); }

}  // namespace quillmere
