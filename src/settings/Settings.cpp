// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quillmere {

// WindowOpeningMode

std::optional<WindowOpeningMode> WindowOpeningMode::fromRawValue(std::string_view raw) {
    // Parsing compares against rawValue() for each case, so only the exact strings it returns
    // match; letter-case variants and the older "tabbed" give nullopt.
    for (const WindowOpeningMode mode : allCases) {
        if (mode.rawValue() == raw) return mode;
    }
    return std::nullopt;
}

// Every value other than tabbed maps to "windows", so a new case would also read as "windows"
// until it is given its own string.
std::string_view WindowOpeningMode::rawValue() const { return value_ == tabbed ? "tabs" : "windows"; }

// PageWidthPreset

std::optional<PageWidthPreset> PageWidthPreset::fromRawValue(double raw) {
    // An exact floating-point comparison: 740 gives standard, but 740.5 gives nullopt; 0 gives
    // full, because full's raw value is 0.
    for (const PageWidthPreset preset : allCases) {
        if (preset.rawValue() == raw) return preset;
    }
    return std::nullopt;
}

double PageWidthPreset::rawValue() const {
    switch (value_) {
    case narrow: return 620;
    case standard: return 740;
    case wide: return 860;
    case full: break;
    }
    // Only full reaches here, so 0 stands for no column limit.
    return 0;
}

std::string PageWidthPreset::label() const {
    if (value_ == full) return "Full width";
    // The width is truncated to an int before printing, so standard gives "740 pt".
    return std::to_string(static_cast<int>(rawValue())) + " pt";
}

std::string_view PageWidthPreset::title() const {
    switch (value_) {
    case narrow: return "Narrow";
    case standard: return "Standard";
    case wide: return "Wide";
    case full: break;
    }
    return "Full";
}

double PageWidthPreset::previewColumnFactor() const {
    switch (value_) {
    case narrow: return 0.44;
    case standard: return 0.68;
    case wide: return 0.86;
    case full: break;
    }
    return 1.0;
}

// PreferencesTab

std::optional<PreferencesTab> PreferencesTab::fromRawValue(std::string_view raw) {
    for (const PreferencesTab tab : allCases) {
        if (tab.rawValue() == raw) return tab;
    }
    return std::nullopt;
}

std::string_view PreferencesTab::rawValue() const {
    switch (value_) {
    case appearance: return "Appearance";
    case shortcuts: return "Shortcuts";
    case about: break;
    }
    return "About";
}

std::string_view PreferencesTab::iconName() const {
    switch (value_) {
    case appearance: return "preferences-desktop-appearance-symbolic";
    case shortcuts: return "input-keyboard-symbolic";
    case about: break;
    }
    return "help-about-symbolic";
}

// Settings

bool Settings::showsRecentDocumentsAsGrid(const platform::UserDefaults& defaults) {
    // An exact comparison, so "Grid", "" or a missing key all read as the list layout.
    return defaults.string(kRecentDocumentsDisplayMode, kRecentDocumentsDisplayModeDefault) == "grid";
}

// Only the seven appearance keys are listed, so writing this object back leaves the recents
// display mode, paths and preview cache untouched.
nlohmann::json Settings::defaults() {
    return {
        {kAppTheme, kAppThemeDefault},
        {kBackgroundStyle, kBackgroundStyleDefault},
        {kWindowOpeningMode, kWindowOpeningModeDefault},
        {kHeadingFont, kHeadingFontDefault},
        {kReadingFont, kReadingFontDefault},
        {kFontSize, kFontSizeDefault},
        {kReadingWidth, kReadingWidthDefault},
    };
}

bool Settings::usesTabs(const platform::UserDefaults& defaults) {
    // Also accepts the older "tabbed", which WindowOpeningMode::fromRawValue rejects; anything
    // else means separate windows.
    const auto mode = defaults.string(kWindowOpeningMode, kWindowOpeningModeDefault);
    return mode == "tabs" || mode == "tabbed";
}

WindowOpeningMode Settings::windowOpeningMode(const platform::UserDefaults& defaults) {
    return usesTabs(defaults) ? WindowOpeningMode::tabbed : WindowOpeningMode::separateWindows;
}

bool Settings::isSolidBackdrop(const platform::UserDefaults& defaults) {
    const auto style = defaults.string(kBackgroundStyle, kBackgroundStyleDefault);
    // "plainWhite" is an older spelling that also reads as solid.
    return style == kSolidBackdrop || style == "plainWhite";
}

ReadingFont Settings::headingFont(const platform::UserDefaults& defaults) {
    return ReadingFont::from(defaults.string(kHeadingFont, kHeadingFontDefault));
}

ReadingFont Settings::bodyFont(const platform::UserDefaults& defaults) {
    const auto font = ReadingFont::from(defaults.string(kReadingFont, kReadingFontDefault));
    // A stored "instrumentSerif" or "serif" both reach here as instrumentSerif, and body text then
    // uses the system face.
    if (font == ReadingFont::instrumentSerif) return ReadingFont::system;
    return font;
}

double Settings::fontSize(const platform::UserDefaults& defaults) {
    // For example, a stored 100 reads as 72 and a stored 4 reads as 8.
    return std::clamp(defaults.number(kFontSize, kFontSizeDefault), kSmallestUsableFontSize, kLargestUsableFontSize);
}

double Settings::readingWidth(const platform::UserDefaults& defaults) {
    const double width = defaults.number(kReadingWidth, kReadingWidthDefault);
    // Returned before clamping, because the clamp would turn 0 into 320 and lose its no-limit
    // meaning; a stored -5 stays -5.
    if (width <= 0) return width;
    return std::clamp(width, kNarrowestUsableWidth, kWidestUsableWidth);
}

AppTheme Settings::activeTheme(const platform::UserDefaults& defaults) {
    return AppTheme::from(defaults.string(kAppTheme, kAppThemeDefault));
}

void Settings::applyThemeAndFollow(platform::UserDefaults& defaults) {
    // A connection ends with the defaults it was made on.
    static std::map<const platform::UserDefaults*, sigc::connection> followed;
    // The stored value is read again on every call, so the handler always applies the latest
    // theme.
    const auto apply = [&defaults] { AppTheme::apply(defaults.string(kAppTheme, kAppThemeDefault)); };
    apply();
    // On the first call, operator[] inserts a disconnected connection, which the check below then
    // fills.
    auto& connection = followed[&defaults];
    // A repeated call still re-applies the theme above, but it adds no second handler.
    if (connection.connected()) return;
    connection = defaults.signalChanged().connect([apply](const std::string& key) {
        if (key == kAppTheme) apply();
    });
}

std::optional<PageWidthPreset> Settings::selectedWidthPreset(double width) {
    // Checked first, so 0 or negative widths always select the full card.
    if (width <= 0) return PageWidthPreset::full;
    for (const PageWidthPreset preset : PageWidthPreset::allCases) {
        // Full is skipped because its raw value of 0 would otherwise claim small positive widths
        // such as 15. For example, 750 selects standard (10 away), while 680 and 800 are 60 from
        // their nearest presets and select none.
        if (preset != PageWidthPreset::full && std::abs(width - preset.rawValue()) < 20) return preset;
    }
    return std::nullopt;
}

}  // namespace quillmere
