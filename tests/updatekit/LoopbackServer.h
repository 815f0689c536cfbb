// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loopback servers for the ways an update server can misbehave: redirects, answers that never
// come, bodies that stall or never end. Each listens on 127.0.0.1 only, stops on its own after
// its lifetime, and sends at most a bounded number of bytes.
#include "support/TestSupport.h"

#include <libsoup/soup.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillmere::test {

// Serves a libsoup HTTP or HTTPS server on a free loopback port and answers each registered path
// by its Route. It counts requests and queued bytes per path, so a test can check how much a
// client pulled. Handlers and the lifetime timer run only while the test spins the GLib default
// main context.
class LoopbackServer final {
public:
    enum class Kind {
        body,        // `body` with its own length
        redirect,    // 302 to `body` (an address)
        silent,      // accepts and never answers
        stall,       // announces `length`, sends `body`, then nothing
        endless,     // sends without end (chunked), up to the cap
        overstated,  // announces `length`, sends without end, up to the cap
    };
    // Configuration and counters for one path. route() builds a fresh Route each time, so
    // re-registering a path resets requests and sent to zero.
    struct Route {
        Kind kind = Kind::body;
        std::string body;
        std::uint64_t length = 0;
        // Incremented once for each request that matches the path, whatever its Kind, including
        // silent and redirect routes.
        int requests = 0;
        // Counts bytes appended to response bodies, not bytes the client confirmed reading. For
        // streamed kinds it grows by 65,536 bytes per chunk.
        std::uint64_t sent = 0;
    };
    // 256 × 1024 × 1024 = 268,435,456 bytes. With 65,536-byte chunks, the 4096th chunk brings sent
    // to exactly kCap, and the next wroteChunk completes the body instead of appending.
    static constexpr std::uint64_t kCap = 256ull * 1024 * 1024;

