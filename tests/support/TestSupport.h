// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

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

// Iterates the default main context until `done` holds or the timeout passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Iterates the default main context for the given time.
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
