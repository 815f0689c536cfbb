// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _GTlsDatabase GTlsDatabase;

namespace quillmere::test {

// An Ed25519 key pair made for one test.
class SigningKey final {
public:
    SigningKey();
    ~SigningKey();
    [[nodiscard]] std::string publicKeyBase64() const;
    [[nodiscard]] std::string sign(const std::string& message) const;
    // The feed signature of an archive for a build.
    [[nodiscard]] std::string signArchive(const std::filesystem::path& archive, const std::string& build) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

// One entry of a test archive.
struct ArchiveEntry final {
    enum class Kind { File, Directory, Link, HardLink, Fifo };
    std::string path;
    Kind kind = Kind::File;
    std::string contents;  // file contents, or link target
    int mode = 0644;
};

// Writes a gzip-compressed tar archive.
void writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);
// The entries of a folder's tree (files with their modes, folders, links), relative to it.
[[nodiscard]] std::vector<ArchiveEntry> entriesOfFolder(const std::filesystem::path& folder);

// An HTTPS server on 127.0.0.1 with a certificate made for the test, serving fixed bodies by
// path; `trust()` is a TLS database that trusts only that certificate.
class HttpsServer final {
public:
    HttpsServer();
    ~HttpsServer();
    void serve(const std::string& path, std::string body);
    // Serves `path` but closes the connection after `bytes` of the body, announcing it whole.
    void serveTruncated(const std::string& path, std::string body, std::size_t bytes);
    // Serves `path` slowly, in chunks, so a download can be cancelled midway.
    void serveSlowly(const std::string& path, std::string body);
    [[nodiscard]] std::string url(const std::string& path) const;
    [[nodiscard]] GTlsDatabase* trust() const;
    [[nodiscard]] std::filesystem::path certificateFile() const;
    [[nodiscard]] int requests(const std::string& path) const;

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace quillmere::test
