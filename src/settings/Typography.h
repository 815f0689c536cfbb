// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Font weights from the lightest to the heaviest, on the 100–900 scale Pango and CSS use.
enum class FontWeight : std::uint16_t {
    ultraLight = 100,
    thin = 200,
    light = 300,
    regular = 400,
    medium = 500,
    semibold = 600,
    bold = 700,
    heavy = 800,
    black = 900,
};

// A concrete font for a label: family, absolute size in pixels and weight.
struct DisplayFont final {
    std::string family;
    double size = 0;
    FontWeight weight = FontWeight::regular;

    // A Pango font description string, e.g. "Instrument Serif Bold 20px".
    [[nodiscard]] std::string pangoDescription() const;

    friend bool operator==(const DisplayFont&, const DisplayFont&) = default;
};

// Typeface for headings and body text, as stored in "headingFont" and "readingFont".
// Cases compare and switch like a plain enum: `font == ReadingFont::monospaced`.
class ReadingFont final {
public:
    enum Value : std::uint8_t { system, instrumentSerif, monospaced };

    constexpr ReadingFont(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }    // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 3> allCases{system, instrumentSerif, monospaced};

    // The older "serif" and "mono" read as the serif and monospaced faces; anything else,
    // "" and letter-case variants included, reads as the system face.
    [[nodiscard]] static ReadingFont from(std::string_view stored);
    [[nodiscard]] static std::optional<ReadingFont> fromRawValue(std::string_view raw);
    [[nodiscard]] std::string_view rawValue() const;
    [[nodiscard]] std::string_view id() const { return rawValue(); }

    // The font for this face at `size` pixels. Registers the application fonts first.
    [[nodiscard]] DisplayFont displayFont(double size, FontWeight weight = FontWeight::regular) const;

private:
    Value value_;
};

// Light, dark or the desktop's choice, as stored in "appTheme".
class AppTheme final {
public:
    enum Value : std::uint8_t { system, light, dark };

    constexpr AppTheme(Value value) : value_(value) {}   // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }  // NOLINT(google-explicit-constructor)

    static constexpr std::array<Value, 3> allCases{system, light, dark};

    // "light" and "dark" exactly; anything else is the system theme.
    [[nodiscard]] static AppTheme from(std::string_view stored);
    [[nodiscard]] static std::optional<AppTheme> fromRawValue(std::string_view raw);
    [[nodiscard]] std::string_view rawValue() const;
    [[nodiscard]] std::string_view id() const { return rawValue(); }

    // Sets the whole application's colour scheme from a stored "appTheme" value.
    static void apply(std::string_view stored);

private:
    Value value_;
};

// The application's font files (the three reading faces and the maker credit's display face),
// registered with fontconfig once per process.
class CustomFonts final {
public:
    CustomFonts() = delete;

    static constexpr std::array<std::string_view, 4> fileNames{
        "InstrumentSerif-Regular.ttf", "InstrumentSerif-Italic.ttf", "BricolageGrotesque.ttf", "Unbounded-Medium.ttf"};
    // The family by which the serif face is requested once registered.
    static constexpr std::string_view serifFamily = "Instrument Serif";
    // The display face of the About tab's maker credit.
    static constexpr std::string_view creditFamily = "Unbounded";

    // Registers the files on the first call; later calls cost a lock and a flag test.
    // A registration that found nothing is not tried again.
    static void ensureRegistered();
    [[nodiscard]] static bool isRegistered();

    // Where the files are looked for, in order: the resource folder's "Fonts", the resource
    // folder, then "Resources/Fonts" and "Resources" under the current directory.
    [[nodiscard]] static std::vector<std::filesystem::path> candidateFolders();

    enum class Outcome { registered, alreadyRegistered, failed };
    using Registrar = std::function<Outcome(const std::filesystem::path& file)>;
    // For each file name, the first folder holding it whose registration succeeds (or finds the
    // file already known) wins; returns the files taken, in name order.
    static std::vector<std::filesystem::path> registerFiles(const std::vector<std::filesystem::path>& folders,
                                                            const Registrar& registrar);

private:
    static void registerCustomFonts();
};

}  // namespace quillmere
