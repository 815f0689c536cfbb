// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {

// One recent document as the suggestions show it.
struct RecentFileItem final {
    // The standardized path of `url`; also the item's identity.
    std::string id;
    // The file as the merged list gave it.
    std::filesystem::path url;
    std::string fileName;
    // The folder text ("~", "Documents › Notes").
    std::string pathDisplay;
    // Up to two cleaned lines of the file's opening text, or "".
    std::string previewSnippet;
    // Seconds since 1970-01-01 00:00 UTC.
    std::optional<double> modifiedDate;

    // "2 hr. ago", "in 5 min.", or "" without a date.
    [[nodiscard]] std::string timeAgoDisplay() const;
    [[nodiscard]] std::string timeAgoDisplay(double now) const;

    friend bool operator==(const RecentFileItem&, const RecentFileItem&) = default;
};

}  // namespace quillmere
