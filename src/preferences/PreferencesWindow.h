// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/headerbar.h>
#include <gtkmm/window.h>

#include <memory>

namespace quillmere {

class PreferencesView;

// The settings window: one per process, non-modal, of fixed size, with the tab bar in its
// header. Closing hides it; showing it again presents the same window on the tab it was left on.
class PreferencesWindow final : public Gtk::Window {
public:
    // Shows the settings window, making it on first use, and brings it to the front.
    static void present();
    // The window once made (shown or hidden), else none.
    [[nodiscard]] static PreferencesWindow* existing();
    // Drops the window, for tests and shutdown.
    static void destroy();

    [[nodiscard]] PreferencesView& view() { return *view_; }

    // The pages' height on a screen whose usable height is `available`, under a header and
    // frame of `header`: their own 620 when it fits, else what is left (the pages scroll), never below 240.
    [[nodiscard]] static int pageHeightFor(int available, int header);
    // Fits the window to the usable height of its monitor.
    void fitToScreen();

    PreferencesWindow();
    ~PreferencesWindow() override;

private:
    Gtk::HeaderBar header_;
    std::unique_ptr<PreferencesView> view_;
};

}  // namespace quillmere
