// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"
#include "recents/RecentDocumentsStore.h"
#include "recents/RelativeDate.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <ctime>
#include <limits>

using nlohmann::json;
using quillmere::RecentDocumentsStore;
using quillmere::RecentFileItem;
using quillmere::relativeDateText;
using quillmere::platform::UserDefaults;
using quillmere::test::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// The desktop's list, in memory.
struct FakeSystemList final : RecentDocumentsStore::SystemList {
    // Exercises RecentDocumentsStore against a UserDefaults file inside a temporary folder and
    // FakeSystemList, which keeps the desktop's list in a Log shared with the fixture. Tests fill
    // that Log before makeStore and read what the store noted, removed or cleared afterwards. Each
    // store built by makeStore reads whatever the earlier ones persisted. Tables check snippetOf,
    // pathDisplay and relativeDateText. Store tests check order, the limit of twenty, the preview
    // cache, and persisted values of the wrong shape. GLibCriticals counts GLib critical messages
    // to show that out-of-range dates raise none.
    struct Log {
        std::vector<fs::path> list;
        std::vector<fs::path> noted;
        std::vector<fs::path> removed;
        int clears = 0;
    };
    explicit FakeSystemList(std::shared_ptr<Log> log) : log(std::move(log)) {}
    // Records the path, then moves it to the front of the list, so a path noted twice appears only
    // once.
    void note(const fs::path& url) override {
        log->noted.push_back(url);
        std::erase(log->list, url);
        log->list.insert(log->list.begin(), url);
    }
    [[nodiscard]] std::vector<fs::path> urls() const override { return log->list; }
    void clear() override {
        ++log->clears;
        log->list.clear();
    }
    // Records the path and drops it from the list. An unknown path leaves the list unchanged.
    void remove(const fs::path& url) override {
        log->removed.push_back(url);
        std::erase(log->list, url);
    }
    // Shared with the fixture, so the Log outlives each store and keeps what every store did.
    std::shared_ptr<Log> log;
};

class RecentDocumentsStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    fs::path home = folder.path() / "home";
    // Backed by a file in the temporary folder rather than the standard defaults.
    UserDefaults defaults{folder.path() / "defaults.json"};
    std::shared_ptr<FakeSystemList::Log> system = std::make_shared<FakeSystemList::Log>();

    // Each store gets its own FakeSystemList, but all of them share the fixture's Log.
    std::unique_ptr<RecentDocumentsStore> makeStore() {
        return std::make_unique<RecentDocumentsStore>(defaults, std::make_unique<FakeSystemList>(system), home);
    }
    // Files go under home/Notes, which is why their folder displays as "Notes".
    fs::path file(const std::string& name, std::string_view text = "Text") {
        return folder.write("home/Notes/" + name, text);
    }
    // The persisted path list as strings, in stored order.
    std::vector<std::string> stored() const {
        std::vector<std::string> paths;
        for (const auto& entry : defaults.value(RecentDocumentsStore::kUserDefaultsKey)) paths.push_back(entry);
        return paths;
    }
    static std::vector<std::string> ids(const RecentDocumentsStore& store) {
        std::vector<std::string> result;
        for (const auto& item : store.recentItems()) result.push_back(item.id);
        return result;
    }
};

TEST(RecentSnippetTest, CleansTheFirstTwoTextLines) {
    const struct {
        const char* text;
        const char* snippet;
    } cases[] = {
        {"# Title\nSome *text* with a [link](target) and `code`", "Title Some text with a link and code"},
        {"---\ntitle: Notes\n---\nBody", "title: Notes Body"},
        {"```swift\nlet a = 1\n```\nAfter", "let a = 1 After"},
        {"- [ ] task", "] task"},
        {"1. item", "1. item"},
        {"__bold__", "__bold__"},
        {"#\nText\nMore", "Text"},
        {"> **Quote** here\r\n\r\n  + bullet  ", "Quote here bullet"},
        {"a ] b (c)", "a ] b (c)"},
        {"see [x](y) and [z](w", "see x and z](w"},
        {"\u2028 \u00a0First\u2029Second\u0085Third", "First Second"},
        {"", ""},
        {"\n\n   \n", ""},
    };
    // The cases show that a lone "#" line still takes one of the two lines, so "More" is left out.
    // Unicode line and paragraph separators split lines, and non-breaking spaces are trimmed.
    for (const auto& entry : cases) EXPECT_EQ(RecentDocumentsStore::snippetOf(entry.text), entry.snippet) << entry.text;
}

