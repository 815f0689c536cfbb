// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/SoupTransport.h"

#include "updatekit/Feed.h"

#include <libsoup/soup.h>

#include <cerrno>
#include <unistd.h>

namespace quillmere::updatekit {

using platform::Error;

namespace {
// Carries out HTTPS fetches and downloads on libsoup. Each call makes a heap Request holding its
// own references to the session, message, stream and a GCancellable; it sends a GET with automatic
// redirects off, follows redirects itself after checking the target is https, then reads the body
// in 64 KiB chunks into memory (a fetch, capped at 1 MiB) or into a descriptor (a download, capped
// at the expected length). A GLib timer ends a fetch after a fixed time and a download after a
// stretch with no data. Every path ends in finish, which reports once and deletes the Request; the
// caller keeps only a cancel function.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaximumFeedBytes = 1024 * 1024;
constexpr int kMaximumRedirects = 5;

Error insecure() { return Error::application("The update address is not a secure address."); }
Error wrongSize() { return Error::application("The downloaded update does not have the expected size."); }
Error notSaved() { return Error::application("The update could not be saved."); }

// Writes at explicit offsets with pwrite, looping over short writes and retrying EINTR; a write of
// 0 is taken as failure so the loop cannot spin forever.
bool writeAll(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}
}  // namespace

// The session is shared by every Request, each of which takes a reference of its own.
struct SoupTransport::Private final {
    SoupSession* session = nullptr;
    Timeouts timeouts;
};

namespace {

// One request in flight: the message, its stream and what to tell when it ends. It deletes
// itself once it has told.
struct Request final {
    SoupSession* session = nullptr;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    guint timer = 0;
    bool timedOut = false;
    int redirects = 0;
    // A download writes to `fd` and may hold at most `length` bytes.
    bool toFile = false;
    int fd = -1;
    std::uint64_t length = 0;
    std::uint64_t written = 0;
    std::chrono::milliseconds stall{0};
    std::string body;
    Transport::FetchDone fetched;
    Transport::DownloadCallbacks callbacks;

    // The extra reference keeps the session alive for as long as this Request exists.
    explicit Request(SoupSession* s) : session(SOUP_SESSION(g_object_ref(s))) {}

    // Removing a pending timer matters: its callback holds `this` and would otherwise run on freed
    // memory.
    ~Request() {
        if (timer) g_source_remove(timer);
        if (stream) g_object_unref(stream);
        if (message) g_object_unref(message);
        g_object_unref(cancellable);
        g_object_unref(session);
    }

    // timedOut is checked first because onTimeout cancels the cancellable, which would otherwise
    // be reported as a user cancellation.
    Error failure(const GError* error) const {
        if (timedOut)
            return Error::application(toFile ? "The update server stopped sending the update."
                                             : "The update server did not answer in time.");
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return Error::application("The download was cancelled.");
        return Error::application("The update server could not be reached.");
    }

    void finish(std::optional<Error> error) {
        if (toFile) {
            // A download that ended without an error but short of `length` bytes still fails.
            if (!error && written != length) error = wrongSize();
            if (callbacks.finished) callbacks.finished(std::move(error));
        } else if (fetched) {
            if (error) fetched(std::nullopt, std::move(error));
            else fetched(std::move(body), std::nullopt);
        }
        // Nothing may touch the Request after this; every caller of finish returns right away.
        delete this;
    }

    // Runs out after `after`; a download re-arms it with every chunk, so only silence counts.
    void arm(std::chrono::milliseconds after) {
        if (timer) g_source_remove(timer);
        // g_timeout_add takes milliseconds; a zero or negative timeout is raised to 1 ms so the
        // timer still fires.
        timer = g_timeout_add(static_cast<guint>(std::max<long long>(after.count(), 1)), onTimeout, this);
    }

    static gboolean onTimeout(gpointer data) {
        auto* request = static_cast<Request*>(data);
        // The source is gone once this returns G_SOURCE_REMOVE, so zeroing timer keeps the
        // destructor from removing it again.
        request->timer = 0;
        request->timedOut = true;
        g_cancellable_cancel(request->cancellable);
        return G_SOURCE_REMOVE;
    }

    void send(const std::string& url) {
        if (message) g_object_unref(message);
        // Both a non-https address and one libsoup cannot parse leave message null and end as
        // insecure.
        message = isHttpsURL(url) ? soup_message_new("GET", url.c_str()) : nullptr;
        if (!message) {
            finishLater(insecure());
            return;
        }
        // Redirects are followed here, where their address is checked before connecting.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, onSent, this);
    }

    // Reports on a later idle pass of the main loop, so a failure found inside fetch or download
    // reaches its callback only after the call has returned its cancel function.
    void finishLater(Error error) {
        struct Later {
            Request* request;
            Error error;
        };
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<Later> later(static_cast<Later*>(data));
                later->request->finish(later->error);
            },
            new Later{this, std::move(error)});
    }

