// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the settings window: main-loop time from the request until the window's first frame
// is drawn, the first time (the window and all its pages are built) and each later time (the
// same window shown again). The reference is a plain window holding one label, opened the same
// way in the same run.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- build/bench/settings_open [--runs N]
#include "preferences/PreferencesWindow.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs `show`, then the main loop until the window has painted a frame; the milliseconds taken.
double timeToFirstFrame(const std::function<Gtk::Window&()>& show) {
    const auto start = Clock::now();
    Gtk::Window& window = show();
    bool painted = false;
    sigc::connection after;
    const auto watch = [&] {
        auto clock = window.get_frame_clock();
        if (clock && !after.connected()) after = clock->signal_paint().connect([&] { painted = true; });
    };
    watch();
    auto mapped = window.signal_map().connect(watch);
    while (!painted) {
        watch();
        g_main_context_iteration(nullptr, TRUE);
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    after.disconnect();
    mapped.disconnect();
    return elapsed;
}

void settle() {
    const auto until = Clock::now() + std::chrono::milliseconds(150);
    while (Clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!gtk_init_check()) {
        std::fprintf(stderr, "needs a display\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    adw_init();

    // The reference: a window with one label, first made, then shown again.
    std::unique_ptr<Gtk::Window> plain;
    const double plainFirst = timeToFirstFrame([&]() -> Gtk::Window& {
        plain = std::make_unique<Gtk::Window>();
        plain->set_child(*Gtk::make_managed<Gtk::Label>("Settings"));
        plain->set_default_size(580, 620);
        plain->present();
        return *plain;
    });
    settle();
    std::vector<double> plainAgain;
    for (int run = 0; run < runs; ++run) {
        plain->set_visible(false);
        settle();
        plainAgain.push_back(timeToFirstFrame([&]() -> Gtk::Window& {
            plain->present();
            return *plain;
        }));
        settle();
    }
    plain->set_visible(false);

    const double settingsFirst = timeToFirstFrame([]() -> Gtk::Window& {
        quillmere::PreferencesWindow::present();
        return *quillmere::PreferencesWindow::existing();
    });
    settle();
    std::vector<double> settingsAgain;
    for (int run = 0; run < runs; ++run) {
        quillmere::PreferencesWindow::existing()->close();
        settle();
        settingsAgain.push_back(timeToFirstFrame([]() -> Gtk::Window& {
            quillmere::PreferencesWindow::present();
            return *quillmere::PreferencesWindow::existing();
        }));
        settle();
    }

    std::printf("%-26s %10s %14s\n", "", "first (ms)", "later (median)");
    std::printf("%-26s %10.1f %14.1f\n", "plain window (reference)", plainFirst, median(plainAgain));
    std::printf("%-26s %10.1f %14.1f\n", "settings window", settingsFirst, median(settingsAgain));
    std::printf("ratio to the reference    %10.2f %14.2f\n", settingsFirst / plainFirst,
                median(settingsAgain) / median(plainAgain));
    quillmere::PreferencesWindow::destroy();
    return 0;
}
