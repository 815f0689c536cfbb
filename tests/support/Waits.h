// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waits for events rather than for time, and programs a test starts that end with it.
#include "support/TestSupport.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace quillmere::test {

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

}  // namespace quillmere::test
