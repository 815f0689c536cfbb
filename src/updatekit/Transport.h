#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::updatekit {

// How the updater reaches its feed and archives. Every callback comes on the main thread;
// exactly one finishing callback per request.
class Transport {
public:
    virtual ~Transport() = default;

    using FetchDone = std::function<void(std::optional<std::string> body, std::optional<platform::Error> error)>;
    virtual void fetch(const std::string& url, FetchDone done) = 0;

    struct DownloadCallbacks final {
        std::function<void(std::uint64_t)> expectedLength;
        std::function<void(std::uint64_t)> receivedData;
        std::function<void(std::optional<platform::Error>)> finished;
    };
    // Writes the body to `destination`; the returned callback cancels (finished then reports an
    // error, or nothing more when already finished).
    virtual std::function<void()> download(const std::string& url, const std::filesystem::path& destination,
                                           DownloadCallbacks callbacks) = 0;
};

}  // namespace quillmere::updatekit
