// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"

#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quillmere;
using nlohmann::json;
using platform::UserDefaults;

namespace {

// Stored NaN and infinity check that readers fall back to the default instead of clamping a
// non-finite number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One stored value for one key (null: the key is absent), and what a reader makes of it.
struct ReaderCase {
    std::string key;
    json stored;
    std::function<bool(const UserDefaults&)> holds;
    std::string description;
};

// Checks that both readers of the key agree, the Boolean one and the one that returns the mode.
std::function<bool(const UserDefaults&)> usesTabs(bool expected) {
    return [=](const UserDefaults& d) {
        return Settings::usesTabs(d) == expected &&
               Settings::windowOpeningMode(d) ==
                   (expected ? WindowOpeningMode::tabbed : WindowOpeningMode::separateWindows);
    };
}
std::function<bool(const UserDefaults&)> solid(bool expected) {
    return [=](const UserDefaults& d) { return Settings::isSolidBackdrop(d) == expected; };
}
std::function<bool(const UserDefaults&)> heading(ReadingFont expected) {
    return [=](const UserDefaults& d) { return Settings::headingFont(d) == expected; };
}
std::function<bool(const UserDefaults&)> body(ReadingFont expected) {
    return [=](const UserDefaults& d) { return Settings::bodyFont(d) == expected; };
}
std::function<bool(const UserDefaults&)> theme(AppTheme expected) {
    return [=](const UserDefaults& d) { return Settings::activeTheme(d) == expected; };
}
// Exact comparison is intended: a clamp yields the bound itself, such as 8 or 72.
std::function<bool(const UserDefaults&)> fontSize(double expected) {
    return [=](const UserDefaults& d) { return Settings::fontSize(d) == expected; };
}
std::function<bool(const UserDefaults&)> width(double expected) {
    return [=](const UserDefaults& d) { return Settings::readingWidth(d) == expected; };
}

// Enumerated values match exactly and are case-sensitive, a few older values are still accepted,
// and anything else, a wrong type included, gives the default. fontSize clamps to 8 through 72,
// while readingWidth lets 0 and negatives through as stored and clamps the rest to 320 through
// 4000, so 123 reads as 320 and 9000 as 4000.
TEST(SettingsTest, EveryReaderInterpretsStoredValues) {
    const std::vector<ReaderCase> cases = {
        {"windowOpeningMode", nullptr, usesTabs(false), "absent → windows"},
        {"windowOpeningMode", "windows", usesTabs(false), ""},
        {"windowOpeningMode", "tabs", usesTabs(true), ""},
        {"windowOpeningMode", "tabbed", usesTabs(true), "older value"},
        {"windowOpeningMode", "Tabs", usesTabs(false), "letter case counts"},
        {"windowOpeningMode", "", usesTabs(false), ""},
        {"windowOpeningMode", true, usesTabs(false), "not a string"},

        {"backgroundStyle", nullptr, solid(false), "absent → translucent"},
        {"backgroundStyle", "translucent", solid(false), ""},
        {"backgroundStyle", "solid", solid(true), ""},
        {"backgroundStyle", "plainWhite", solid(true), "older value"},
        {"backgroundStyle", "Solid", solid(false), "letter case counts"},
        {"backgroundStyle", "", solid(false), ""},

        {"headingFont", nullptr, heading(ReadingFont::system), "absent"},
        {"headingFont", "instrumentSerif", heading(ReadingFont::instrumentSerif), ""},
        {"headingFont", "serif", heading(ReadingFont::instrumentSerif), "older value"},
        {"headingFont", "monospaced", heading(ReadingFont::monospaced), ""},
        {"headingFont", "mono", heading(ReadingFont::monospaced), "older value"},
        {"headingFont", "Serif", heading(ReadingFont::system), ""},
        {"headingFont", "Mono", heading(ReadingFont::system), ""},
        {"headingFont", "", heading(ReadingFont::system), ""},

        {"readingFont", nullptr, body(ReadingFont::system), "absent"},
        {"readingFont", "instrumentSerif", body(ReadingFont::system), "body text is never serif"},
        {"readingFont", "serif", body(ReadingFont::system), "body text is never serif"},
        {"readingFont", "monospaced", body(ReadingFont::monospaced), ""},
        {"readingFont", "mono", body(ReadingFont::monospaced), "older value"},
        {"readingFont", "Monospaced", body(ReadingFont::system), ""},

        {"appTheme", nullptr, theme(AppTheme::system), "absent"},
        {"appTheme", "light", theme(AppTheme::light), ""},
        {"appTheme", "dark", theme(AppTheme::dark), ""},
        {"appTheme", "Dark", theme(AppTheme::system), "letter case counts"},
        {"appTheme", "", theme(AppTheme::system), ""},

        {"fontSize", nullptr, fontSize(16), "absent"},
        {"fontSize", 30, fontSize(30), "used as stored"},
        {"fontSize", 1000, fontSize(72), "clamped for use"},
        {"fontSize", 72.5, fontSize(72), "clamped for use"},
        {"fontSize", 3, fontSize(8), "clamped for use"},
        {"fontSize", -16, fontSize(8), "clamped for use"},
        {"fontSize", 1e300, fontSize(72), "clamped for use"},
        {"fontSize", 12.5, fontSize(12.5), ""},
        {"fontSize", "20", fontSize(16), "not a number"},
        {"fontSize", kNaN, fontSize(16), "not finite"},
        {"fontSize", kInfinity, fontSize(16), "not finite"},

        {"readingWidth", nullptr, width(740), "absent"},
        {"readingWidth", 0, width(0), ""},
        {"readingWidth", -5, width(-5), "used as stored"},
        {"readingWidth", 860, width(860), ""},
        {"readingWidth", 123, width(320), "clamped for use"},
        {"readingWidth", 0.5, width(320), "clamped for use"},
        {"readingWidth", 9000, width(4000), "clamped for use"},
        {"readingWidth", kInfinity, width(740), "not finite"},
        {"readingWidth", kNaN, width(740), "not finite"},
        {"readingWidth", -kInfinity, width(740), "not finite"},
    };
    // A fresh folder and defaults file for each case, so no key set by one case is seen by the
    // next.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.key + " = " + entry.stored.dump() + " " + entry.description);
        quillmere::test::TemporaryDirectory folder;
        UserDefaults defaults(folder.path() / "defaults.json");
        // A null stored value means the key is left absent, not set to JSON null.
        if (!entry.stored.is_null()) defaults.set(entry.key, entry.stored);
        EXPECT_TRUE(entry.holds(defaults));
        // Reading never rewrites what is stored.
        if (entry.stored.is_number() && std::isfinite(entry.stored.get<double>())) {
            EXPECT_EQ(defaults.value(entry.key), entry.stored);
        }
    }
}

