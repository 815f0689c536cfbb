// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

using nlohmann::json;
using quillmere::platform::UserDefaults;
using quillmere::test::readFile;
using quillmere::test::TemporaryDirectory;

namespace {

// Each test gets its own temporary folder. The file's parent folder does not exist yet, so the
// first write must create it.
class UserDefaultsTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "quillmere" / "defaults.json";
};

// Every read of a missing file falls back to something: null from value, nullopt or the given
// fallback from typed reads, false, an empty list or an empty object. Reading never creates the
// file.
TEST_F(UserDefaultsTest, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.contains("fontSize"));
    EXPECT_EQ(defaults.value("fontSize"), json());
    EXPECT_EQ(defaults.string("appTheme"), std::nullopt);
    EXPECT_EQ(defaults.string("appTheme", "system"), "system");
    EXPECT_EQ(defaults.number("fontSize", 16), 16);
    EXPECT_FALSE(defaults.boolean("hasSeenFirstLaunchWelcome"));
    EXPECT_TRUE(defaults.stringList("QuillmereRecentFilePaths").empty());
    EXPECT_EQ(defaults.dictionary("QuillmereRecentPreviewCache"), json::object());
    EXPECT_FALSE(std::filesystem::exists(file));

    // set writes the file at once, creating its folder.
    defaults.set("fontSize", 18);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A second instance opened on the same file must read back each kind of value: a string, a
// fraction, zero, true, a list with a non-ASCII path and a nested object.
TEST_F(UserDefaultsTest, ValuesOfEveryKindReadBackAfterReopening) {
    {
        UserDefaults defaults(file);
        defaults.set("appTheme", "dark");
        defaults.set("fontSize", 18.5);
        defaults.set("readingWidth", 0);
        defaults.set("hasSeenFirstLaunchWelcome", true);
        defaults.set("QuillmereRecentFilePaths", json::array({"/a/b.md", "/c ü.md"}));
        defaults.set("QuillmereRecentPreviewCache", {{"/a/b.md", {{"snippet", "Hi"}, {"modified", 1.5e9}}}});
    }
    // The first instance was destroyed when its block ended, so this instance reads only what is
    // on disk.
    const UserDefaults reopened(file);
    EXPECT_EQ(reopened.string("appTheme"), "dark");
    EXPECT_EQ(reopened.number("fontSize"), 18.5);
    EXPECT_EQ(reopened.number("readingWidth"), 0);
    EXPECT_TRUE(reopened.boolean("hasSeenFirstLaunchWelcome"));
    EXPECT_EQ(reopened.stringList("QuillmereRecentFilePaths"), (std::vector<std::string>{"/a/b.md", "/c ü.md"}));
    EXPECT_EQ(reopened.dictionary("QuillmereRecentPreviewCache")["/a/b.md"]["snippet"], "Hi");
}

TEST_F(UserDefaultsTest, RegisteredDefaultsLoseToStoredValuesAndAreNotPersisted) {
    {
        UserDefaults defaults(file);
        // Registered values answer reads, but contains reports only keys that are stored.
        defaults.registerDefaults({{"showsWordCount", false}, {"fontSize", 16}, {"appTheme", "system"}});
        defaults.registerDefaults({{"fontSize", 17}});  // a later registration replaces the earlier one
        EXPECT_FALSE(defaults.contains("fontSize"));
        // Nothing is stored, so the read falls back to the later registration, 17.
        EXPECT_EQ(defaults.number("fontSize"), 17);

        defaults.set("fontSize", 20);
        EXPECT_TRUE(defaults.contains("fontSize"));
        EXPECT_EQ(defaults.number("fontSize"), 20);

        // Removing the stored 20 makes the registered 17 visible again.
        defaults.remove("fontSize");
        EXPECT_EQ(defaults.number("fontSize"), 17);
        EXPECT_EQ(defaults.string("appTheme"), "system");
        EXPECT_FALSE(defaults.contains("showsWordCount"));
        defaults.set("readingWidth", 740);
    }
    // Only the stored key reaches disk; registered values are never written.
    const auto written = json::parse(readFile(file));
    EXPECT_EQ(written, json({{"readingWidth", 740}}));
}

