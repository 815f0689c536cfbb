// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Appearance.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <memory>

namespace quillmere::platform {

namespace {

// Deleter that lets a unique_ptr free a Pango font description.
struct FontDescriptionFree final {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

// The style manager exists once GTK has a display; adw_init() may run more than once.
AdwStyleManager* styleManager() {
    // Without a default display there is no style manager. Callers then do nothing or report
    // defaults.
    if (!gdk_display_get_default()) return nullptr;
    adw_init();
    return adw_style_manager_get_default();
}

}  // namespace

void Appearance::setColorScheme(ColorScheme scheme) {
    AdwStyleManager* manager = styleManager();
    if (!manager) return;
    // followSystem maps to libadwaita's default scheme, which follows the desktop.
    AdwColorScheme adwScheme = ADW_COLOR_SCHEME_DEFAULT;
    switch (scheme) {
    case ColorScheme::light: adwScheme = ADW_COLOR_SCHEME_FORCE_LIGHT; break;
    case ColorScheme::dark: adwScheme = ADW_COLOR_SCHEME_FORCE_DARK; break;
    case ColorScheme::followSystem: adwScheme = ADW_COLOR_SCHEME_DEFAULT; break;
    }
    adw_style_manager_set_color_scheme(manager, adwScheme);
}

// Any scheme other than forced light or dark reports followSystem, so a scheme set elsewhere still
// reads as a known value.
Appearance::ColorScheme Appearance::colorScheme() {
    AdwStyleManager* manager = styleManager();
    if (!manager) return ColorScheme::followSystem;
    switch (adw_style_manager_get_color_scheme(manager)) {
    case ADW_COLOR_SCHEME_FORCE_LIGHT: return ColorScheme::light;
    case ADW_COLOR_SCHEME_FORCE_DARK: return ColorScheme::dark;
    default: return ColorScheme::followSystem;
    }
}

bool Appearance::isDark() {
    AdwStyleManager* manager = styleManager();
    return manager && adw_style_manager_get_dark(manager);
}

// Parses GTK's font name as a Pango description and keeps only the family. For example, "Sans 10"
// gives "Sans".
std::string Appearance::interfaceFontFamily() {
    static constexpr const char* fallback = "Sans";
    GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr;
    if (!settings) return fallback;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (!name) return fallback;
    const std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(
        pango_font_description_from_string(name));
    // The parsed description does not need the name string, so the string is freed here.
    g_free(name);
    const char* family = description ? pango_font_description_get_family(description.get()) : nullptr;
    // The family belongs to the description, so it is copied into the returned string before the
    // description is freed. An empty family falls back too.
    return family && *family ? family : fallback;
}

}  // namespace quillmere::platform
