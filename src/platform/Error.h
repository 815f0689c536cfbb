// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace quillmere::platform {

// A failure passed as a value: a domain, a code and one sentence for the user.
struct Error final {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const Error&) const = default;

    static constexpr const char* kFileDomain = "file";
    // File error codes, numbered as the document architecture's standard file errors.
    enum FileCode : int {
        kFileNoSuchFile = 4,
        kFileReadUnknown = 256,
        kFileReadNoPermission = 257,
        kFileReadInvalidFileName = 258,
        kFileReadNoSuchFile = 260,
        kFileReadInapplicableStringEncoding = 261,
        kFileReadTooLarge = 263,
        kFileWriteUnknown = 512,
        kFileWriteNoPermission = 513,
        kFileWriteFileExists = 516,
        kFileWriteOutOfSpace = 640,
    };

    // The standard file error for `path`, with the usual sentence.
    [[nodiscard]] static Error file(int code, const std::filesystem::path& path);
    // The file error of a move of `source` into the folder of `destination`, with its sentence.
    [[nodiscard]] static Error move(int code, const std::filesystem::path& source,
                                    const std::filesystem::path& destination);
    // The file error for an errno value (ENOENT, EACCES, ...), reading or writing.
    [[nodiscard]] static Error fromErrno(int errnoValue, const std::filesystem::path& path, bool writing);
    // An error of the application's own domain "Quillmere", code 1.
    [[nodiscard]] static Error application(std::string description);
};

}  // namespace quillmere::platform