    void readNext() { g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, cancellable, onRead, this); }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        request->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!request->stream) {
            auto failure = request->failure(error);
            g_clear_error(&error);
            request->finish(failure);
            return;
        }
        const auto status = soup_message_get_status(request->message);
        auto* headers = soup_message_get_response_headers(request->message);
        // 304 is in the 3xx range but names no target, so it falls through to the non-2xx error
        // below.
        if (SOUP_STATUS_IS_REDIRECTION(status) && status != SOUP_STATUS_NOT_MODIFIED) {
            const char* location = soup_message_headers_get_one(headers, "Location");
            // A relative Location is resolved against the address of the message just sent.
            GUri* target = location ? g_uri_parse_relative(soup_message_get_uri(request->message), location,
                                                           static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)
                                    : nullptr;
            std::string next;
            if (target) {
                char* text = g_uri_to_string(target);
                next = text;
                g_free(text);
                g_uri_unref(target);
            }
            g_clear_object(&request->stream);
            // A missing or unparsable Location and a sixth redirect both end as a server error, so
            // at most five redirects are followed.
            if (next.empty() || ++request->redirects > kMaximumRedirects) {
                request->finish(Error::application("The update server answered with an error."));
                return;
            }
            if (!isHttpsURL(next)) {
                request->finish(insecure());
                return;
            }
            // send replaces the message but keeps the same cancellable, timer and redirect count.
            request->send(next);
            return;
        }
        if (status < 200 || status >= 300) {
            request->finish(Error::application("The update server answered with an error."));
            return;
        }
        if (request->toFile) {
            const goffset announced = soup_message_headers_get_content_length(headers);
            // The header is compared only when the answer declares a Content-Length; a chunked
            // answer is checked by the byte counts in onRead and finish instead. With a signed
            // length of 1000, an announced 999 fails here.
            if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
                static_cast<std::uint64_t>(announced) != request->length) {
                request->finish(wrongSize());
                return;
            }
            // The length reported is the signed one, not the server's header.
            if (request->callbacks.expectedLength) request->callbacks.expectedLength(request->length);
            // Replaces the timer armed in download with a fresh stall period now that the answer
            // has come.
            request->arm(request->stall);
        }
        request->readNext();
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!bytes) {
            auto failure = request->failure(error);
            g_clear_error(&error);
            request->finish(failure);
            return;
        }
        gsize size = 0;
        const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty chunk is the end of the body; for a download, finish then compares the bytes
        // written with the length.
        if (size == 0) {
            g_bytes_unref(bytes);
            request->finish(std::nullopt);
            return;
        }
        if (request->toFile) {
            // Never more than the signed length, whatever the server sends.
            if (size > request->length - request->written) {
                g_bytes_unref(bytes);
                request->finish(wrongSize());
                return;
            }
            // Each chunk goes at offset `written`, so the file fills from 0 in order regardless of
            // the descriptor's position.
            const bool saved = writeAll(request->fd, chunk, size, static_cast<off_t>(request->written));
            g_bytes_unref(bytes);
            if (!saved) {
                request->finish(notSaved());
                return;
            }
            request->written += size;
            request->arm(request->stall);
            if (request->callbacks.receivedData) request->callbacks.receivedData(size);
        } else {
            request->body.append(chunk, size);
            g_bytes_unref(bytes);
            // Checked after appending, so the feed is refused as soon as it passes 1 MiB, having
            // held at most one chunk more than that.
            if (request->body.size() > kMaximumFeedBytes) {
                request->finish(Error::application("The update information is too large."));
                return;
            }
        }
        request->readNext();
    }
};

// The returned function owns its own reference to the cancellable, so it stays callable after the
// Request has finished and freed itself.
std::function<void()> canceller(GCancellable* cancellable) {
    auto holder = std::shared_ptr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable)), g_object_unref);
    return [holder] { g_cancellable_cancel(holder.get()); };
}

}  // namespace

SoupTransport::SoupTransport(GTlsDatabase* trust) : d_(std::make_unique<Private>()) {
    // libsoup's session timeout property is counted in seconds.
    d_->session = soup_session_new_with_options("user-agent", "Quillmere", "timeout", 60u, nullptr);
    if (trust) soup_session_set_tls_database(d_->session, trust);
}

SoupTransport::~SoupTransport() {
    // Aborts what the session still has in flight before the transport drops its reference; each
    // Request holds a reference of its own.
    soup_session_abort(d_->session);
    g_object_unref(d_->session);
}

void SoupTransport::setTimeouts(Timeouts timeouts) { d_->timeouts = timeouts; }

std::function<void()> SoupTransport::fetch(const std::string& url, FetchDone done) {
    auto* request = new Request(d_->session);
    request->fetched = std::move(done);
    auto cancel = canceller(request->cancellable);
    // A fetch is armed only once, so its timeout bounds the whole exchange, redirects included.
    request->arm(d_->timeouts.fetch);
    request->send(url);
    return cancel;
}

std::function<void()> SoupTransport::download(const std::string& url, int fd, std::uint64_t length,
                                              DownloadCallbacks callbacks) {
    auto* request = new Request(d_->session);
    request->toFile = true;
    request->fd = fd;
    request->length = length;
    request->stall = d_->timeouts.stall;
    request->callbacks = std::move(callbacks);
    auto cancel = canceller(request->cancellable);
    // Bad arguments are reported through finishLater so no callback runs before download returns;
    // a missing descriptor or zero length counts as not saved, a length over the archive cap as a
    // wrong size.
    if (fd < 0 || length == 0 || length > Feed::kMaximumArchiveBytes) {
        request->finishLater(length == 0 || fd < 0 ? notSaved() : wrongSize());
        return cancel;
    }
    // Silence before the answer counts too.
    request->arm(request->stall);
    request->send(url);
    return cancel;
}

}  // namespace quillmere::updatekit
