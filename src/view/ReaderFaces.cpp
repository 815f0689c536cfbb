// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderFaces.h"

#include "platform/Appearance.h"
#include "platform/FontRegistry.h"

#include <array>
#include <cstdio>

namespace quillmere {

const ReaderFaces& ReaderFaces::desktop() {
    // The lambda runs on the first call only; C++ makes this static's initialization thread-safe,
    // and every later call returns the same object.
    static const ReaderFaces faces = [] {
        using platform::FontRegistry;
        ReaderFaces resolved{.sans = FontRegistry::matchFamily(platform::Appearance::interfaceFontFamily()),
                             .mono = {}};
        // The page's own order of preference for code.
        static constexpr std::array<std::string_view, 4> monospaced{"Adwaita Mono", "Source Code Pro", "Noto Sans Mono",
                                                                    "DejaVu Sans Mono"};
        // Takes the first installed family in list order; with only Noto Sans Mono and DejaVu Sans
        // Mono installed, Noto Sans Mono wins.
        for (const std::string_view family : monospaced) {
            if (FontRegistry::hasFamily(family)) {
                resolved.mono = family;
                break;
            }
        }
        // Used only when none of the four families is installed.
        if (resolved.mono.empty()) resolved.mono = FontRegistry::matchFamily("monospace");
        return resolved;
    }();
    return faces;
}

std::string ReaderFaces::styleSheet() const {
    std::string css = ":root {";
    // With both families empty, the sheet is just ":root { }" and a newline.
    if (!sans.empty()) css += " --face-desktop-sans: " + cssString(sans) + ";";
    if (!mono.empty()) css += " --face-desktop-mono: " + cssString(mono) + ";";
    return css + " }\n";
}

std::string cssString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // An escaped quote or backslash cannot end the CSS string early.
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            // A hex escape ends at the space after it.
            char escape[8];
            // A tab byte, 0x09, becomes backslash, "9", space; the buffer holds the longest case,
            // "\7f " with its terminator.
            std::snprintf(escape, sizeof escape, "\\%x ", byte);
            quoted += escape;
        } else {
            // Bytes from 0x80 up are copied unchanged, so UTF-8 family names keep their bytes.
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace quillmere
