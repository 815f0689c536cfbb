// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::platform {

// Fonts added for this process only, through fontconfig, and made visible to Pango.
class FontRegistry final {
public:
    enum class Result { added, alreadyKnown, failed };

    FontRegistry() = delete;

    // Adds the fonts of one file. A file fontconfig already lists is left as it is.
    // Pango sees added fonts after refreshFontMaps().
    [[nodiscard]] static Result addFile(const std::filesystem::path& file);
    // Makes Pango list the fonts added so far: at once on this thread, and on the main
    // loop's next turn for the thread running it, where GTK draws.
    static void refreshFontMaps();

    // True when fontconfig lists the file among the system or application fonts.
    [[nodiscard]] static bool knowsFile(const std::filesystem::path& file);
    // True when Pango's default font map of this thread offers a family of exactly this name.
    [[nodiscard]] static bool hasFamily(std::string_view family);
    // The family fontconfig picks for a request such as "Instrument Serif" (empty if none).
    [[nodiscard]] static std::string matchFamily(std::string_view request);
};

}  // namespace quillmere::platform