// Writing the defaults table back key by key must give the same results as an absent key, and its
// width of 740 selects the standard preset.
TEST(SettingsTest, DefaultsTableHoldsTheSevenKeysAndReadsBackAsDefaults) {
    const auto table = Settings::defaults();
    EXPECT_EQ(table, json({{"appTheme", "system"},
                           {"backgroundStyle", "translucent"},
                           {"windowOpeningMode", "windows"},
                           {"headingFont", "system"},
                           {"readingFont", "system"},
                           {"fontSize", 16},
                           {"readingWidth", 740}}));

    quillmere::test::TemporaryDirectory folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    for (const auto& [key, value] : table.items()) defaults.set(key, value);
    EXPECT_FALSE(Settings::usesTabs(defaults));
    EXPECT_FALSE(Settings::isSolidBackdrop(defaults));
    EXPECT_EQ(Settings::headingFont(defaults), ReadingFont::system);
    EXPECT_EQ(Settings::bodyFont(defaults), ReadingFont::system);
    EXPECT_EQ(Settings::activeTheme(defaults), AppTheme::system);
    EXPECT_EQ(Settings::fontSize(defaults), 16);
    EXPECT_EQ(Settings::readingWidth(defaults), 740);
    EXPECT_EQ(Settings::selectedWidthPreset(Settings::readingWidth(defaults)), PageWidthPreset::standard);
}