TEST(RecentPathDisplayTest, FoldersBelowHomeOrFromTheRoot) {
    const struct {
        const char* path;
        const char* display;
    } cases[] = {
        {"/Users/ann/a.md", "~"},
        {"/Users/ann/Documents/Notes/a.md", "Documents \u203A Notes"},
        {"/Volumes/Archive/a.md", "Volumes \u203A Archive"},
        {"/a.md", "~"},
        {"/Users/anne/x/a.md", "Users \u203A anne \u203A x"},
        {"/Users/ann/./Documents//a.md", "Documents"},
    };
    // Home itself and the root both display as "~". Home must match whole components, so
    // "/Users/anne" lies outside "/Users/ann". "." and doubled slashes are ignored.
    for (const auto& entry : cases)
        EXPECT_EQ(RecentDocumentsStore::pathDisplay(entry.path, "/Users/ann"), entry.display) << entry.path;
    // A trailing slash on the home path gives the same result.
    EXPECT_EQ(RecentDocumentsStore::pathDisplay("/Users/ann/a.md", "/Users/ann/"), "~");
}

TEST(RelativeDateTest, AbbreviatedUnits) {
    // Noon, so local days and months do not turn over in between.
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 5;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    // A value of -1 lets mktime decide whether daylight saving applies.
    noon.tm_isdst = -1;
    const double now = static_cast<double>(std::mktime(&noon));
    const struct {
        double offset;
        const char* text;
    } cases[] = {
        {0, "in 0 sec."},
        {-1, "1 sec. ago"},
        {-59, "59 sec. ago"},
        {-60, "1 min. ago"},
        {-2 * 3600 - 59, "2 hr. ago"},
        {-3600, "1 hr. ago"},
        {-86400, "1 day ago"},
        {-3 * 86400, "3 days ago"},
        {-8 * 86400, "1 wk. ago"},
        {-40 * 86400, "1 mo. ago"},
        {-400 * 86400, "1 yr. ago"},
        {-800 * 86400, "2 yr. ago"},
        {5 * 60, "in 5 min."},
        {3 * 3600, "in 3 hr."},
        {2 * 86400, "in 2 days"},
    };
    // The cases show that zero reads as future, and that units truncate: 2 h 59 s gives "2 hr.
    // ago", 8 days "1 wk. ago" and 40 days "1 mo. ago".
    for (const auto& entry : cases) EXPECT_EQ(relativeDateText(now + entry.offset, now), entry.text) << entry.offset;

    RecentFileItem item;
    // An item without a modified date shows no text.
    EXPECT_EQ(item.timeAgoDisplay(now), "");
    item.modifiedDate = now - 120;
    EXPECT_EQ(item.timeAgoDisplay(now), "2 min. ago");
}

// Counts GLib's critical warnings while it lives.
class GLibCriticals final {
public:
    // Counts critical messages in the GLib domain. count_ is declared before handler_, so it is
    // already zero when the handler that writes to it is installed.
    GLibCriticals()
        : handler_(g_log_set_handler(
              "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
              [](const gchar*, GLogLevelFlags, const gchar*, gpointer data) { ++*static_cast<int*>(data); }, &count_)) {
    }
    // Removing the handler here keeps it from writing into a destroyed counter.
    ~GLibCriticals() { g_log_remove_handler("GLib", handler_); }
    // Copying is deleted because the installed handler points at this object's own count_.
    GLibCriticals(const GLibCriticals&) = delete;
    GLibCriticals& operator=(const GLibCriticals&) = delete;
    [[nodiscard]] int count() const { return count_; }

private:
    int count_ = 0;
    guint handler_;
};

