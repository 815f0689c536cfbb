// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/UpdateFixtures.h"

#include "support/TestSupport.h"
#include "updatekit/Signature.h"

#include <archive.h>
#include <archive_entry.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quillmere::test {

// Holds the OpenSSL key so the SigningKey header needs no OpenSSL types.
struct SigningKey::Key {
    EVP_PKEY* key = nullptr;
};

// Each construction generates a fresh Ed25519 key pair.
SigningKey::SigningKey() : key_(std::make_unique<Key>()) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &key_->key);
    EVP_PKEY_CTX_free(context);
}

SigningKey::~SigningKey() { EVP_PKEY_free(key_->key); }

std::string SigningKey::publicKeyBase64() const {
    // An Ed25519 public key is 32 raw bytes, returned base64-encoded.
    std::string raw(32, '\0');
    size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_->key, reinterpret_cast<unsigned char*>(raw.data()), &length);
    return updatekit::base64Encode(raw);
}

std::string SigningKey::sign(const std::string& message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 signs the message in one pass, so no digest is given; the signature is 64 bytes,
    // returned base64-encoded.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->key);
    std::string signature(64, '\0');
    size_t length = signature.size();
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return updatekit::base64Encode(signature);
}

std::string SigningKey::signArchive(const std::filesystem::path& archive, const std::string& build) const {
    // Signs the message Signature::signedMessage builds from the build string and the archive's
    // SHA-256; the hash result is dereferenced, so the archive must exist and be readable.
    return sign(updatekit::Signature::signedMessage(build, *updatekit::Signature::sha256OfFile(archive)));
}

// Writes a gzip-compressed pax tar in the given entry order; only File entries carry data.
void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_filename(writer, file.c_str());
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
        case ArchiveEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.contents.size()));
            break;
        case ArchiveEntry::Kind::Directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            // Directories always get mode 0755, whatever mode the entry asks for.
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveEntry::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.contents.c_str());
            break;
        // A hard link is written as a regular entry naming contents as its target, with no data of
        // its own.
        case ArchiveEntry::Kind::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.contents.c_str());
            break;
        case ArchiveEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        archive_write_header(writer, entry);
        if (item.kind == ArchiveEntry::Kind::File && !item.contents.empty())
            archive_write_data(writer, item.contents.data(), item.contents.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

std::vector<ArchiveEntry> entriesOfFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<ArchiveEntry> entries;
    // Symlinks are tested first and recorded by their target rather than followed; regular files
    // keep their permission bits masked to the mode bits.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            entries.push_back({relative, ArchiveEntry::Kind::Link, fs::read_symlink(it->path()).string()});
        } else if (it->is_directory()) {
            entries.push_back({relative, ArchiveEntry::Kind::Directory});
        } else {
            const auto mode = static_cast<int>(fs::status(it->path()).permissions() & fs::perms::mask);
            entries.push_back({relative, ArchiveEntry::Kind::File, readFile(it->path()), mode});
        }
    }
    return entries;
}

// One served path: the body, how many bytes to send before dropping the connection (npos sends it
// all), whether to pace it out, and how many requests it has received.
struct Route {
    std::string body;
    std::size_t truncateAt = std::string::npos;
    bool slow = false;
    int requests = 0;
};

// Server state: the folder holding the key and certificate, the server, a TLS database trusting
// that certificate, the base URL and the routes keyed by exact path.
struct HttpsServer::Private {
    TemporaryDirectory folder;
    SoupServer* server = nullptr;
    GTlsDatabase* trust = nullptr;
    std::string base;
    std::map<std::string, Route> routes;
};