TEST_F(UserDefaultsTest, TypedReadsAreTolerant) {
    UserDefaults defaults(file);
    defaults.registerDefaults({{"appTheme", "system"}, {"fontSize", 16}});
    defaults.set("appTheme", 3);     // wrong type: reads as absent, not as the registered value
    defaults.set("fontSize", "20");  // strings are not numbers
    defaults.set("flagNumber", 2);
    defaults.set("flagZero", 0);
    defaults.set("flagString", "true");
    defaults.set("mixedList", json::array({"/a.md", 4, nullptr, "/b.md", json::array()}));
    defaults.set("notList", "/a.md");
    defaults.set("notDictionary", json::array({1}));

    EXPECT_EQ(defaults.string("appTheme"), std::nullopt);
    EXPECT_EQ(defaults.string("appTheme", "system"), "system");
    EXPECT_EQ(defaults.number("fontSize"), std::nullopt);
    EXPECT_EQ(defaults.number("fontSize", 16), 16);
    // The same key that failed as a string reads as the number 3.
    EXPECT_EQ(defaults.number("appTheme"), 3);  // integers are numbers
    // boolean is true for a nonzero number and false for zero and for the string "true".
    EXPECT_TRUE(defaults.boolean("flagNumber"));
    EXPECT_FALSE(defaults.boolean("flagZero"));
    EXPECT_FALSE(defaults.boolean("flagString"));
    // stringList keeps only the string elements, in order, so five elements yield two.
    EXPECT_EQ(defaults.stringList("mixedList"), (std::vector<std::string>{"/a.md", "/b.md"}));
    EXPECT_TRUE(defaults.stringList("notList").empty());
    EXPECT_EQ(defaults.dictionary("notDictionary"), json::object());
    // value returns the stored array untouched, with all five elements.
    EXPECT_EQ(defaults.value("mixedList").size(), 5U);
}

TEST_F(UserDefaultsTest, NumbersThatAreNotFiniteReadAsAbsent) {
    {
        UserDefaults defaults(file);
        defaults.set("fontSize", std::numeric_limits<double>::infinity());
        defaults.set("readingWidth", std::numeric_limits<double>::quiet_NaN());
        defaults.set("ok", 12);
        // A non-finite number still counts as stored, but number reads it as absent and boolean as
        // false.
        EXPECT_TRUE(defaults.contains("fontSize"));
        EXPECT_EQ(defaults.number("fontSize"), std::nullopt);
        EXPECT_EQ(defaults.number("readingWidth", 740), 740);
        EXPECT_FALSE(defaults.boolean("fontSize"));
        EXPECT_EQ(defaults.number("ok"), 12);
    }
    // JSON has no such numbers: the file stays valid and they come back as null.
    const UserDefaults reopened(file);
    // The value came back as null, so the read falls back to 16.
    EXPECT_EQ(reopened.number("fontSize", 16), 16);
    EXPECT_EQ(reopened.number("ok"), 12);
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
    // 1e400 overflows a double, which the parser takes as a broken file.
    for (const std::string_view contents :
         {"{\"appTheme\": \"dark\", \"fontSize\": NaN}", "{\"appTheme\": \"dark\"", "[1, 2]", "\"dark\"", "\xff\xfe{}",
          "{\"appTheme\": \"dark\", \"fontSize\": 1e400}"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(contents)));
        // A fresh folder per case keeps one case's aside copy from meeting the next case.
        const TemporaryDirectory here;
        const auto path = here.write("quillmere/defaults.json", contents);
        auto aside = path;
        aside += ".unreadable";
        // Opening treats a broken file as empty and leaves it as it is. Only the first write moves
        // its contents aside.
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("appTheme"));
        EXPECT_EQ(defaults.string("appTheme", "system"), "system");
        EXPECT_EQ(readFile(path), contents) << "reading changes nothing";
        EXPECT_FALSE(std::filesystem::exists(aside));

        // The first write replaces the file with only the new key and copies the old contents to
        // the ".unreadable" file.
        defaults.set("fontSize", 14);
        EXPECT_EQ(json::parse(readFile(path)), json({{"fontSize", 14}}));
        ASSERT_TRUE(std::filesystem::exists(aside));
        EXPECT_EQ(readFile(aside), contents);
        // A second write finds the file valid, so the aside copy is not made again.
        defaults.set("fontSize", 15);
        EXPECT_EQ(readFile(aside), contents) << "set aside once";

        // Broken again by hand: the first copy stays, the second goes beside it; a removal writes too.
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << "{\"fontSize\": 1"; }
        // A write reads the file first, so the hand-broken contents are found again. Their aside
        // copy goes to ".unreadable-2" because ".unreadable" is taken, and the removal is still
        // written.
        defaults.remove("fontSize");
        auto second = path;
        second += ".unreadable-2";
        EXPECT_EQ(readFile(aside), contents);
        EXPECT_EQ(readFile(second), "{\"fontSize\": 1");
        EXPECT_EQ(json::parse(readFile(path)), json::object());
    }
}