TEST(RelativeDateTest, DatesOutsideTheCalendarReadAsNone) {
    const GLibCriticals criticals;
    const double now = 1.78e9;
    for (const double date : {1e18, -1e18, 1e300, -1e300, 253402300800.0 + 86400 * 2, -62135596800.0 - 86400 * 2,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(relativeDateText(date, now), "") << date;
        EXPECT_EQ(relativeDateText(now, date), "") << date;
        EXPECT_FALSE(quillmere::isValidDate(date)) << date;
    }
    EXPECT_TRUE(quillmere::isValidDate(0));
    EXPECT_TRUE(quillmere::isValidDate(now));
    // 1200 days is about 3.3 years, which truncates to "3 yr. ago".
    EXPECT_EQ(relativeDateText(now - 1200 * 86400, now), "3 yr. ago");
    EXPECT_EQ(criticals.count(), 0);
}

TEST_F(RecentDocumentsStoreTest, AbsurdCachedDatesAndFolderPathsReadAsInvalidEntries) {
    const GLibCriticals criticals;
    const auto a = home / "a.md";
    const auto b = home / "b.md";
    const auto c = home / "c.md";
    // The folder paths, "/", home with "/." and the relative path are all dropped when the list is
    // read. The files before and after them keep their order.
    defaults.set(RecentDocumentsStore::kUserDefaultsKey,
                 json::array({a.string(), (home / "Notes").string() + "/", b.string(), "/", home.string() + "/.",
                              "relative.md", c.string()}));
    defaults.set(RecentDocumentsStore::kPreviewCacheKey, {{a.string(), {{"snippet", "A"}, {"modified", 1e18}}},
                                                          {b.string(), {{"snippet", "B"}, {"modified", -1e300}}},
                                                          {c.string(), {{"snippet", "C"}, {"modified", 1.7e9}}}});
    // The system list's folder entry is dropped too, and /srv/x.md follows the stored files.
    system->list = {home / "Shared" / "", fs::path("/srv/x.md")};
    auto store = makeStore();
    EXPECT_EQ(ids(*store), (std::vector<std::string>{a.string(), b.string(), c.string(), "/srv/x.md"}));
    for (const auto& item : store->recentItems()) EXPECT_FALSE(item.fileName.empty()) << item.id;
    const auto& items = store->recentItems();
    ASSERT_EQ(items.size(), 4u);
    // Dates of 1e18 and -1e300 read as absent, while the cached snippet is still shown.
    EXPECT_FALSE(items[0].modifiedDate);
    EXPECT_EQ(items[0].timeAgoDisplay(), "");
    EXPECT_EQ(items[0].previewSnippet, "A") << "the rest of the entry still reads";
    EXPECT_FALSE(items[1].modifiedDate);
    EXPECT_EQ(items[2].modifiedDate, 1.7e9);
    EXPECT_EQ(criticals.count(), 0);
}

TEST_F(RecentDocumentsStoreTest, RegisteringKeepsTwentyMostRecentFirst) {
    auto store = makeStore();
    std::vector<fs::path> files;
    // Twenty-one files: after registering all of them, f0 is gone and f20 is at the front.
    for (int index = 0; index < 21; ++index) files.push_back(file("f" + std::to_string(index) + ".md"));
    for (const auto& path : files) store->registerURL(path);
    const auto paths = stored();
    ASSERT_EQ(paths.size(), 20u);
    EXPECT_EQ(paths.front(), files[20].string());
    EXPECT_EQ(paths.back(), files[1].string());
    ASSERT_EQ(store->recentItems().size(), 20u);
    EXPECT_EQ(store->recentItems().front().id, files[20].string());

    // Again: to the front, once.
    store->registerURL(files[5]);
    EXPECT_EQ(stored().front(), files[5].string());
    const auto again = stored();
    EXPECT_EQ(std::count(again.begin(), again.end(), files[5].string()), 1);
    EXPECT_EQ(stored().size(), 20u);
    // Not a file path: ignored.
    store->registerURL("relative.md");
    EXPECT_EQ(stored().front(), files[5].string());
}

TEST_F(RecentDocumentsStoreTest, RegisteringTheHeadAgainWritesNothingAndDoesNotRefresh) {
    auto store = makeStore();
    const auto path = file("a.md", "First");
    store->registerURL(path);
    int refreshes = 0;
    store->signalChanged().connect([&] { ++refreshes; });
    // The access count shows the store read no file on the repeat.
    const auto accesses = store->fileAccessCount();
    folder.write("home/Notes/a.md", "Changed");
    // The file changed on disk, yet the snippet stays "First" because the head was not re-read.
    store->registerURL(path);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(store->fileAccessCount(), accesses);
    EXPECT_EQ(store->recentItems().front().previewSnippet, "First");
    EXPECT_EQ(system->noted.size(), 1u);
}

// The desktop's list keeps paths as given: noted through the link, the file would show twice.
TEST_F(RecentDocumentsStoreTest, SymbolicLinksAreStoredAndNotedResolved) {
    auto store = makeStore();
    const auto target = file("real.md", "# Real");
    const auto link = home / "link.md";
    fs::create_symlink(target, link);
    store->registerURL(link);
    // Both the stored list and the desktop's list get the link's target, so the pair cannot appear
    // twice.
    EXPECT_EQ(stored(), std::vector<std::string>{target.string()});
    ASSERT_EQ(system->noted.size(), 1u);
    EXPECT_EQ(system->noted.front(), target);
    ASSERT_EQ(store->recentItems().size(), 1u);
    EXPECT_EQ(store->recentItems().front().fileName, "real.md");
    EXPECT_EQ(store->recentItems().front().pathDisplay, "Notes");
    EXPECT_EQ(store->recentItems().front().previewSnippet, "Real");
    EXPECT_TRUE(store->recentItems().front().modifiedDate);
}

TEST_F(RecentDocumentsStoreTest, ADeletedFileOfThisRunLeavesAGapThatNothingFills) {
    std::vector<std::string> paths;
    for (int index = 0; index < 20; ++index) paths.push_back(file("s" + std::to_string(index) + ".md").string());
    const auto extra = file("system.md");
    system->list = {extra};
    auto store = makeStore();
    ASSERT_EQ(store->recentItems().size(), 1u);
    // Registering in reverse order puts paths[0] at the front.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) store->registerURL(*it);
    EXPECT_EQ(store->recentItems().size(), 20u);
    fs::remove(paths.front());
    store->refresh();
    // The deleted file no longer shows, but its slot stays in the stored list.
    EXPECT_EQ(store->recentItems().size(), 19u);
    EXPECT_EQ(store->recentItems().front().id, paths[1]);
    // The system list's file would be the 21st: it does not move up, and it stays out of the list.
    for (const auto& item : store->recentItems()) EXPECT_NE(item.id, extra.string());
    EXPECT_EQ(stored().size(), 20u);
    EXPECT_EQ(stored().front(), paths.front());
}

TEST_F(RecentDocumentsStoreTest, SystemListFilesFollowTheStoredOnesAndAreNotStored) {
    const auto mine = file("mine.md");
    const auto elsewhere = file("elsewhere.md");
    defaults.set(RecentDocumentsStore::kUserDefaultsKey, json::array({mine.string()}));
    // The trailing-slash and "/./" forms of mine match it after normalising and are dropped as
    // duplicates.
    system->list = {elsewhere, fs::path(mine.string() + "/"), mine.parent_path() / "." / "mine.md"};
    auto store = makeStore();
    EXPECT_EQ(ids(*store), (std::vector<std::string>{mine.string(), elsewhere.string()}));
    // Files from the system list are shown but never written to the stored list.
    EXPECT_EQ(stored(), std::vector<std::string>{mine.string()});
}

TEST_F(RecentDocumentsStoreTest, EntriesOfEarlierRunsShowTheCacheWithoutTouchingFiles) {
    const auto gone = home / "Gone" / "old.md";
    defaults.set(RecentDocumentsStore::kUserDefaultsKey, json::array({gone.string(), "/Volumes/Archive/b.md"}));
    defaults.set(RecentDocumentsStore::kPreviewCacheKey, {{gone.string(), {{"snippet", "Cached"}, {"modified", 1.7e9}}},
                                                          {"/unrelated.md", {{"snippet", "x"}}}});
    auto store = makeStore();
    // A store built from earlier-run entries shows them without any file access.
    EXPECT_EQ(store->fileAccessCount(), 0u);
    ASSERT_EQ(store->recentItems().size(), 2u);
    const auto& first = store->recentItems()[0];
    EXPECT_EQ(first.previewSnippet, "Cached");
    EXPECT_EQ(first.modifiedDate, 1.7e9);
    EXPECT_EQ(first.pathDisplay, "Gone");
    EXPECT_EQ(store->recentItems()[1].previewSnippet, "");
    EXPECT_FALSE(store->recentItems()[1].modifiedDate);
    // Pruned to the items shown.
    const auto cache = defaults.value(RecentDocumentsStore::kPreviewCacheKey);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains(gone.string()));
}

