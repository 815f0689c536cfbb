// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <string>
#include <variant>

namespace quillmere::platform {

// Reads a whole regular file into memory. Folders, FIFOs and devices are refused without blocking;
// a file over `maxBytes` fails with the too-large error.
[[nodiscard]] std::variant<std::string, Error> readRegularFile(const std::filesystem::path& path,
                                                               std::uintmax_t maxBytes);

}  // namespace quillmere::platform
