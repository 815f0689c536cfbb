// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/Signature.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace quillmere::updatekit {

namespace {
// Signing and digest helpers built on OpenSSL's EVP interface: base64 in both directions, the
// label-build-digest message text, SHA-256 of a path or an open descriptor as lower-case hex, and
// Ed25519 verification. Both digest functions stream their input through one EVP_MD_CTX in 64 KiB
// pieces and share hexDigest for the last step, while verify decodes its key and signature with
// base64Decode before OpenSSL sees them. The deleter structs let unique_ptr free the OpenSSL
// objects on every early return.
constexpr std::string_view kLabel = "quillmere-update-v1";

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

std::string base64Encode(std::string_view bytes) {
    // Room for each 3-byte group as 4 characters plus the NUL that EVP_EncodeBlock writes: 5 bytes
    // give 4*((5+2)/3)+1 = 9, of which the returned length, 8, is kept.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Padded base64 comes in groups of 4, so an empty or ragged text and any character outside the
    // alphabet are refused before OpenSSL is called.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    for (char c : text) {
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/' || c == '=';
        if (!valid) return std::nullopt;
    }
    // Each 4 characters give at most 3 bytes; a 4-character text ending in one '=' gets a 3-byte
    // buffer, EVP_DecodeBlock returns 3, and the padding count trims it to 2.
    std::string out(3 * text.size() / 4, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    // A second '=' before the last marks two padding bytes, so a text ending in "==" loses 2 from
    // the decoded length.
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

std::string Signature::signedMessage(std::string_view build, std::string_view sha256Hex) {
    // Label, build and digest are joined by single newlines, with no trailing newline.
    std::string message(kLabel);
    message += '\n';
    message += build;
    message += '\n';
    message += sha256Hex;
    return message;
}

namespace {
// Finishes the digest in `context`, so a context can be turned to hex only once; each byte becomes
// two lower-case digits, high nibble first (0xA7 gives "a7"), so SHA-256's 32 bytes give 64
// characters.
std::optional<std::string> hexDigest(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}
}  // namespace

std::optional<std::string> Signature::sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::array<char, 64 * 1024> buffer{};
    // The last read stops short of the buffer and sets failbit, yet gcount still holds what it
    // got, so those bytes are hashed before the loop ends; only badbit afterwards counts as a read
    // failure.
    while (in) {
        in.read(buffer.data(), buffer.size());
        if (in.gcount() > 0 &&
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1)
            return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return hexDigest(context.get());
}

std::optional<std::string> Signature::sha256OfDescriptor(int fd) {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::array<char, 64 * 1024> buffer{};
    off_t offset = 0;
    for (;;) {
        // The explicit offset makes each read independent of the descriptor's position; an
        // interrupted call is retried and a return of 0 marks the end of the file.
        const ssize_t read = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(read)) != 1) return std::nullopt;
        offset += read;
    }
    return hexDigest(context.get());
}

bool Signature::verify(std::string_view publicKeyBase64, std::string_view message, std::string_view signatureBase64) {
    const auto key = base64Decode(publicKeyBase64);
    const auto signature = base64Decode(signatureBase64);
    // Raw Ed25519 public keys are 32 bytes and signatures 64, so any other decoded size is
    // rejected before OpenSSL is involved.
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
    std::unique_ptr<EVP_PKEY, KeyFree> publicKey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
    if (!publicKey) return false;
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is null and the whole message goes to
    // EVP_DigestVerify in one call; only a return of 1 counts as valid.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace quillmere::updatekit