TEST_F(RecentDocumentsStoreTest, PersistedValuesOfTheWrongShapeReadAsEmpty) {
    const auto a = home / "a.md";
    const struct {
        json paths;
        json cache;
        std::size_t items;
        const char* snippet;
        bool dated;
    } cases[] = {
        {json::array({a.string()}), json("not a dictionary"), 1, "", false},
        {json::array({a.string()}), {{a.string(), {{"snippet", "S"}}}, {"/b.md", 3}}, 1, "", false},
        {json::array({a.string()}), {{a.string(), {{"snippet", 7}, {"modified", "yesterday"}}}}, 1, "", false},
        {json::array({a.string()}), {{a.string(), {{"snippet", "S"}, {"modified", 5}}}}, 1, "S", true},
        {json::array({a.string(), 3}), json::object(), 0, "", false},
        {json("a.md"), json::object(), 0, "", false},
    };
    for (const auto& entry : cases) {
        defaults.set(RecentDocumentsStore::kUserDefaultsKey, entry.paths);
        defaults.set(RecentDocumentsStore::kPreviewCacheKey, entry.cache);
        auto store = makeStore();
        ASSERT_EQ(store->recentItems().size(), entry.items) << entry.paths.dump() << entry.cache.dump();
        if (entry.items == 0) continue;
        EXPECT_EQ(store->recentItems()[0].previewSnippet, entry.snippet) << entry.cache.dump();
        EXPECT_EQ(store->recentItems()[0].modifiedDate.has_value(), entry.dated) << entry.cache.dump();
    }
}

