// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "view/ReaderResources.h"

#include <filesystem>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quillmere {

// Answers the "quillmere-reader" and "quillmere-image" requests of one web view from its
// ReaderResources. Every request ends in a response or an error: one still pending when it is
// cancelled fails as cancelled at once, and its late read is dropped.
class ReaderSchemeHandler final {
public:
    // Sent with every page-scheme response: nothing from the network, no inline script, no frames;
    // the page's own script may run as its parsing worker.
    static constexpr const char* kContentSecurityPolicy =
        "default-src 'none'; script-src quillmere-reader:; style-src quillmere-reader:; "
        "font-src quillmere-reader:; img-src quillmere-image: data:; connect-src 'none'; "
        "frame-src 'none'; child-src 'none'; worker-src quillmere-reader:; object-src 'none'; "
        "base-uri 'none'; form-action 'none'";

    ReaderSchemeHandler() = default;
    // Serves the page scheme from `root`.
    explicit ReaderSchemeHandler(std::filesystem::path root) : resources_(std::move(root)) {}

    // Holds the document file that image requests are resolved against.
    [[nodiscard]] ReaderResources& resources() { return resources_; }

    void handleReaderRequest(WebKitURISchemeRequest* request);
    void handleImageRequest(WebKitURISchemeRequest* request);
    // For when the web view is taken down.
    void cancelAll() { resources_.cancelAll(); }

private:
    void handle(WebKitURISchemeRequest* request, bool pageScheme);

    ReaderResources resources_;
};

}  // namespace quillmere
