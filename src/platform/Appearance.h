// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quillmere::platform {

// The application-wide look: libadwaita's colour scheme and the desktop's interface font.
class Appearance final {
public:
    enum class ColorScheme { followSystem, light, dark };

    Appearance() = delete;

    // Forces light or dark for every window of the application, or follows the desktop.
    // Does nothing without a display.
    static void setColorScheme(ColorScheme scheme);
    [[nodiscard]] static ColorScheme colorScheme();
    // Whether the application is drawn dark right now (false without a display).
    [[nodiscard]] static bool isDark();

    // Family of the desktop's interface font (GTK's gtk-font-name), "Sans" when unknown.
    [[nodiscard]] static std::string interfaceFontFamily();
};

}  // namespace quillmere::platform
