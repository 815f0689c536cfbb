// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Typography.h"

#include "platform/Appearance.h"
#include "platform/Bundle.h"
#include "platform/FontRegistry.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace quillmere;
using platform::Appearance;
using platform::FontRegistry;

namespace {

// The table pins down ReadingFont::from: the lowercase raw values and the short aliases "serif"
// and "mono" map to their fonts, while any other spelling, including a capitalised one, "sans" or
// the empty string, falls back to system instead of failing.
TEST(TypographyTest, ReadingFontFromStoredStrings) {
    const std::vector<std::pair<std::string_view, ReadingFont>> cases = {
        {"system", ReadingFont::system},
        {"instrumentSerif", ReadingFont::instrumentSerif},
        {"serif", ReadingFont::instrumentSerif},
        {"monospaced", ReadingFont::monospaced},
        {"mono", ReadingFont::monospaced},
        {"Serif", ReadingFont::system},
        {"Mono", ReadingFont::system},
        {"InstrumentSerif", ReadingFont::system},
        {"", ReadingFont::system},
        {"sans", ReadingFont::system},
    };
    for (const auto& [stored, expected] : cases) {
        // Labels each failing expectation with the stored string, so a broken row inside the loop
        // can be told apart from the others.
        SCOPED_TRACE(std::string(stored));
        EXPECT_EQ(ReadingFont::from(stored), expected);
    }
    // Round trip over every case: each rawValue must be accepted both by the strict fromRawValue
    // and by the lenient from, so no font's stored name may coincide with another font's alias.
    for (const ReadingFont font : ReadingFont::allCases) {
        EXPECT_EQ(ReadingFont::fromRawValue(font.rawValue()), font);
        EXPECT_EQ(ReadingFont::from(font.rawValue()), font);
    }
    // fromRawValue is strict: an alias that from accepts, such as "serif", yields no value, so it
    // is the call to use where an unknown string must be told apart from a real one.
    EXPECT_EQ(ReadingFont::fromRawValue("serif"), std::nullopt);
}

// AppTheme::from recognises only the exact lowercase "light" and "dark"; mixed case, "auto",
// "system" and the empty string all mean system.
TEST(TypographyTest, AppThemeFromStoredStrings) {
    EXPECT_EQ(AppTheme::from("light"), AppTheme::light);
    EXPECT_EQ(AppTheme::from("dark"), AppTheme::dark);
    for (const std::string_view other : {"system", "Dark", "LIGHT", "", "auto"}) {
        EXPECT_EQ(AppTheme::from(other), AppTheme::system) << other;
    }
    // As with ReadingFont, fromRawValue gives no value for a spelling that from would quietly map
    // to system.
    EXPECT_EQ(AppTheme::fromRawValue("Dark"), std::nullopt);
    EXPECT_EQ(AppTheme(AppTheme::dark).rawValue(), "dark");
}

// The serif face is enlarged for display by the amounts listed here: 16 becomes 20, 14 becomes 17,
// 12 becomes 15 and 24 becomes 29, while the family is always "Instrument Serif".
TEST(TypographyTest, SerifDisplayFontIsLargerAndBoldOnlyFromSemibold) {
    const ReadingFont serif = ReadingFont::instrumentSerif;
    for (const auto& [size, expected] :
         std::vector<std::pair<double, double>>{{16, 20}, {14, 17}, {12, 15}, {24, 29}}) {
        const auto font = serif.displayFont(size, FontWeight::regular);
        EXPECT_EQ(font.family, "Instrument Serif");
        EXPECT_EQ(font.size, expected) << size;
    }
    // Every weight below semibold comes back as regular and semibold or heavier as bold, so only
    // two weights are ever produced for the serif face.
    const std::map<FontWeight, FontWeight> weights = {
        {FontWeight::ultraLight, FontWeight::regular}, {FontWeight::thin, FontWeight::regular},
        {FontWeight::light, FontWeight::regular},      {FontWeight::regular, FontWeight::regular},
        {FontWeight::medium, FontWeight::regular},     {FontWeight::semibold, FontWeight::bold},
        {FontWeight::bold, FontWeight::bold},          {FontWeight::heavy, FontWeight::bold},
        {FontWeight::black, FontWeight::bold},
    };
    for (const auto& [requested, given] : weights) {
        // Each requested weight at size 16 must give the enlarged size 20 with the collapsed
        // weight; a failure is labelled with the requested weight as an integer.
        EXPECT_EQ(serif.displayFont(16, requested), (DisplayFont{"Instrument Serif", 20, given}))
            << static_cast<int>(requested);
    }
}

// Monospaced and system fonts pass size and weight through unchanged; only the family is chosen
// per font.
TEST(TypographyTest, SystemAndMonospacedDisplayFontsKeepSizeAndWeight) {
    EXPECT_EQ(ReadingFont(ReadingFont::monospaced).displayFont(13, FontWeight::semibold),
              (DisplayFont{"monospace", 13, FontWeight::semibold}));
    const auto system = ReadingFont(ReadingFont::system).displayFont(16, FontWeight::medium);
    EXPECT_EQ(system, (DisplayFont{Appearance::interfaceFontFamily(), 16, FontWeight::medium}));
    // The non-empty check makes sure the equality above is not met by two empty family names.
    EXPECT_FALSE(system.family.empty());
}

// pangoDescription writes the family, then a weight word that is left out for regular, then the
// size in pixels with a "px" suffix; semibold is written "Semi-Bold", the form Pango parses.
TEST(TypographyTest, DisplayFontAsPangoDescription) {
    EXPECT_EQ((DisplayFont{"Instrument Serif", 20, FontWeight::bold}).pangoDescription(), "Instrument Serif Bold 20px");
    EXPECT_EQ((DisplayFont{"monospace", 13, FontWeight::regular}).pangoDescription(), "monospace 13px");
    EXPECT_EQ((DisplayFont{"Sans", 16, FontWeight::semibold}).pangoDescription(), "Sans Semi-Bold 16px");
}

// Font registration over fake folders: which files are taken from where.
class FontFoldersTest : public ::testing::Test {
protected:
    // root holds the fake folders; tried records every path handed to the fake registrar, in
    // order, so tests can check which files were attempted and not only which were kept.
    quillmere::test::TemporaryDirectory root;
    std::vector<std::filesystem::path> tried;

