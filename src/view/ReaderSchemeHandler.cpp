// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderSchemeHandler.h"
#include "platform/GObjectPtr.h"

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace quillmere {

namespace {

using platform::GObjectPtr;

// One request from start to its single answer. Destroyed unanswered (stopped or cancelled), it
// fails the request as cancelled, so WebKit never waits on it.
class PendingRequest final {
public:
    // Takes its own reference on the WebKit request, so the request stays alive while the read
    // runs on another thread; pageScheme_ decides whether the response carries the
    // Content-Security-Policy header.
    PendingRequest(WebKitURISchemeRequest* request, bool pageScheme)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), pageScheme_(pageScheme) {}
    // respond and fail both empty request_ before finishing, so only a request that was never
    // answered reaches the cancelled error here, and no request is finished twice.
    ~PendingRequest() {
        if (request_) fail(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The request was cancelled.");
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // The error's domain name is turned back into a GQuark, so WebKit sees the same domain, code
    // and message that ReaderResources produced.
    void answer(ResourceResult result) {
        if (auto* error = std::get_if<ResourceError>(&result)) {
            fail(g_quark_from_string(error->domain.c_str()), error->code, error->description.c_str());
        } else {
            respond(std::move(std::get<Resource>(result)));
        }
    }

private:
    void respond(Resource resource) {
        const auto mimeType = std::move(resource.mimeType);
        // The bytes move into the stream without a copy.
        auto owned = std::make_unique<std::string>(std::move(resource.bytes));
        const auto* data = owned->data();
        const auto size = owned->size();
        // The free function deletes the string when the last GBytes reference goes, so data and
        // size stay valid for as long as the stream can read them.
        GBytes* bytes = g_bytes_new_with_free_func(
            data, size, [](gpointer text) { std::unique_ptr<std::string> freed(static_cast<std::string*>(text)); },
            owned.release());
        const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        // The memory stream keeps its own reference to the bytes, so this one can be dropped at
        // once.
        g_bytes_unref(bytes);

        const GObjectPtr<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
        webkit_uri_scheme_response_set_content_type(response.get(), mimeType.c_str());
        // Only page-scheme responses get the policy header; image responses go out without one.
        if (pageScheme_) {
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        ReaderSchemeHandler::kContentSecurityPolicy);
            webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        }
        // Moving request_ out marks the request as answered before it is finished; the local then
        // drops the reference when it leaves scope.
        const auto request = std::move(request_);
        webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
    }

    void fail(GQuark domain, int code, const char* message) {
        GError* error = g_error_new_literal(domain, code, message);
        const auto request = std::move(request_);
        webkit_uri_scheme_request_finish_error(request.get(), error);
        g_error_free(error);
    }

    GObjectPtr<WebKitURISchemeRequest> request_;
    bool pageScheme_ = false;
};

}  // namespace

void ReaderSchemeHandler::handleReaderRequest(WebKitURISchemeRequest* request) { handle(request, true); }

void ReaderSchemeHandler::handleImageRequest(WebKitURISchemeRequest* request) { handle(request, false); }

void ReaderSchemeHandler::handle(WebKitURISchemeRequest* request, bool pageScheme) {
    // A shared_ptr lets the copyable std::function hold the request; when ReaderResources destroys
    // a completion it never called, the last owner goes and the destructor fails the request as
    // cancelled.
    auto pending = std::make_shared<PendingRequest>(request, pageScheme);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Without a URI there is nothing to read, so the request is failed as not permitted and no
    // read is started.
    if (!uri) {
        pending->answer(ResourceError::noPermission());
        return;
    }
    resources_.start(uri, [pending](ResourceResult result) { pending->answer(std::move(result)); });
}

}  // namespace quillmere
