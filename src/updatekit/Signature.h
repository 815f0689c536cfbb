#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::updatekit {

// Ed25519 signatures over an update archive and the build number it claims to be. What is
// signed is `signedMessage(build, sha256 of the archive)`, so a signature cannot be moved to
// another archive or replayed under another build number.
struct Signature final {
    // The message that is signed: a fixed label, the build number and the archive's digest.
    [[nodiscard]] static std::string signedMessage(std::string_view build, std::string_view sha256Hex);
    // The lower-case hexadecimal SHA-256 of a file; nothing when it cannot be read.
    [[nodiscard]] static std::optional<std::string> sha256OfFile(const std::filesystem::path& file);
    // True when `signatureBase64` is a valid Ed25519 signature of `message` by the raw 32-byte
    // public key given in base64.
    [[nodiscard]] static bool verify(std::string_view publicKeyBase64, std::string_view message,
                                     std::string_view signatureBase64);
};

// Standard base64 (with padding); decoding refuses anything malformed.
[[nodiscard]] std::string base64Encode(std::string_view bytes);
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quillmere::updatekit
