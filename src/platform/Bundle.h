// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace quillmere::platform {

// Where the application's own files are: the installed <prefix>/share/quillmere, found from the
// executable's path (the build tree stages the same layout beside its binaries).
struct Bundle final {
    [[nodiscard]] static std::filesystem::path executablePath();
    [[nodiscard]] static std::filesystem::path executableDirectory();
    // <exe dir>/../share/quillmere; empty when it does not exist.
    [[nodiscard]] static std::filesystem::path resourceDirectory();
    [[nodiscard]] static std::string version();
    [[nodiscard]] static std::string buildNumber();
    [[nodiscard]] static std::string applicationId();
};

}  // namespace quillmere::platform
