// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FontRegistry.h"

#include <pango/pangofc-fontmap.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <glib.h>

#include <memory>

namespace quillmere::platform {

namespace {

// Lets unique_ptr free Fontconfig patterns with FcPatternDestroy.
struct FcPatternFree final {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

// Scans every font in the set and compares its first FC_FILE value with `file` exactly. A null set
// counts as not listing it.
bool setListsFile(FcFontSet* set, const std::string& file) {
    if (!set) return false;
    for (int index = 0; index < set->nfont; ++index) {
        FcChar8* listed = nullptr;
        if (FcPatternGetString(set->fonts[index], FC_FILE, 0, &listed) == FcResultMatch &&
            file == reinterpret_cast<const char*>(listed)) {
            return true;
        }
    }
    return false;
}

// Resolves links and relative parts so the comparison matches the paths Fontconfig stores. When
// canonical fails, for instance for a missing file, the path is used as given.
std::filesystem::path resolved(const std::filesystem::path& file) {
    std::error_code error;
    auto path = std::filesystem::canonical(file, error);
    return error ? file : path;
}

// A Pango font map keeps the font list it read first; config_changed makes it read the list
// again in place, so widgets already on screen see the added fonts.
void refreshThisThread() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) {
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    } else {
        // A font map not backed by Fontconfig cannot reread its list, so the default is unset and
        // Pango makes a fresh one on next use.
        pango_cairo_font_map_set_default(nullptr);
    }
}

}  // namespace

// A file counts as known if it is listed in either the system set or the application's added
// fonts.
bool FontRegistry::knowsFile(const std::filesystem::path& file) {
    FcConfig* config = FcConfigGetCurrent();
    const std::string path = resolved(file).string();
    return setListsFile(FcConfigGetFonts(config, FcSetSystem), path) ||
           setListsFile(FcConfigGetFonts(config, FcSetApplication), path);
}

// Not a regular file, or refused by Fontconfig, gives failed. A file already in either set gives
// alreadyKnown, so adding one file twice registers it once. The path is resolved the same way
// knowsFile resolves it.
FontRegistry::Result FontRegistry::addFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return Result::failed;
    if (knowsFile(file)) return Result::alreadyKnown;
    const std::string path = resolved(file).string();
    if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path.c_str()))) {
        return Result::failed;
    }
    return Result::added;
}

void FontRegistry::refreshFontMaps() {
    refreshThisThread();
    // The default font map is per thread; GTK draws with the one of the thread running the main loop.
    if (!g_main_context_is_owner(g_main_context_default())) {
        // When the calling thread does not own the default main context, a second refresh is
        // queued as an idle there, so the main loop's thread refreshes its own map as well.
        g_idle_add_once([](gpointer) { refreshThisThread(); }, nullptr);
    }
}

// The match is exact and case-sensitive, against the families of the calling thread's default map.
// g_free releases only the array; the families stay with the map.
bool FontRegistry::hasFamily(std::string_view family) {
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    bool found = false;
    for (int index = 0; index < count && !found; ++index) {
        found = family == pango_font_family_get_name(families[index]);
    }
    g_free(families);
    return found;
}

// Parses a Fontconfig name such as "Sans:bold" and applies configuration and default substitutions
// before matching. A generic name then resolves to an installed family. The result is empty when
// the name does not parse or the match has no family.
std::string FontRegistry::matchFamily(std::string_view request) {
    const std::string name(request);
    const std::unique_ptr<FcPattern, FcPatternFree> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
    if (!pattern) return {};
    FcConfigSubstitute(FcConfigGetCurrent(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcPattern, FcPatternFree> match(FcFontMatch(FcConfigGetCurrent(), pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) return {};
    // Copied into the returned string before `match` is destroyed, since the match owns `family`.
    return reinterpret_cast<const char*>(family);
}

}  // namespace quillmere::platform