TEST_F(UserDefaultsTest, AnEmptyFileReadsAsEmptyAndIsSimplyReplaced) {
    // Empty and blank files count as empty, not broken, so they are replaced without any copy.
    for (const std::string_view contents : {"", " \n\t\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(contents)));
        const TemporaryDirectory here;
        const auto path = here.write("quillmere/defaults.json", contents);
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("fontSize"));
        defaults.set("fontSize", 14);
        EXPECT_EQ(json::parse(readFile(path)), json({{"fontSize", 14}}));
        std::size_t entries = 0;
        // The count finds any aside copy or leftover temporary file next to the settings file.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++entries;
        EXPECT_EQ(entries, 1U) << "nothing kept aside";
    }
}

TEST_F(UserDefaultsTest, KeepingAnUnreadableFileAsideLogsOneLine) {
    // The threadsafe style runs the child as a fresh run of the test binary instead of a bare fork
    // of a process that may already hold threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    folder.write("quillmere/defaults.json", "{\"fontSize\": NaN}");
    // The child writes twice, yet standard error must hold exactly one message line, so the second
    // write logs nothing.
    EXPECT_EXIT(
        {
            UserDefaults defaults(file);
            defaults.set("fontSize", 14);
            defaults.set("appTheme", "dark");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        // GLib's writer sets a message apart with an empty line.
        "^\n?[^\n]*Settings file [^\n]*defaults\\.json could not be read; it was kept as [^\n]*defaults\\.json\\."
        "unreadable\n$");
}

TEST_F(UserDefaultsTest, EveryWriteLeavesOneCompleteFileAndNoTemporaryFiles) {
    UserDefaults defaults(file);
    // Each pass writes about 500 more bytes, and the file must parse whole with index + 1 keys
    // right after. No write may leave a partial file behind.
    for (int index = 0; index < 20; ++index) {
        defaults.set("key" + std::to_string(index), std::string(500, 'x'));
        const auto written = json::parse(readFile(file));
        ASSERT_EQ(written.size(), static_cast<std::size_t>(index + 1));
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++entries;
    // Only the settings file remains; no temporary file is left.
    EXPECT_EQ(entries, 1U);
}

TEST_F(UserDefaultsTest, ChangeSignalNamesTheKeyAfterTheValueIsStored) {
    UserDefaults defaults(file);
    std::vector<std::string> changes;
    std::vector<json> seen;
    // The handler reads the file from disk, so each entry shows what was stored before the signal
    // fired.
    defaults.signalChanged().connect([&](const std::string& key) {
        changes.push_back(key);
        // value with a null fallback yields null for a key that is gone, so a removal shows as
        // null.
        seen.push_back(json::parse(readFile(file)).value(key, json()));
    });

    defaults.set("appTheme", "dark");
    defaults.set("appTheme", "dark");  // unchanged: no write, no signal
    defaults.set("appTheme", "light");
    defaults.registerDefaults({{"fontSize", 16}});
    defaults.remove("fontSize");  // only registered: nothing stored changes
    defaults.remove("appTheme");
    defaults.set("readingWidth", nullptr);  // null removes; absent already

    // Three stores changed something: dark, light and the removal.
    EXPECT_EQ(changes, (std::vector<std::string>{"appTheme", "appTheme", "appTheme"}));
    EXPECT_EQ(seen, (std::vector<json>{"dark", "light", nullptr}));
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheUserConfigFolder) {
    const auto expected = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "quillmere" / "defaults.json";
    // standard() places the file under XDG_CONFIG_HOME and returns the same instance every time.
    EXPECT_EQ(UserDefaults::standard().file(), expected);
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

}  // namespace

namespace {

// Replaces the file as an editor or another program would: a new file renamed over it.
void writeOutside(const std::filesystem::path& file, const std::string& text) {
    // The temporary sits in the same folder, so the rename stays on one filesystem and replaces
    // the file in a single step.
    const auto temporary = file.parent_path() / ".defaults.json.edit";
    { std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text; }
    std::filesystem::rename(temporary, file);
}

}  // namespace

TEST_F(UserDefaultsTest, ChangesMadeOutsideAreTakenInAndAnnounced) {
    UserDefaults defaults(file);
    defaults.set("fontSize", 16);
    defaults.set("appTheme", "light");
    defaults.set("readingWidth", 700);
    std::vector<std::string> changed;
    auto connection = defaults.signalChanged().connect([&](const std::string& key) { changed.push_back(key); });

    // By hand, while the app runs: one key changed, one removed, one added, one kept.
    writeOutside(file, R"({"fontSize": 21, "readingWidth": 700, "usesTabs": true})");
    // The watch reports through the main loop, so the loop must spin. Three keys differ: fontSize
    // changed, appTheme removed and usesTabs added. The unchanged readingWidth is not reported.
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return changed.size() == 3; }, std::chrono::seconds(5)))
        << "the watch reports the change";
    // Sorting keeps the check independent of the order of the reports.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"appTheme", "fontSize", "usesTabs"}));
    EXPECT_EQ(defaults.number("fontSize"), 21);
    EXPECT_FALSE(defaults.contains("appTheme"));
    EXPECT_TRUE(defaults.boolean("usesTabs"));

    // The app's own writes are not announced twice, and a corrupt half-written file changes nothing.
    changed.clear();
    // The app's own write is announced once, by set itself, before it returns.
    defaults.set("readingWidth", 720);
    EXPECT_EQ(changed, std::vector<std::string>{"readingWidth"});
    writeOutside(file, "{\"fontSize\": ");
    // A report the watch ignores marks nothing, and a later write could merge with it: a grace.
    quillmere::test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(changed, std::vector<std::string>{"readingWidth"});
    // The broken outside file is ignored, so the value read earlier, 21, stays.
    EXPECT_EQ(defaults.number("fontSize"), 21);
    connection.disconnect();
}

