// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere::updatekit {

// One release in the update feed. Everything here was signed with the feed.
struct UpdateItem final {
    std::string version;         // the build number, compared numerically
    std::string displayVersion;  // what people read, "1.2.0"
    bool informationOnly = false;
    std::string archiveURL;
    std::uint64_t archiveLength = 0;
    std::string sha256;  // lower-case hexadecimal digest of the archive
    std::string notes;

    bool operator==(const UpdateItem&) const = default;
};

// The feed as served is an envelope around a signed text:
//
//     {"signed": "<payload: a JSON text>", "signature": "<base64 Ed25519>"}
//
// The signature covers `Feed::signedMessage(payload)`. The payload is
//
//     {"format": 2, "sequence": <integer>, "items": [
//         {"version", "displayVersion", "url", "length", "sha256", "notes"},
//         {"version", "displayVersion", "informationOnly": true, "notes"}, ...]}
//
// so every field people read or the updater acts on is signed, and `sequence` (raised with
// every feed published) lets a copy refuse a feed older than one it has seen.
struct Feed final {
    static constexpr int kFormat = 2;
    // Archives larger than this are refused before anything is downloaded.
    static constexpr std::uint64_t kMaximumArchiveBytes = 512ull * 1024 * 1024;

    std::uint64_t sequence = 0;
    std::vector<UpdateItem> items;

    // The bytes the signature covers: a fixed label and the payload.
    [[nodiscard]] static std::string signedMessage(std::string_view payload);
    // Checks the envelope's signature with the base64 public key, then reads the payload. Any
    // fault (not an envelope, the older unsigned form, a bad signature, a malformed item) is an
    // error saying why; nothing unsigned is ever read.
    [[nodiscard]] static std::variant<Feed, platform::Error> open(std::string_view text,
                                                                  std::string_view publicKeyBase64);
    // The newest item above `runningBuild` that is not `skippedBuild`, if any.
    [[nodiscard]] std::optional<UpdateItem> newest(std::string_view runningBuild,
                                                   std::string_view skippedBuild = {}) const;
};

// True for an absolute https URL with a host.
[[nodiscard]] bool isHttpsURL(std::string_view url);

}  // namespace quillmere::updatekit
