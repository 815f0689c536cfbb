// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/Typography.h"
#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// How documents open: each in a window of its own, or as tabs of a window group.
class WindowOpeningMode final {
public:
    enum Value : std::uint8_t { separateWindows, tabbed };

    constexpr WindowOpeningMode(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }          // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 2> allCases{separateWindows, tabbed};

    // "windows" or "tabs" exactly; the older "tabbed" makes no mode here.
    [[nodiscard]] static std::optional<WindowOpeningMode> fromRawValue(std::string_view raw);
    [[nodiscard]] std::string_view rawValue() const;
    [[nodiscard]] std::string_view id() const { return rawValue(); }

private:
    Value value_;
};

// The column widths offered by the settings window, in the order of its cards.
class PageWidthPreset final {
public:
    enum Value : std::uint8_t { narrow, standard, wide, full };

    constexpr PageWidthPreset(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }        // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 4> allCases{narrow, standard, wide, full};

    // Exactly 620, 740, 860 or 0.
    [[nodiscard]] static std::optional<PageWidthPreset> fromRawValue(double raw);
    // Width in pixels; 0 means no column limit.
    [[nodiscard]] double rawValue() const;
    [[nodiscard]] double id() const { return rawValue(); }
    // "620 pt" … "860 pt", "Full width".
    [[nodiscard]] std::string label() const;
    // "Narrow", "Standard", "Wide", "Full".
    [[nodiscard]] std::string_view title() const;
    // Share of the card's preview taken by the column.
    [[nodiscard]] double previewColumnFactor() const;

private:
    Value value_;
};

// The tabs of the settings window, in order.
class PreferencesTab final {
public:
    enum Value : std::uint8_t { appearance, shortcuts, about };

    constexpr PreferencesTab(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }       // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 3> allCases{appearance, shortcuts, about};

    [[nodiscard]] static std::optional<PreferencesTab> fromRawValue(std::string_view raw);
    // Also the tab's title: "Appearance", "Shortcuts", "About".
    [[nodiscard]] std::string_view rawValue() const;
    [[nodiscard]] std::string_view id() const { return rawValue(); }
    [[nodiscard]] std::string_view title() const { return rawValue(); }
    // A symbolic icon of the desktop's icon theme.
    [[nodiscard]] std::string_view iconName() const;

private:
    Value value_;
};

// The user's settings in the user defaults. Only the settings window writes them; everything
// else reads them where they take effect. Stored strings compare exactly (letter case counts);
// any other value reads as the default. A number that is not finite reads as the default; sizes
// and widths are read clamped to the range every view can use (the stored value stays as it is).
//
//  key                  type    default        written by the settings window   also read as
//  "appTheme"           string  "system"       "system", "light", "dark"
//  "backgroundStyle"    string  "translucent"  "translucent", "solid"           "plainWhite" → solid
//  "windowOpeningMode"  string  "windows"      "windows", "tabs"                "tabbed" → tabs
//  "headingFont"        string  "system"       "system", "instrumentSerif",     "serif", "mono"
//                                              "monospaced"
//  "readingFont"        string  "system"       "system", "monospaced"           "mono"; serif → system
//  "fontSize"           number  16             12 … 24 in steps of 1            used within 8 … 72
//  "readingWidth"       number  740            620, 740, 860, 0 (no limit)      ≤ 0 → no limit;
//                                                                               used within 320 … 4000
//
// State kept beside them, which "Reset to Defaults" leaves alone:
//  "recentDocumentsDisplayMode"  string      "list"  "list", "grid" (the recents section's switch);
//                                                    anything but "grid" reads as list
//  "QuillmereRecentFilePaths"    [string]    none    absolute paths, most recent first, at most 20
//  "QuillmereRecentPreviewCache" {path: {"snippet": string, "modified": seconds since 1970}}
struct Settings final {
    Settings() = delete;

    static constexpr std::string_view kAppTheme = "appTheme";
    static constexpr std::string_view kBackgroundStyle = "backgroundStyle";
    static constexpr std::string_view kWindowOpeningMode = "windowOpeningMode";
    static constexpr std::string_view kHeadingFont = "headingFont";
    static constexpr std::string_view kReadingFont = "readingFont";
    static constexpr std::string_view kFontSize = "fontSize";
    static constexpr std::string_view kReadingWidth = "readingWidth";

    static constexpr std::string_view kRecentDocumentsDisplayMode = "recentDocumentsDisplayMode";
    static constexpr std::string_view kRecentFilePaths = "QuillmereRecentFilePaths";
    static constexpr std::string_view kRecentPreviewCache = "QuillmereRecentPreviewCache";

    static constexpr std::string_view kAppThemeDefault = "system";
    static constexpr std::string_view kBackgroundStyleDefault = "translucent";
    static constexpr std::string_view kWindowOpeningModeDefault = "windows";
    static constexpr std::string_view kHeadingFontDefault = "system";
    static constexpr std::string_view kReadingFontDefault = "system";
    static constexpr double kFontSizeDefault = 16;
    static constexpr double kReadingWidthDefault = 740;
    static constexpr std::string_view kRecentDocumentsDisplayModeDefault = "list";

    // Values of "backgroundStyle" written by the settings window.
    static constexpr std::string_view kTranslucentBackdrop = "translucent";
    static constexpr std::string_view kSolidBackdrop = "solid";

    // Range and step of "fontSize" in the settings window.
    static constexpr double kFontSizeMinimum = 12;
    static constexpr double kFontSizeMaximum = 24;
    static constexpr double kFontSizeStep = 1;

    // The sizes and widths the views use, whatever is stored.
    static constexpr double kSmallestUsableFontSize = 8;
    static constexpr double kLargestUsableFontSize = 72;
    static constexpr double kNarrowestUsableWidth = 320;
    static constexpr double kWidestUsableWidth = 4000;

    // The seven keys with their defaults, as "Reset to Defaults" writes them.
    [[nodiscard]] static nlohmann::json defaults();

    [[nodiscard]] static bool usesTabs(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    [[nodiscard]] static WindowOpeningMode windowOpeningMode(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    [[nodiscard]] static bool isSolidBackdrop(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    [[nodiscard]] static ReadingFont headingFont(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // Body text is never set in the serif face: a stored serif value reads as the system face.
    [[nodiscard]] static ReadingFont bodyFont(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // In pixels, within the usable range.
    [[nodiscard]] static double fontSize(const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // In pixels, within the usable range; 0 or less (as stored) means no column limit.
    [[nodiscard]] static double readingWidth(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // The recents section shows cards only for the exact value "grid".
    [[nodiscard]] static bool showsRecentDocumentsAsGrid(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    [[nodiscard]] static AppTheme activeTheme(
        const platform::UserDefaults& defaults = platform::UserDefaults::standard());
    // Applies the stored theme now and again whenever "appTheme" changes, whoever changed it
    // (the settings window, or the file edited while the app runs). Follows each defaults once.
    static void applyThemeAndFollow(platform::UserDefaults& defaults = platform::UserDefaults::standard());

    // The card a stored width selects: full for 0 or less, else the preset less than 20 away.
    [[nodiscard]] static std::optional<PageWidthPreset> selectedWidthPreset(double width);
};

}  // namespace quillmere
