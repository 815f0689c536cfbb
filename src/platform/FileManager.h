// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace quillmere::platform {

// Moves files on the main loop's behalf.
class FileManager final {
public:
    using Completion = std::function<void(std::optional<Error> error)>;

    // Moves `from` to `to` in one step, replacing a file already at `to` (never deleting it
    // first, so a failed move leaves both as they were), also across file systems. Answers on the
    // main loop with the move's file error.
    static void moveItem(const std::filesystem::path& from, const std::filesystem::path& to, Completion done);
};

}  // namespace quillmere::platform
