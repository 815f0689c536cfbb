// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Typography.h"

#include "platform/Appearance.h"
#include "platform/Bundle.h"
#include "platform/FontRegistry.h"

#include <pango/pango.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace quillmere {

namespace {

// Deleter for unique_ptr, so the Pango description is freed on every return path.
struct FontDescriptionFree final {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

std::mutex registrationLock;
// Process-wide; it records that registration was attempted, not that it succeeded.
bool registrationStarted = false;  // guarded by registrationLock

}  // namespace

std::string DisplayFont::pangoDescription() const {
    const std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(pango_font_description_new());
    pango_font_description_set_family(description.get(), family.c_str());
    // Pango sizes are in units of PANGO_SCALE (1024), so a 20 px font is set as 20480 device
    // units.
    pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
    // The FontWeight values use Pango's 100–900 numbering, so the cast keeps the meaning.
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(weight));
    // The returned string is newly allocated and must go to g_free; a null result becomes "".
    gchar* text = pango_font_description_to_string(description.get());
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// ReadingFont

ReadingFont ReadingFont::from(std::string_view stored) {
    // Accepts the older aliases as well; from() never fails, unlike fromRawValue.
    if (stored == "instrumentSerif" || stored == "serif") return instrumentSerif;
    if (stored == "monospaced" || stored == "mono") return monospaced;
    return system;
}

std::optional<ReadingFont> ReadingFont::fromRawValue(std::string_view raw) {
    // Only the exact raw values match, so "serif" and "mono" give nullopt here.
    for (const ReadingFont font : allCases) {
        if (font.rawValue() == raw) return font;
    }
    return std::nullopt;
}

std::string_view ReadingFont::rawValue() const {
    switch (value_) {
    case instrumentSerif: return "instrumentSerif";
    case monospaced: return "monospaced";
    case system: break;
    }
    return "system";
}

DisplayFont ReadingFont::displayFont(double size, FontWeight weight) const {
    // Runs before a family is chosen, so the serif family name can resolve.
    CustomFonts::ensureRegistered();
    switch (value_) {
    case instrumentSerif:
        // The serif face looks small beside the others at the same size. It has one weight,
        // so only the heavy end of the scale asks for (synthetic) bold.
        return {std::string(CustomFonts::serifFamily), std::round(size * 1.22),
                weight >= FontWeight::semibold ? FontWeight::bold : FontWeight::regular};
    // A generic family name that the font system resolves to the desktop's monospace face.
    case monospaced: return {"monospace", size, weight};
    case system: break;
    }
    return {platform::Appearance::interfaceFontFamily(), size, weight};
}

// AppTheme

AppTheme AppTheme::from(std::string_view stored) {
    if (stored == "light") return light;
    if (stored == "dark") return dark;
    return system;
}

std::optional<AppTheme> AppTheme::fromRawValue(std::string_view raw) {
    for (const AppTheme theme : allCases) {
        if (theme.rawValue() == raw) return theme;
    }
    return std::nullopt;
}

std::string_view AppTheme::rawValue() const {
    switch (value_) {
    case light: return "light";
    case dark: return "dark";
    case system: break;
    }
    return "system";
}

void AppTheme::apply(std::string_view stored) {
    // GTK windows have no appearance of their own: the style manager's scheme is the whole
    // application's, so there is nothing to clear per window.
    using Scheme = platform::Appearance::ColorScheme;
    // Unknown values map to system, which follows the desktop scheme.
    switch (from(stored)) {
    case light: platform::Appearance::setColorScheme(Scheme::light); return;
    case dark: platform::Appearance::setColorScheme(Scheme::dark); return;
    case system: break;
    }
    platform::Appearance::setColorScheme(Scheme::followSystem);
}

// CustomFonts

void CustomFonts::ensureRegistered() {
    // The lock is held through registration, so a concurrent caller waits until the fonts have
    // been added instead of returning early.
    const std::lock_guard guard(registrationLock);
    if (registrationStarted) return;
    // Set before registering, so a run that fails or finds no files is not repeated.
    registrationStarted = true;
    registerCustomFonts();
}

bool CustomFonts::isRegistered() {
    const std::lock_guard guard(registrationLock);
    return registrationStarted;
}

std::vector<std::filesystem::path> CustomFonts::candidateFolders() {
    std::vector<std::filesystem::path> folders;
    // An empty resource path adds no folders, so no lookups are made relative to the current
    // directory.
    if (const auto resources = platform::Bundle::resourceDirectory(); !resources.empty()) {
        folders.push_back(resources / "Fonts");
        folders.push_back(resources);
    }
    std::error_code error;
    // The error_code overload does not throw; if the current directory cannot be read, these
    // folders are skipped.
    if (const auto current = std::filesystem::current_path(error); !error) {
        folders.push_back(current / "Resources" / "Fonts");
        folders.push_back(current / "Resources");
    }
    return folders;
}

std::vector<std::filesystem::path> CustomFonts::registerFiles(const std::vector<std::filesystem::path>& folders,
                                                              const Registrar& registrar) {
    std::vector<std::filesystem::path> taken;
    // The outer loop runs over file names, so results follow name order; the inner loop gives
    // folder priority.
    for (const std::string_view name : fileNames) {
        for (const auto& folder : folders) {
            const auto file = folder / name;
            std::error_code error;
            // A filesystem error also reads as missing, and the next folder is tried.
            if (!std::filesystem::exists(file, error)) continue;
            // alreadyRegistered also counts as taken and ends the search for this name; only
            // failed moves on to the next folder.
            if (registrar(file) != Outcome::failed) {
                taken.push_back(file);
                break;
            }
        }
    }
    return taken;
}

void CustomFonts::registerCustomFonts() {
    // Missing files and failures stay silent; lookups of the face then fall back as usual.
    bool added = false;
    registerFiles(candidateFolders(), [&added](const std::filesystem::path& file) {
        switch (platform::FontRegistry::addFile(file)) {
        // Only a genuinely new file sets `added`; already-known files do not trigger a refresh.
        case platform::FontRegistry::Result::added: added = true; return Outcome::registered;
        case platform::FontRegistry::Result::alreadyKnown: return Outcome::alreadyRegistered;
        case platform::FontRegistry::Result::failed: break;
        }
        return Outcome::failed;
    });
    // Font maps are refreshed once after all files, and only if something new was added.
    if (added) platform::FontRegistry::refreshFontMaps();
}

}  // namespace quillmere
