#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

// Iterates the default main context until `done` holds or the timeout passes; returns `done()`.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Iterates the default main context for the given time.
void spinFor(std::chrono::milliseconds duration);

}  // namespace quillmere::test

// Skips a test that needs a display when there is none.
#define QUILLMERE_REQUIRE_DISPLAY()                                  \
    do {                                                             \
        if (!::quillmere::test::hasDisplay()) GTEST_SKIP() << "no display"; \
    } while (false)
