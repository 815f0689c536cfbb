// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "updatekit/Transport.h"

#include <chrono>
#include <memory>

typedef struct _GTlsDatabase GTlsDatabase;

namespace quillmere::updatekit {

// The transport over libsoup 3. Only https URLs are fetched, and a redirect is followed only to
// another https URL (one to anything else is refused before connecting); certificates are
// checked against the system's trust store, or against `trust` when one is given (tests).
class SoupTransport final : public Transport {
public:
    explicit SoupTransport(GTlsDatabase* trust = nullptr);
    ~SoupTransport() override;

    std::function<void()> fetch(const std::string& url, FetchDone done) override;
    std::function<void()> download(const std::string& url, int fd, std::uint64_t length,
                                   DownloadCallbacks callbacks) override;

    struct Timeouts final {
        // A fetch that has not finished by then is an error.
        std::chrono::milliseconds fetch{20000};
        // A download that receives nothing for this long is an error.
        std::chrono::milliseconds stall{30000};
    };
    void setTimeouts(Timeouts timeouts);

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace quillmere::updatekit
