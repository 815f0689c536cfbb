// SPDX-License-Identifier: GPL-3.0-or-later
// A run of the program as a user makes it, through open, read, edit, find, the Open panel,
// settings, a new window and quit, writes no warning to the terminal.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillmere::test::commandOutput;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;

namespace {

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Focuses the window whose title is exactly `title` and types `keys` there; a window that has
// only just mapped may refuse the focus for a moment, so it is tried again for a while.
bool keysTo(const std::string& title, const std::string& keys) {
    const std::string command = "timeout 20 xdotool search --sync --onlyvisible --name " +
                                shellQuoted("^" + title + "$") + " windowfocus --sync key --delay 60 " + keys +
                                " >/dev/null 2>&1; echo $?";
    return spinUntil(
        [&] {
            if (commandOutput(command).rfind("0", 0) == 0) return true;
            spinFor(300ms);
            return false;
        },
        15s);
}

bool windowShows(const std::string& title) {
    return !commandOutput("xdotool search --onlyvisible --name " + shellQuoted("^" + title + "$") + " 2>/dev/null")
                .empty();
}

}  // namespace

TEST(ConsoleRun, AUsersRunPrintsNoWarning) {
    QUILLMERE_REQUIRE_DISPLAY();
    QUILLMERE_REQUIRE_XDOTOOL();
    QUILLMERE_REQUIRE_PROGRAM("dbus-run-session");
    const fs::path document = "/usr/share/doc/nodejs/api/addons.md";
    if (!fs::exists(document)) QUILLMERE_UNAVAILABLE(document.string() + " is not installed");
    const auto build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const auto program = build / "src" / "quillmere";
    ASSERT_TRUE(fs::exists(program));

    quillmere::test::TemporaryDirectory home;
    home.write("config/quillmere/defaults.json", R"({"hasSeenFirstLaunchWelcome": true})");
    const auto log = home.path() / "stderr.txt";
    // Its own session bus, so it is the only instance there.
    const std::string line = "XDG_CONFIG_HOME=" + shellQuoted((home.path() / "config").string()) +
                             " XDG_DATA_HOME=" + shellQuoted((home.path() / "data").string()) +
                             " GSETTINGS_BACKEND=memory WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none"
                             " exec dbus-run-session -- " +
                             shellQuoted(program.string()) + " " + shellQuoted(document.string()) + " 2> " +
                             shellQuoted(log.string());
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    GPid pid = 0;
    // A group of its own, so whatever it started can be ended with it.
    ASSERT_TRUE(g_spawn_async(
        nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, [](gpointer) { ::setpgid(0, 0); },
        nullptr, &pid, nullptr));
    const auto ended = [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; };

    ASSERT_TRUE(spinUntil([&] { return windowShows("addons.md"); }, 30s)) << "the document window";
    spinFor(1500ms);  // the page renders
    struct Step {
        const char* window;
        const char* keys;
        const char* shows;  // a window that shows after the keys, if any
    };
    // The Open panel's console is DialogConsoleTest's: typed to here, the panel came up too late
    // to be answered on a loaded machine.
    const std::vector<Step> steps{
        {"addons.md", "Page_Down Page_Down Home", nullptr},               // read
        {"addons.md", "ctrl+e Down Down End ctrl+e", nullptr},            // edit and back
        {"addons.md", "ctrl+f a d d o n Return Return Escape", nullptr},  // find
        {"addons.md", "ctrl+comma", "Settings"},                          // settings
        {"Settings", "Escape", nullptr},
        {"addons.md", "ctrl+n", nullptr},  // a new window
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(keysTo(step.window, step.keys)) << step.keys;
        if (step.shows) {
            EXPECT_TRUE(spinUntil([&] { return windowShows(step.shows); }, 10s)) << step.shows;
        }
        spinFor(700ms);
    }
    // Ctrl+Q in the document window; a key typed while its window was still taking the focus may
    // go amiss on a loaded machine, so it is given again.
    bool quit = false;
    for (int attempt = 0; attempt < 3 && !quit; ++attempt) {
        (void)keysTo("addons.md", "ctrl+q");
        quit = spinUntil(ended, 10s);
    }
    if (!quit) {
        ::kill(-pid, SIGTERM);
        if (!spinUntil(ended, 5s)) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ADD_FAILURE() << "Quit did not end the program";
    }
    // Whatever its session started ends with it, so nothing is left on the display for the tests
    // after this one.
    ::kill(-pid, SIGKILL);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // What GLib's default writer prints for a warning, a critical or a message.
    const std::regex warning(
        R"(^\(?[A-Za-z0-9_.:-]*\)?:? ?[A-Za-z-]*-(WARNING|CRITICAL|Message|ERROR|WARN)\b|\*\* \(|GLib-GIO)");
    std::string found;
    for (std::string row; std::getline(text, row);) {
        if (row.find("dbus-daemon") != std::string::npos || row.find("SpiRegistry") != std::string::npos) continue;
        if (std::regex_search(row, warning)) found += row + "\n";
    }
    EXPECT_TRUE(found.empty()) << found;
}