TEST_F(UserDefaultsTest, AWriteKeepsWhatChangedOutsideSinceTheLastRead) {
    UserDefaults defaults(file);
    defaults.set("fontSize", 16);
    defaults.set("appTheme", "light");
    // Another program changes the file; the app writes before the watch has reported it.
    writeOutside(file, R"({"fontSize": 16, "appTheme": "dark", "bodyFont": "Serif"})");
    std::vector<std::string> changed;
    // Connecting after the outside write means only the changes found by the next set are counted.
    auto connection = defaults.signalChanged().connect([&](const std::string& key) { changed.push_back(key); });
    // set reads the file before writing and replaces only its own key. The outside appTheme and
    // bodyFont survive, and the signal names all three keys that differ from what was known.
    defaults.set("fontSize", 18);

    const auto onDisk = json::parse(readFile(file));
    EXPECT_EQ(onDisk["fontSize"], 18);
    EXPECT_EQ(onDisk["appTheme"], "dark") << "the outside change is not written over";
    EXPECT_EQ(onDisk["bodyFont"], "Serif");
    EXPECT_EQ(defaults.string("appTheme"), "dark");
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"appTheme", "bodyFont", "fontSize"}));

    // The watch's later report of that change finds nothing new.
    changed.clear();
    // A report that finds nothing new marks nothing: a grace for it.
    quillmere::test::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(changed.empty());

    // A key removed outside stays removed; one the app changes itself wins over the file.
    writeOutside(file, R"({"fontSize": 30, "bodyFont": "Serif"})");
    // The file says 30 and no longer has appTheme. The app's 19 wins for fontSize, and appTheme
    // stays gone.
    defaults.set("fontSize", 19);
    const auto again = json::parse(readFile(file));
    EXPECT_EQ(again["fontSize"], 19);
    EXPECT_FALSE(again.contains("appTheme"));
    connection.disconnect();
}
