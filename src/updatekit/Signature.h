// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::updatekit {

// Ed25519 signatures and SHA-256 digests. The feed is signed as a whole (`Feed::signedMessage`)
// and names each archive's digest, so an archive is trusted only through the signed feed.
struct Signature final {
    // The message of the first feed form, a label, a build number and an archive's digest. No
    // longer accepted by the updater; kept for tools that still make it.
    [[nodiscard]] static std::string signedMessage(std::string_view build, std::string_view sha256Hex);
    // The lower-case hexadecimal SHA-256 of a file; nothing when it cannot be read.
    [[nodiscard]] static std::optional<std::string> sha256OfFile(const std::filesystem::path& file);
    // The same of everything an open file holds, read from its start with pread (the file
    // offset is left alone); nothing when it cannot be read.
    [[nodiscard]] static std::optional<std::string> sha256OfDescriptor(int fd);
    // True when `signatureBase64` is a valid Ed25519 signature of `message` by the raw 32-byte
    // public key given in base64.
    [[nodiscard]] static bool verify(std::string_view publicKeyBase64, std::string_view message,
                                     std::string_view signatureBase64);
};

// Standard base64 (with padding); decoding refuses anything malformed.
[[nodiscard]] std::string base64Encode(std::string_view bytes);
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quillmere::updatekit
