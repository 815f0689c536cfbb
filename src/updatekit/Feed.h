#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::updatekit {

// One release in the update feed.
struct UpdateItem final {
    std::string version;         // the build number, compared numerically
    std::string displayVersion;  // what people read, "1.2.0"
    bool informationOnly = false;
    std::string archiveURL;
    std::uint64_t archiveLength = 0;
    std::string signature;  // base64 Ed25519 over the archive's digest and `version`
    std::string notes;

    bool operator==(const UpdateItem&) const = default;
};

// The feed is a JSON object {"items": [ {"version", "displayVersion", "informationOnly",
// "url", "length", "signature", "notes"}, ... ]}. Items that are malformed are skipped; a
// downloadable item needs an https URL, a length and a signature.
struct Feed final {
    // Nothing when the text is not a feed at all.
    [[nodiscard]] static std::optional<std::vector<UpdateItem>> parse(std::string_view text);
    // The newest item above `runningBuild`, if any.
    [[nodiscard]] static std::optional<UpdateItem> newest(const std::vector<UpdateItem>& items,
                                                          std::string_view runningBuild);
};

// True for an absolute https URL with a host.
[[nodiscard]] bool isHttpsURL(std::string_view url);

}  // namespace quillmere::updatekit