TEST_F(RecentDocumentsStoreTest, UnreadableOpeningBytesKeepTheCachedSnippet) {
    // 1499 ASCII bytes and then "é": the 1500-byte cut falls inside it.
    const std::string cut = "Long text" + std::string(1490, 'a') + "\u00e9 and more";
    const auto longFile = file("long.md", cut);
    const auto emptyFile = file("empty.md", "");
    const auto latin1 = file("latin1.md", "caf\xe9");
    // Suggestions of an earlier run, so their cache entries stay until each is registered.
    defaults.set(RecentDocumentsStore::kUserDefaultsKey,
                 json::array({longFile.string(), emptyFile.string(), latin1.string()}));
    defaults.set(RecentDocumentsStore::kPreviewCacheKey, {{longFile.string(), {{"snippet", "Before"}}},
                                                          {emptyFile.string(), {{"snippet", "Before"}}},
                                                          {latin1.string(), {{"snippet", "Before"}}}});
    auto store = makeStore();
    store->registerURL(latin1);
    store->registerURL(emptyFile);
    store->registerURL(longFile);
    const auto& items = store->recentItems();
    ASSERT_EQ(items.size(), 3u);
    // Registering in reverse gives the order long, empty, latin1. Unreadable bytes keep "Before",
    // while an empty file gives "".
    EXPECT_EQ(items[0].previewSnippet, "Before");
    EXPECT_EQ(items[1].previewSnippet, "");
    EXPECT_EQ(items[2].previewSnippet, "Before");
    EXPECT_TRUE(items[0].modifiedDate);

    // One byte shorter and the cut lies after the character.
    const auto whole = file("whole.md", "Long text" + std::string(1489, 'a') + "\u00e9 and more");
    store->registerURL(whole);
    EXPECT_EQ(store->recentItems()[0].previewSnippet, "Long text" + std::string(1489, 'a') + "\u00e9");
}

TEST_F(RecentDocumentsStoreTest, RemoveAndClear) {
    auto store = makeStore();
    const auto a = file("a.md");
    const auto b = file("b.md");
    store->registerURL(a);
    store->registerURL(b);
    store->remove(a);
    EXPECT_EQ(stored(), std::vector<std::string>{b.string()});
    EXPECT_EQ(ids(*store), std::vector<std::string>{b.string()});
    // Removal also reaches the desktop's list.
    EXPECT_EQ(system->removed, std::vector<fs::path>{a});

    store->clear();
    EXPECT_TRUE(store->recentItems().empty());
    EXPECT_EQ(system->clears, 1);
    EXPECT_FALSE(defaults.contains(RecentDocumentsStore::kUserDefaultsKey));
    // Clearing keeps the paths registered during this run.
    EXPECT_EQ(store->explicitlyOpenedPaths().size(), 2u);
    store->registerURL(a);
    EXPECT_EQ(ids(*store), std::vector<std::string>{a.string()});
}

}  // namespace