    // Folder names are relative to root; put creates a one-byte file inside the named folder,
    // making the folder as needed, since the registrar here is faked and never reads the contents.
    std::filesystem::path folder(const std::string& name) const { return root.path() / name; }
    void put(const std::string& name, std::string_view file) const { root.write(name + "/" + std::string(file), "x"); }

    // run turns the names into paths in the given order, which is their priority, and passes
    // registerFiles a fake registrar that records each file and reports registered unless outcomes
    // names another result for that path.
    std::vector<std::filesystem::path> run(const std::vector<std::string>& names,
                                           std::map<std::filesystem::path, CustomFonts::Outcome> outcomes = {}) {
        std::vector<std::filesystem::path> folders;
        for (const auto& name : names) folders.push_back(folder(name));
        return CustomFonts::registerFiles(folders, [&](const std::filesystem::path& file) {
            tried.push_back(file);
            const auto it = outcomes.find(file);
            return it == outcomes.end() ? CustomFonts::Outcome::registered : it->second;
        });
    }
};

// Priority is per file, not per folder: Regular is in b and c and comes from b, Italic exists only
// in a, Bricolage only in c; the expected order follows the file names, not the folder order.
TEST_F(FontFoldersTest, EachFileComesFromTheFirstFolderHoldingIt) {
    put("b", "InstrumentSerif-Regular.ttf");
    put("c", "InstrumentSerif-Regular.ttf");
    put("c", "BricolageGrotesque.ttf");
    put("a", "InstrumentSerif-Italic.ttf");
    const auto taken = run({"a", "b", "c"});
    EXPECT_EQ(taken, (std::vector<std::filesystem::path>{folder("b") / "InstrumentSerif-Regular.ttf",
                                                         folder("a") / "InstrumentSerif-Italic.ttf",
                                                         folder("c") / "BricolageGrotesque.ttf"}));
    // Because tried equals taken, each file was attempted once, in the first folder holding it,
    // and c's copy of Regular was never handed over.
    EXPECT_EQ(tried, taken);  // missing files are never handed to the registrar
}

// A failed registration in a falls through to b's copy, so Regular takes two tries and comes from
// b; alreadyRegistered counts as done, so Italic stays with a and b's Italic is never tried.
TEST_F(FontFoldersTest, FailureTriesTheNextFolderButAlreadyRegisteredIsDone) {
    for (const char* name : {"a", "b"}) {
        put(name, "InstrumentSerif-Regular.ttf");
        put(name, "InstrumentSerif-Italic.ttf");
    }
    const auto taken =
        run({"a", "b"}, {{folder("a") / "InstrumentSerif-Regular.ttf", CustomFonts::Outcome::failed},
                         {folder("a") / "InstrumentSerif-Italic.ttf", CustomFonts::Outcome::alreadyRegistered}});
    EXPECT_EQ(taken, (std::vector<std::filesystem::path>{folder("b") / "InstrumentSerif-Regular.ttf",
                                                         folder("a") / "InstrumentSerif-Italic.ttf"}));
    EXPECT_EQ(tried, (std::vector<std::filesystem::path>{folder("a") / "InstrumentSerif-Regular.ttf",
                                                         folder("b") / "InstrumentSerif-Regular.ttf",
                                                         folder("a") / "InstrumentSerif-Italic.ttf"}));
}

TEST_F(FontFoldersTest, NothingFoundRegistersNothing) {
    // An absent folder is skipped rather than treated as an error, and with no files found nothing
    // reaches the registrar.
    EXPECT_TRUE(run({"a", "missing"}).empty());
    EXPECT_TRUE(tried.empty());
}

TEST(CustomFontsTest, CandidateFoldersEndUnderTheCurrentDirectory) {
    quillmere::test::TemporaryDirectory current;
    const auto previous = std::filesystem::current_path();
    // The current directory is switched to a fresh folder only around the call and restored before
    // any assertion, so a failing check cannot leave later tests running in the temporary folder.
    std::filesystem::current_path(current.path());
    const auto folders = CustomFonts::candidateFolders();
    std::filesystem::current_path(previous);

    // The expected paths are built from the canonical form of the temporary folder, which is what
    // candidateFolders is checked against.
    const auto here = std::filesystem::canonical(current.path());
    ASSERT_GE(folders.size(), 2U);
    // The last two candidates are Resources/Fonts and then Resources under the current directory,
    // the Fonts folder first.
    EXPECT_EQ(folders[folders.size() - 2], here / "Resources" / "Fonts");
    EXPECT_EQ(folders.back(), here / "Resources");
    const auto resources = platform::Bundle::resourceDirectory();
    ASSERT_FALSE(resources.empty()) << "the build stages share/quillmere beside the tests";
    // With a bundle resource directory present, exactly four folders come back: the bundle's Fonts
    // folder and the bundle root first, then the two under the current directory.
    ASSERT_EQ(folders.size(), 4U);
    EXPECT_EQ(folders[0], resources / "Fonts");
    EXPECT_EQ(folders[1], resources);
}

TEST(CustomFontsTest, RegistrationMakesTheSerifFaceResolve) {
    const auto staged = platform::Bundle::resourceDirectory() / "Fonts";
    ASSERT_TRUE(std::filesystem::exists(staged / "InstrumentSerif-Regular.ttf")) << staged;
    // Pango has read its font list before the fonts arrive, as in a running app.
    static_cast<void>(FontRegistry::hasFamily("Instrument Serif"));

    std::vector<std::thread> callers;
    // Five threads, this one included, call ensureRegistered at once; isRegistered afterwards and
    // the alreadyKnown results below check that the concurrent calls leave every file registered.
    for (int index = 0; index < 4; ++index) callers.emplace_back([] { CustomFonts::ensureRegistered(); });
    CustomFonts::ensureRegistered();
    for (auto& caller : callers) caller.join();
    EXPECT_TRUE(CustomFonts::isRegistered());
    // Whichever thread registered, the main loop's next turn refreshes this thread's fonts.
    quillmere::test::spinFor(std::chrono::milliseconds(20));

    // knowsFile confirms the registry holds each staged file, and adding it again must report
    // alreadyKnown rather than a fresh registration.
    for (const std::string_view name : CustomFonts::fileNames) {
        EXPECT_TRUE(FontRegistry::knowsFile(staged / name)) << name;
        EXPECT_EQ(FontRegistry::addFile(staged / name), FontRegistry::Result::alreadyKnown) << name;
    }
    // matchFamily must return the requested name itself, so neither family is being served by a
    // substitute.
    EXPECT_EQ(FontRegistry::matchFamily("Instrument Serif"), "Instrument Serif");
    EXPECT_EQ(FontRegistry::matchFamily("Bricolage Grotesque"), "Bricolage Grotesque");

    // The font Pango actually loads for the serif display font on this (main) thread.
    const auto font = ReadingFont(ReadingFont::instrumentSerif).displayFont(16, FontWeight::bold);
    // Loads the font through Pango's default cairo font map directly, without a widget;
    // displayFont(16, bold) makes the request "Instrument Serif Bold 20px".
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* request = pango_font_description_from_string(font.pangoDescription().c_str());
    PangoFont* loaded = pango_font_map_load_font(map, context, request);
    ASSERT_NE(loaded, nullptr);
    // pango_font_describe reports the face actually chosen, so a fallback to another family shows
    // up here even though loading succeeded.
    PangoFontDescription* described = pango_font_describe(loaded);
    EXPECT_STREQ(pango_font_description_get_family(described), "Instrument Serif");
    EXPECT_TRUE(FontRegistry::hasFamily("Instrument Serif"));
    // Releases what this test took: both descriptions, the loaded font and the context; the
    // default font map is not owned and is left alone.
    pango_font_description_free(described);
    pango_font_description_free(request);
    g_object_unref(loaded);
    g_object_unref(context);
}

// addFile reports failed for a path that does not exist, for a file whose contents are not a font,
// and for a directory.
TEST(CustomFontsTest, MissingOrInvalidFilesAreNotAdded) {
    quillmere::test::TemporaryDirectory folder;
    EXPECT_EQ(FontRegistry::addFile(folder.path() / "none.ttf"), FontRegistry::Result::failed);
    EXPECT_EQ(FontRegistry::addFile(folder.write("bad.ttf", "not a font")), FontRegistry::Result::failed);
    EXPECT_EQ(FontRegistry::addFile(folder.path()), FontRegistry::Result::failed);
}

TEST(AppThemeTest, ApplySetsTheSchemeOfTheWholeApplication) {
    QUILLMERE_REQUIRE_DISPLAY();
    Gtk::Window window;  // made before the theme changes; it follows the application
    window.present();

    // apply reads the same strings as from: only the exact "dark" and "light" force a scheme.
    AppTheme::apply("dark");
    EXPECT_EQ(Appearance::colorScheme(), Appearance::ColorScheme::dark);
    EXPECT_TRUE(Appearance::isDark());

    AppTheme::apply("light");
    EXPECT_EQ(Appearance::colorScheme(), Appearance::ColorScheme::light);
    EXPECT_FALSE(Appearance::isDark());

    for (const std::string_view other : {"Dark", "", "system"}) {
        // Dark is forced before each case, so a followSystem result shows the string reset the
        // scheme rather than leaving the previous one in place.
        AppTheme::apply("dark");
        AppTheme::apply(other);
        EXPECT_EQ(Appearance::colorScheme(), Appearance::ColorScheme::followSystem) << other;
    }
    window.close();
}

TEST(AppThemeTest, SerifLabelRendersInTheRegisteredFace) {
    QUILLMERE_REQUIRE_DISPLAY();
    // The label is on screen before the fonts are registered, as the first window of the app is.
    Gtk::Window window;
    Gtk::Label label("Instrument");
    window.set_child(label);
    window.present();
    // Two frames pass so the label has already been laid out with its default font before the
    // serif attributes arrive.
    quillmere::test::waitForFrames(GTK_WIDGET(window.gobj()), 2);

    const auto font = ReadingFont(ReadingFont::instrumentSerif).displayFont(24, FontWeight::regular);
    Pango::AttrList attributes;
    // The serif font is applied as a Pango attribute built from pangoDescription; displayFont(24,
    // regular) gives "Instrument Serif 29px".
    auto description = Pango::Attribute::create_attr_font_desc(Pango::FontDescription(font.pangoDescription()));
    attributes.insert(description);
    label.set_attributes(attributes);
    quillmere::test::waitForFrames(GTK_WIDGET(window.gobj()), 2);

    // The first run of the label's own layout carries the font Pango picked for the text, so its
    // family shows whether the registered face or a fallback was used.
    PangoLayout* layout = label.get_layout()->gobj();
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    ASSERT_NE(run, nullptr);
    PangoFontDescription* described = pango_font_describe(run->item->analysis.font);
    EXPECT_STREQ(pango_font_description_get_family(described), "Instrument Serif");
    pango_font_description_free(described);
    pango_layout_iter_free(iter);
    window.close();
}

}  // namespace
