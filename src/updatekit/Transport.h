// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::updatekit {

// How the updater reaches its feed and archives. Every callback comes on the main thread;
// exactly one finishing callback per request, also after a cancel.
class Transport {
public:
    virtual ~Transport() = default;

    using FetchDone = std::function<void(std::optional<std::string> body, std::optional<platform::Error> error)>;
    // Fetches a small text (the feed); the returned callback cancels.
    virtual std::function<void()> fetch(const std::string& url, FetchDone done) = 0;

    struct DownloadCallbacks final {
        std::function<void(std::uint64_t)> expectedLength;
        std::function<void(std::uint64_t)> receivedData;
        std::function<void(std::optional<platform::Error>)> finished;
    };
    // Writes the body to the open file `fd` (borrowed) from its start. The body must be exactly
    // `length` bytes: a server announcing or sending more is stopped at once, so it cannot fill
    // the disk. The returned callback cancels (finished then reports an error, or nothing more
    // when already finished).
    virtual std::function<void()> download(const std::string& url, int fd, std::uint64_t length,
                                           DownloadCallbacks callbacks) = 0;
};

}  // namespace quillmere::updatekit
