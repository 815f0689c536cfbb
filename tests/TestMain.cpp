// SPDX-License-Identifier: GPL-3.0-or-later
// Shared main of every test binary: a private home for settings and data, and GTK when a display exists.
#include "app/QuillmereApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstdlib>
#include <filesystem>

namespace {
// Set once in main before any test runs and only read afterwards, so it stays false when neither
// display variable is set or GTK cannot open the display.
bool displayReady = false;
}

namespace quillmere::test {
// Gives tests the outcome of the single GTK initialisation in main, so they can tell whether
// widgets can be made.
bool hasDisplay() { return displayReady; }
}  // namespace quillmere::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable array
    // rather than a string literal; the returned root points into this array.
    char pattern[] = "/tmp/quillmere-test-XXXXXX";
    const char* root = mkdtemp(pattern);
    // Without the private root every later setting would land in the real home folder, so the run
    // stops before any test with an exit code of its own.
    if (!root) return 2;
    const std::filesystem::path home(root);
    for (const char* sub : {"config", "data", "cache", "home"}) std::filesystem::create_directories(home / sub);
    setenv("QUILLMERE_TEST_ROOT", root, 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("HOME", (home / "home").c_str(), 1);
    // The memory backend keeps GSettings writes inside the process, so no run can change the
    // user's settings or see another run's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // An overwrite flag of 0 keeps a value the caller already exported, unlike the forced XDG and
    // HOME paths above.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("GTK_A11Y", "none", 0);

    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
        // gtk_init_check returns false instead of aborting when the display cannot be opened, so
        // the tests that need no display still run.
        displayReady = gtk_init_check();
        if (displayReady) {
            // The gtkmm wrappers and libadwaita are set up only after GTK itself has come up.
            Gtk::init_gtkmm_internals();
            adw_init();
        }
    }

    // Called once here, before the first test, rather than in each test.
    quillmere::QuillmereApp::installLayerHooks();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, so the tests' result is still
    // returned.
    std::filesystem::remove_all(home, ignored);
    return result;
}
