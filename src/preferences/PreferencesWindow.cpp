#include "preferences/PreferencesWindow.h"

#include "platform/Application.h"
#include "platform/Window.h"
#include "preferences/PreferencesView.h"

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
    const auto followTab = [this] { set_title(std::string(view_->selectedTab().title())); };
    view_->signalSelectedTabChanged().connect(followTab);
    followTab();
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

PreferencesWindow* PreferencesWindow::existing() { return shared().get(); }

void PreferencesWindow::destroy() { shared().reset(); }

}  // namespace quillmere