namespace {

void run(const std::string& command) {
    // Runs through the shell and throws with the command text on a non-zero exit.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// State of one paced response, allocated on the heap and deleted by the timeout callback after the
// last chunk.
struct SlowWriter {
    SoupServerMessage* message;
    std::string body;
    std::size_t sent = 0;
};

void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* d = static_cast<HttpsServer::Private*>(data);
    auto found = d->routes.find(path);
    // Paths must match exactly; an unknown path gets 404 and is not counted as a request.
    if (found == d->routes.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    auto& route = found->second;
    ++route.requests;
    soup_server_message_set_status(message, 200, nullptr);
    auto* headers = soup_server_message_get_response_headers(message);
    // With a 10000-byte body and truncateAt 4000, Content-Length announces 10000, 4000 bytes are
    // queued, and once they are written the connection is taken from libsoup and closed, leaving
    // the client a short body.
    if (route.truncateAt != std::string::npos) {
        // Announce the whole body, send part of it, then drop the connection.
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
        soup_message_headers_set_content_length(headers, static_cast<goffset>(route.body.size()));
        auto* body = soup_server_message_get_response_body(message);
        soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data(), route.truncateAt);
        g_signal_connect(message, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage* m, guint, gpointer) {
                             if (GIOStream* stream = soup_server_message_steal_connection(m)) {
                                 g_io_stream_close(stream, nullptr, nullptr);
                                 g_object_unref(stream);
                             }
                         }),
                         nullptr);
        return;
    }
    // The message stays paused between ticks; every 20 ms up to 4096 bytes are appended and the
    // message is unpaused to write them, so a 10000-byte body goes out as 4096, 4096 and 1808,
    // after which the body is completed, the writer deleted and the source removed.
    if (route.slow) {
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
        soup_message_headers_set_content_length(headers, static_cast<goffset>(route.body.size()));
        auto* writer = new SlowWriter{message, route.body};
        soup_server_message_pause(message);
        g_timeout_add(
            20,
            +[](gpointer p) -> gboolean {
                auto* w = static_cast<SlowWriter*>(p);
                const std::size_t chunk = std::min<std::size_t>(4096, w->body.size() - w->sent);
                auto* body = soup_server_message_get_response_body(w->message);
                soup_message_body_append(body, SOUP_MEMORY_COPY, w->body.data() + w->sent, chunk);
                w->sent += chunk;
                if (w->sent >= w->body.size()) soup_message_body_complete(body);
                soup_server_message_unpause(w->message);
                if (w->sent >= w->body.size()) {
                    delete w;
                    return G_SOURCE_REMOVE;
                }
                soup_server_message_pause(w->message);
                return G_SOURCE_CONTINUE;
            },
            writer);
        return;
    }
    // Any other route sends the whole body in one response.
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, route.body.data(),
                                     route.body.size());
}

}  // namespace

HttpsServer::HttpsServer() : d_(std::make_unique<Private>()) {
    const auto key = d_->folder.path() / "key.pem";
    const auto cert = d_->folder.path() / "cert.pem";
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout " +
        key.string() + " -out " + cert.string() + " 2>/dev/null");
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error);
    if (!certificate) throw std::runtime_error(error->message);
    // The same certificate forms the trust database clients use to accept this server.
    d_->trust = g_tls_file_database_new(cert.c_str(), &error);
    if (!d_->trust) throw std::runtime_error(error->message);
    d_->server = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
    soup_server_add_handler(d_->server, nullptr, handle, d_.get(), nullptr);
    // Port 0 lets the system pick a free port, which is read back from the server's first URI to
    // form the base URL.
    if (!soup_server_listen_local(
            d_->server, 0,
            static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY), &error))
        throw std::runtime_error(error->message);
    GSList* uris = soup_server_get_uris(d_->server);
    GUri* uri = static_cast<GUri*>(uris->data);
    d_->base = "https://127.0.0.1:" + std::to_string(g_uri_get_port(uri));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

HttpsServer::~HttpsServer() {
    soup_server_disconnect(d_->server);
    g_object_unref(d_->server);
    g_object_unref(d_->trust);
}

// Replaces any earlier route at the path, which also resets its request count to zero;
// serveTruncated and serveSlowly do the same.
void HttpsServer::serve(const std::string& path, std::string body) { d_->routes[path] = Route{std::move(body)}; }
void HttpsServer::serveTruncated(const std::string& path, std::string body, std::size_t bytes) {
    d_->routes[path] = Route{std::move(body), bytes};
}
void HttpsServer::serveSlowly(const std::string& path, std::string body) {
    Route route{std::move(body)};
    route.slow = true;
    d_->routes[path] = route;
}
std::string HttpsServer::url(const std::string& path) const { return d_->base + path; }
GTlsDatabase* HttpsServer::trust() const { return d_->trust; }
std::filesystem::path HttpsServer::certificateFile() const { return d_->folder.path() / "cert.pem"; }
// An unregistered path reports zero requests.
int HttpsServer::requests(const std::string& path) const {
    auto found = d_->routes.find(path);
    return found == d_->routes.end() ? 0 : found->second.requests;
}

}  // namespace quillmere::test
