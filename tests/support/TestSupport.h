#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace quillmere::test {

// A fresh directory under the test's temporary root, removed with the object.
class TemporaryDirectory final {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file below the directory (creating folders) and returns its path.
    std::filesystem::path write(const std::string& relative, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

[[nodiscard]] std::string readFile(const std::filesystem::path& path);

// True when GTK was initialised (a display is present).
[[nodiscard]] bool hasDisplay();
// True when the CI variable is set: there the setup step has installed every tool the tests use,
// so a missing one is a failure rather than a reason to skip.
[[nodiscard]] bool inContinuousIntegration();
// True when the program is on PATH.
[[nodiscard]] bool hasProgram(const char* name);
// Runs a shell command and returns what it wrote to standard output.
std::string commandOutput(const std::string& command);
// The WebKit web processes among this process's descendants.
[[nodiscard]] std::set<int> webProcesses();

// A program a test starts, ended (SIGTERM, then SIGKILL) and reaped when the object goes, whatever
// the test's outcome. It inherits the test's environment, so it runs on the test's own display.
class ChildProcess final {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] int pid() const { return pid_; }
    // True while it has not ended.
    [[nodiscard]] bool running();

private:
    int pid_ = 0;
};

// Starts openbox on the test's display and waits until it manages the screen. Null when it
// could not start or did not come up within the timeout.
[[nodiscard]] std::unique_ptr<ChildProcess> startWindowManager(
    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Iterates the default main context until `done` holds or the timeout passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Iterates the default main context until the widget is mapped and its window has drawn `frames`
// more frames: what a widget shows once the main loop has caught up with it.
bool waitForFrames(GtkWidget* widget, int frames = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits until input already sent to the display (xdotool) has reached the widget's window and
// been handled: a round trip to the X server, then two frames of the window.
bool waitForInput(GtkWidget* widget, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// A round trip to the X server, then every event it sent meanwhile is handled.
void syncWithDisplay();
// Waits until no GTK window of this process is shown any more (frames are released on later turns).
bool waitUntilNoWindowShown(std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Iterates the default main context for the given time. Only for short waits that no event
// marks; say why at the call.
void spinFor(std::chrono::milliseconds duration);

}  // namespace quillmere::test

// Skips a test whose environment lacks something it needs, or fails it under CI.
#define QUILLMERE_UNAVAILABLE(reason)                                             \
    do {                                                                          \
        if (::quillmere::test::inContinuousIntegration())                         \
            GTEST_FAIL() << reason << " (CI is set: the setup step provides it)"; \
        else GTEST_SKIP() << reason;                                              \
    } while (false)

// Skips (or under CI fails) a test that needs a display when there is none.
#define QUILLMERE_REQUIRE_DISPLAY()                                                \
    do {                                                                           \
        if (!::quillmere::test::hasDisplay()) QUILLMERE_UNAVAILABLE("no display"); \
    } while (false)

// Skips (or under CI fails) a test that needs a program that is not installed.
#define QUILLMERE_REQUIRE_PROGRAM(name)                                                            \
    do {                                                                                           \
        if (!::quillmere::test::hasProgram(name)) QUILLMERE_UNAVAILABLE(name " is not installed"); \
    } while (false)

// Real key and pointer events: xdotool on an X display.
#define QUILLMERE_REQUIRE_XDOTOOL()                                                       \
    do {                                                                                  \
        QUILLMERE_REQUIRE_PROGRAM("xdotool");                                             \
        if (!std::getenv("DISPLAY")) QUILLMERE_UNAVAILABLE("xdotool needs an X display"); \
    } while (false)
