#include "updatekit/SoupTransport.h"

#include "updatekit/Feed.h"

#include <libsoup/soup.h>

#include <cstdio>

namespace quillmere::updatekit {

using platform::Error;

namespace {
constexpr std::size_t kChunk = 64 * 1024;
constexpr goffset kMaximumFeedBytes = 1024 * 1024;

Error networkError(const GError* error) {
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return Error::application("The download was cancelled.");
    return Error::application("The update server could not be reached.");
}
}  // namespace

struct SoupTransport::Private final {
    SoupSession* session = nullptr;
};

// One request in flight: the message, its stream and what to tell when it ends.
struct Request final {
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::FILE* file = nullptr;
    std::string body;
    bool toFile = false;
    Transport::FetchDone fetched;
    Transport::DownloadCallbacks callbacks;

    ~Request() {
        if (file) std::fclose(file);
        if (stream) g_object_unref(stream);
        if (message) g_object_unref(message);
        g_object_unref(cancellable);
    }

    void finish(std::optional<Error> error) {
        if (file) {
            if (std::fclose(file) != 0 && !error) error = Error::application("The update could not be saved.");
            file = nullptr;
        }
        if (toFile) {
            if (callbacks.finished) callbacks.finished(std::move(error));
        } else if (fetched) {
            if (error) fetched(std::nullopt, std::move(error));
            else fetched(std::move(body), std::nullopt);
        }
        delete this;
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!bytes) {
            auto failure = networkError(error);
            g_clear_error(&error);
            request->finish(failure);
            return;
        }
        gsize size = 0;
        const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size == 0) {
            g_bytes_unref(bytes);
            request->finish(std::nullopt);
            return;
        }
        if (request->toFile) {
            const bool written = std::fwrite(chunk, 1, size, request->file) == size;
            g_bytes_unref(bytes);
            if (!written) {
                request->finish(Error::application("The update could not be saved."));
                return;
            }
            if (request->callbacks.receivedData) request->callbacks.receivedData(size);
        } else {
            request->body.append(chunk, size);
            g_bytes_unref(bytes);
            if (static_cast<goffset>(request->body.size()) > kMaximumFeedBytes) {
                request->finish(Error::application("The update information is too large."));
                return;
            }
        }
        g_input_stream_read_bytes_async(request->stream, kChunk, G_PRIORITY_DEFAULT, request->cancellable, onRead,
                                        request);
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        request->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!request->stream) {
            auto failure = networkError(error);
            g_clear_error(&error);
            request->finish(failure);
            return;
        }
        // A redirect must not leave https.
        if (GUri* uri = soup_message_get_uri(request->message); g_strcmp0(g_uri_get_scheme(uri), "https") != 0) {
            request->finish(Error::application("The update address is not a secure address."));
            return;
        }
        const auto status = soup_message_get_status(request->message);
        if (status < 200 || status >= 300) {
            request->finish(Error::application("The update server answered with an error."));
            return;
        }
        if (request->toFile) {
            const goffset length =
                soup_message_headers_get_content_length(soup_message_get_response_headers(request->message));
            if (length > 0 && request->callbacks.expectedLength)
                request->callbacks.expectedLength(static_cast<std::uint64_t>(length));
        }
        g_input_stream_read_bytes_async(request->stream, kChunk, G_PRIORITY_DEFAULT, request->cancellable, onRead,
                                        request);
    }
};

SoupTransport::SoupTransport(GTlsDatabase* trust) : d_(std::make_unique<Private>()) {
    d_->session = soup_session_new_with_options("user-agent", "Quillmere", "timeout", 60u, nullptr);
    if (trust) soup_session_set_tls_database(d_->session, trust);
}

SoupTransport::~SoupTransport() {
    soup_session_abort(d_->session);
    g_object_unref(d_->session);
}

namespace {
// Starts the request, or finishes it at once (on a later turn) when the URL is refused.
void start(SoupSession* session, Request* request, const std::string& url) {
    if (isHttpsURL(url)) request->message = soup_message_new("GET", url.c_str());
    if (!request->message) {
        g_idle_add_once(
            [](gpointer data) {
                static_cast<Request*>(data)->finish(Error::application("The update address is not a secure address."));
            },
            request);
        return;
    }
    soup_session_send_async(session, request->message, G_PRIORITY_DEFAULT, request->cancellable, Request::onSent,
                            request);
}
}  // namespace

void SoupTransport::fetch(const std::string& url, FetchDone done) {
    auto* request = new Request();
    request->fetched = std::move(done);
    start(d_->session, request, url);
}

std::function<void()> SoupTransport::download(const std::string& url, const std::filesystem::path& destination,
                                              DownloadCallbacks callbacks) {
    auto* request = new Request();
    request->toFile = true;
    request->callbacks = std::move(callbacks);
    request->file = std::fopen(destination.c_str(), "wb");
    GCancellable* cancellable = G_CANCELLABLE(g_object_ref(request->cancellable));
    if (!request->file) {
        g_idle_add_once(
            [](gpointer data) {
                static_cast<Request*>(data)->finish(Error::application("The update could not be saved."));
            },
            request);
    } else {
        start(d_->session, request, url);
    }
    auto holder = std::shared_ptr<GCancellable>(cancellable, g_object_unref);
    return [holder] { g_cancellable_cancel(holder.get()); };
}

}  // namespace quillmere::updatekit