    explicit LoopbackServer(bool https = true, std::chrono::seconds lifetime = std::chrono::seconds(60)) {
        GError* error = nullptr;
        if (https) {
            const auto key = folder_.path() / "key.pem";
            const auto cert = folder_.path() / "cert.pem";
            const auto command =
                "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                key.string() + " -out " + cert.string() + " 2>/dev/null";
            // std::system is non-zero if openssl is missing or fails; its stderr is discarded.
            if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
            GTlsCertificate* certificate = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error);
            if (!certificate) throw std::runtime_error(error->message);
            trust_ = g_tls_file_database_new(cert.c_str(), &error);
            server_ = soup_server_new("tls-certificate", certificate, nullptr);
            // The local reference is dropped once the server holds the certificate as its
            // property.
            g_object_unref(certificate);
        } else {
            server_ = soup_server_new(nullptr, nullptr);
        }
        // One handler for every path, with `this` as its data, so the object must stay at one
        // address; copying is deleted for that reason.
        soup_server_add_handler(server_, nullptr, handle, this, nullptr);
        const auto options = static_cast<SoupServerListenOptions>(
            SOUP_SERVER_LISTEN_IPV4_ONLY | (https ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions(0)));
        // Port 0 lets the system choose a free port, which is then read back from the server's
        // URIs.
        if (!soup_server_listen_local(server_, 0, options, &error)) throw std::runtime_error(error->message);
        GSList* uris = soup_server_get_uris(server_);
        base_ = std::string(https ? "https" : "http") +
                "://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // Disconnects the server after `lifetime` seconds even if the test never destroys it. The
        // source id is kept so the destructor can remove the timer.
        lifetime_ = g_timeout_add_seconds(static_cast<guint>(lifetime.count()), stopAfterLifetime, this);
    }

    ~LoopbackServer() {
        // lifetime_ is zero once the timer has fired, because stopAfterLifetime clears it, so only
        // a still-pending source is removed.
        if (lifetime_) g_source_remove(lifetime_);
        soup_server_disconnect(server_);
        // Messages still streaming let go of their route.
        *alive_ = false;
        g_object_unref(server_);
        if (trust_) g_object_unref(trust_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Registers or replaces the answer for `path`, which must match the URI path libsoup hands to
    // handle, leading slash included. The returned reference stays valid because std::map nodes do
    // not move.
    Route& route(const std::string& path, Kind kind, std::string body = {}, std::uint64_t length = 0) {
        auto& route = routes_[path];
        route = Route{kind, std::move(body), length};
        return route;
    }
    [[nodiscard]] std::string url(const std::string& path) const { return base_ + path; }
    [[nodiscard]] GTlsDatabase* trust() const { return trust_; }
    // Looks up without inserting, so an unregistered path reports zero.
    [[nodiscard]] int requests(const std::string& path) const {
        const auto found = routes_.find(path);
        return found == routes_.end() ? 0 : found->second.requests;
    }
    [[nodiscard]] std::uint64_t sent(const std::string& path) const {
        const auto found = routes_.find(path);
        return found == routes_.end() ? 0 : found->second.sent;
    }

private:
    // Per-message state for endless and overstated answers. It is owned by the "wrote-chunk"
    // signal closure and deleted by its destroy notify. Its own copy of alive_ outlives the
    // server, so `route` is used only while *alive is true.
    struct Stream {
        std::shared_ptr<bool> alive;
        Route* route;
        std::string chunk = std::string(64 * 1024, 'x');
    };

    // Clears lifetime_ before returning G_SOURCE_REMOVE, because GLib destroys the source itself.
    // Disconnecting closes the listeners and connections.
    static gboolean stopAfterLifetime(gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        self->lifetime_ = 0;
        soup_server_disconnect(self->server_);
        return G_SOURCE_REMOVE;
    }

    // Appends the next chunk of a stream each time the last one was written.
    static void wroteChunk(SoupServerMessage* message, gpointer data) {
        auto* stream = static_cast<Stream*>(data);
        // Once the server is gone, the message is left paused and the route is not touched.
        if (!*stream->alive) return;
        auto* body = soup_server_message_get_response_body(message);
        // Reaching kCap completes the body, which ends a chunked stream. Otherwise one more 64 KiB
        // chunk is queued and counted.
        if (stream->route->sent >= kCap) {
            soup_message_body_complete(body);
        } else {
            soup_message_body_append(body, SOUP_MEMORY_COPY, stream->chunk.data(), stream->chunk.size());
            stream->route->sent += stream->chunk.size();
        }
        // Resumes the message so libsoup writes what was just appended or completed.
        soup_server_message_unpause(message);
    }

    // Unknown paths get 404 and are not counted. A known path is counted, then answered according
    // to its Kind.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        const auto found = self->routes_.find(path);
        if (found == self->routes_.end()) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        auto& route = found->second;
        ++route.requests;
        auto* headers = soup_server_message_get_response_headers(message);
        auto* body = soup_server_message_get_response_body(message);
        switch (route.kind) {
        case Kind::body:
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, route.body.data(),
                                             route.body.size());
            route.sent += route.body.size();
            return;
        // For a redirect, `body` holds the target address, and no bytes are added to sent.
        case Kind::redirect: soup_server_message_set_redirect(message, 302, route.body.c_str()); return;
        case Kind::silent:
            // Held until the server goes.
            soup_server_message_pause(message);
            return;
        // Announces route.length but appends only `body` and never completes it. For example, with
        // length 100 and a 10-byte body, 10 bytes are counted and the client waits for 90 that
        // never come.
        case Kind::stall:
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
            soup_message_headers_set_content_length(headers, static_cast<goffset>(route.length));
            soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data(), route.body.size());
            route.sent += route.body.size();
            return;
        case Kind::endless:
        // Both kinds share the stream machinery and differ only in framing: chunked without end,
        // or a Content-Length the stream runs past until kCap.
        case Kind::overstated: {
            soup_server_message_set_status(message, 200, nullptr);
            if (route.kind == Kind::endless) {
                soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
            } else {
                soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
                soup_message_headers_set_content_length(headers, static_cast<goffset>(route.length));
            }
            // The Stream holds a copy of alive_ and a pointer into routes_. The lambda passed as
            // destroy notify frees it when the handler is disconnected or the message is
            // finalised.
            auto* stream = new Stream{self->alive_, &route};
            g_signal_connect_data(
                message, "wrote-chunk", G_CALLBACK(wroteChunk), stream,
                [](gpointer p, GClosure*) { delete static_cast<Stream*>(p); }, GConnectFlags(0));
            // Only the first chunk is queued here; wroteChunk queues each later one after the
            // previous chunk is written.
            soup_message_body_append(body, SOUP_MEMORY_COPY, stream->chunk.data(), stream->chunk.size());
            route.sent += stream->chunk.size();
            return;
        }
        }
    }

    // Declared first, so the temporary folder exists before the constructor body writes key.pem
    // and cert.pem into it.
    TemporaryDirectory folder_;
    SoupServer* server_ = nullptr;
    GTlsDatabase* trust_ = nullptr;
    std::string base_;
    guint lifetime_ = 0;
    std::map<std::string, Route> routes_;
    // Shared with every Stream; the destructor sets it to false so streams that are still attached
    // stop at once.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere::test
