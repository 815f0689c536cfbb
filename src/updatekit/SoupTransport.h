#pragma once

#include "updatekit/Transport.h"

#include <memory>

typedef struct _GTlsDatabase GTlsDatabase;

namespace quillmere::updatekit {

// The transport over libsoup 3. Only https URLs are fetched; certificates are checked against
// the system's trust store, or against `trust` when one is given (tests).
class SoupTransport final : public Transport {
public:
    explicit SoupTransport(GTlsDatabase* trust = nullptr);
    ~SoupTransport() override;

    void fetch(const std::string& url, FetchDone done) override;
    std::function<void()> download(const std::string& url, const std::filesystem::path& destination,
                                   DownloadCallbacks callbacks) override;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace quillmere::updatekit