// A preset is selected when the width is strictly less than 20 from its value, and any width of 0
// or below selects full: 721 is 19 from 740 and gives standard, 879 is 19 from 860 and gives wide,
// 640 is 20 from 620 and gives none, and NaN gives none.
TEST(SettingsTest, StoredWidthSelectsAtMostOnePreset) {
    const std::vector<std::pair<double, std::optional<PageWidthPreset>>> cases = {
        {750, PageWidthPreset::standard},
        {640, std::nullopt},
        {700, std::nullopt},
        {0, PageWidthPreset::full},
        {-5, PageWidthPreset::full},
        {605, PageWidthPreset::narrow},
        {620, PageWidthPreset::narrow},
        {639.9, PageWidthPreset::narrow},
        {720, std::nullopt},  // exactly 20 away: strictly less is required
        {760, std::nullopt},
        {721, PageWidthPreset::standard},
        {879, PageWidthPreset::wide},
        {1200, std::nullopt},
        {kNaN, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(Settings::selectedWidthPreset(stored), expected);
    }
}

// The presets must come in this order, and each value, label, title and preview factor is checked
// at its index, along with a round trip through fromRawValue.
TEST(SettingsTest, PageWidthPresetsInCardOrder) {
    ASSERT_EQ(PageWidthPreset::allCases.size(), 4U);
    const std::vector<std::tuple<double, std::string, std::string_view, double>> expected = {
        {620, "620 pt", "Narrow", 0.44},
        {740, "740 pt", "Standard", 0.68},
        {860, "860 pt", "Wide", 0.86},
        {0, "Full width", "Full", 1.0},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const PageWidthPreset preset = PageWidthPreset::allCases[index];
        const auto& [raw, label, title, factor] = expected[index];
        EXPECT_EQ(preset.rawValue(), raw);
        EXPECT_EQ(preset.label(), label);
        EXPECT_EQ(preset.title(), title);
        EXPECT_EQ(preset.previewColumnFactor(), factor);
        EXPECT_EQ(PageWidthPreset::fromRawValue(raw), preset);
    }
    // fromRawValue matches exactly, with no tolerance: 741 and 739.999 give nothing, unlike the
    // 20-point window used for selection.
    EXPECT_EQ(PageWidthPreset::fromRawValue(740), PageWidthPreset::standard);
    EXPECT_EQ(PageWidthPreset::fromRawValue(741), std::nullopt);
    EXPECT_EQ(PageWidthPreset::fromRawValue(739.999), std::nullopt);
}

// fromRawValue accepts only the current raw values; the older "tabbed" is refused here although
// the settings reader still maps it to tabs.
TEST(SettingsTest, EnumsAreMadeFromRawValuesByExactMatchOnly) {
    EXPECT_EQ(WindowOpeningMode::fromRawValue("windows"), WindowOpeningMode::separateWindows);
    EXPECT_EQ(WindowOpeningMode::fromRawValue("tabs"), WindowOpeningMode::tabbed);
    EXPECT_EQ(WindowOpeningMode::fromRawValue("tabbed"), std::nullopt);
    EXPECT_EQ(WindowOpeningMode::fromRawValue("Tabs"), std::nullopt);
    EXPECT_EQ(WindowOpeningMode(WindowOpeningMode::tabbed).rawValue(), "tabs");
    EXPECT_EQ(WindowOpeningMode(WindowOpeningMode::separateWindows).rawValue(), "windows");

    // A tab's raw value is its title, which is why the lower-case "appearance" is refused.
    const std::vector<std::string_view> titles = {"Appearance", "Shortcuts", "About"};
    ASSERT_EQ(PreferencesTab::allCases.size(), titles.size());
    for (std::size_t index = 0; index < titles.size(); ++index) {
        const PreferencesTab tab = PreferencesTab::allCases[index];
        EXPECT_EQ(tab.title(), titles[index]);
        EXPECT_EQ(PreferencesTab::fromRawValue(titles[index]), tab);
    }
    EXPECT_EQ(PreferencesTab::fromRawValue("appearance"), std::nullopt);
}

// Needs a display, because the icon theme comes from the default display.
TEST(SettingsTest, PreferencesTabIconsExistInTheIconTheme) {
    QUILLMERE_REQUIRE_DISPLAY();
    const auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    for (const PreferencesTab tab : PreferencesTab::allCases) {
        EXPECT_TRUE(theme->has_icon(std::string(PreferencesTab(tab).iconName()))) << PreferencesTab(tab).iconName();
    }
}

}  // namespace

namespace {

// Called twice on purpose; the later steps show the theme still follows the file after a repeated
// call.
TEST(SettingsThemeTest, AThemeChangedInTheFileWhileTheAppRunsApplies) {
    QUILLMERE_REQUIRE_DISPLAY();
    using Scheme = quillmere::platform::Appearance::ColorScheme;
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.path() / "defaults.json";
    UserDefaults defaults(file);
    defaults.set("appTheme", "light");
    Settings::applyThemeAndFollow(defaults);
    Settings::applyThemeAndFollow(defaults);
    EXPECT_EQ(quillmere::platform::Appearance::colorScheme(), Scheme::light);

    // By hand, as an editor saves: a new file renamed over the old one.
    const auto byHand = [&](const std::string& text) {
        const auto temporary = folder.write("defaults.json.edit", text);
        std::filesystem::rename(temporary, file);
    };
    // A value that is not an exact match ("Dark") or a missing key sets the scheme back to
    // following the system.
    const std::pair<const char*, Scheme> steps[] = {
        {R"({"appTheme": "dark"})", Scheme::dark},
        {R"({"appTheme": "Dark"})", Scheme::followSystem},
        {R"({"appTheme": "light"})", Scheme::light},
        {R"({})", Scheme::followSystem},
    };
    for (const auto& [text, scheme] : steps) {
        byHand(text);
        // Each step waits up to five seconds for the file change to be noticed and applied.
        EXPECT_TRUE(quillmere::test::spinUntil([&] { return quillmere::platform::Appearance::colorScheme() == scheme; },
                                               std::chrono::seconds(5)))
            << text;
    }
    // A write here applies too, as the settings window's does.
    defaults.set("appTheme", "dark");
    // A write through the defaults object is checked at once, with no spinning, so it applies
    // before set returns.
    EXPECT_EQ(quillmere::platform::Appearance::colorScheme(), Scheme::dark);
    // Resets the process-wide color scheme so later tests do not start in dark.
    quillmere::platform::Appearance::setColorScheme(Scheme::followSystem);
}

}  // namespace
