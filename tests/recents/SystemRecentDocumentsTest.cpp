// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/SystemRecentDocuments.h"

#include "support/TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <vector>

using quillmere::SystemRecentDocuments;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// A recently-used list that other applications wrote too.
constexpr const char* kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///srv/notes/theirs.md" added="2024-01-02T10:00:00Z" modified="2024-01-02T10:00:00Z" visited="2024-01-02T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/markdown"/>
      <bookmark:applications>
        <bookmark:application name="Text Editor" exec="&apos;gnome-text-editor %u&apos;" modified="2024-01-02T10:00:00Z" count="3"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///srv/notes/shared.md" added="2024-01-03T10:00:00Z" modified="2024-01-05T10:00:00Z" visited="2024-01-03T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/markdown"/>
      <bookmark:applications>
        <bookmark:application name="Text Editor" exec="&apos;gnome-text-editor %u&apos;" modified="2024-01-03T10:00:00Z" count="1"/>
        <bookmark:application name="Quillmere" exec="&apos;quillmere %u&apos;" modified="2024-01-05T10:00:00Z" count="2"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///srv/notes/ours.md" added="2024-01-04T10:00:00Z" modified="2024-01-04T10:00:00Z" visited="2024-01-04T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/markdown"/>
      <bookmark:applications>
        <bookmark:application name="Quillmere" exec="&apos;quillmere %u&apos;" modified="2024-01-04T10:00:00Z" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="https://example.org/remote.md" added="2024-01-06T10:00:00Z" modified="2024-01-06T10:00:00Z" visited="2024-01-06T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/markdown"/>
      <bookmark:applications>
        <bookmark:application name="Quillmere" exec="&apos;quillmere %u&apos;" modified="2024-01-06T10:00:00Z" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///srv/pictures/photo.png" added="2024-01-01T10:00:00Z" modified="2024-01-01T10:00:00Z" visited="2024-01-01T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="image/png"/>
      <bookmark:applications>
        <bookmark:application name="Image Viewer" exec="&apos;loupe %u&apos;" modified="2024-01-01T10:00:00Z" count="7"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)";

// Snapshot of one application's registration of one URI; the defaulted equality lets a test check
// that exec line, count and time all came through a rewrite unchanged.
struct Registration {
    std::string exec;
    unsigned count = 0;
    // Unix seconds of the registration's time, or 0 when GLib hands back no time.
    gint64 stamp = 0;
    friend bool operator==(const Registration&, const Registration&) = default;
};

// What the file says of one application's registration of a URI.
std::optional<Registration> registration(const fs::path& file, const char* uri, const char* application) {
    // Reads the file afresh on every call, so it reports what is on disk rather than what a live
    // list holds; it returns nothing both when the file will not load and when the URI or
    // application has no registration, and callers cannot tell these apart.
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    std::optional<Registration> result;
    if (g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr)) {
        char* exec = nullptr;
        unsigned count = 0;
        GDateTime* stamp = nullptr;
        if (g_bookmark_file_get_application_info(bookmarks, uri, application, &exec, &count, &stamp, nullptr)) {
            // A null exec becomes an empty string, since building a std::string from a null
            // pointer is undefined.
            result = Registration{exec ? exec : "", count, stamp ? g_date_time_to_unix(stamp) : 0};
        }
        g_free(exec);
    }
    g_bookmark_file_free(bookmarks);
    return result;
}

// True only when the file loads and still holds the URI under any application at all, so a false
// result after a clear means the whole entry went, not just one registration.
bool hasEntry(const fs::path& file, const char* uri) {
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    const bool found =
        g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr) && g_bookmark_file_has_item(bookmarks, uri);
    g_bookmark_file_free(bookmarks);
    return found;
}

// The fixture with its dates moved to the last few days: GTK drops entries older than its
// maximum age (30 days) whenever it writes the list, whoever made them.
std::string recentFixture() {
    // Each fixture day N (1 to 6) is rewritten to the date N − 7 days from now, so day 1 becomes
    // six days ago and day 6 yesterday; the fixture's order of entries by age is kept and all of
    // them stay inside the 30-day window. Only the date part is replaced, and the time of day is
    // left as written.
    std::string text = kFixture;
    GDateTime* now = g_date_time_new_now_utc();
    for (int day = 1; day <= 6; ++day) {
        const std::string from = "2024-01-0" + std::to_string(day);
        GDateTime* then = g_date_time_add_days(now, day - 7);
        gchar* date = g_date_time_format(then, "%Y-%m-%d");
        // The search restarts at the replaced text's position, so every occurrence of the day, in
        // the added, modified, visited and application times, is moved.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), date);
        g_free(date);
        g_date_time_unref(then);
    }
    g_date_time_unref(now);
    return text;
}

// Another program notes a file in the list, as GLib's bookmark file writes it: load, add, save.
void noteAsAnotherProgram(const fs::path& file, const std::string& uri, const char* application, GDateTime* when) {
    // The load result is ignored on purpose: with no file yet this starts from an empty list and
    // the save creates it. The registration always gets count 4 and the given time, which the
    // tests compare later.
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr);
    g_bookmark_file_set_mime_type(bookmarks, uri.c_str(), "text/plain");
    g_bookmark_file_set_application_info(bookmarks, uri.c_str(), application, "other %u", 4, when, nullptr);
    g_bookmark_file_set_added_date_time(bookmarks, uri.c_str(), when);
    g_bookmark_file_set_modified_date_time(bookmarks, uri.c_str(), when);
    g_bookmark_file_set_visited_date_time(bookmarks, uri.c_str(), when);
    // A fatal assertion here returns only from this helper, and the calling test goes on with a
    // failure recorded.
    ASSERT_TRUE(g_bookmark_file_to_file(bookmarks, file.c_str(), nullptr));
    g_bookmark_file_free(bookmarks);
}

// Builds the URI the way GLib escapes file names, so lookups match the form a bookmark file
// stores.
std::string uriOf(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result(uri);
    g_free(uri);
    return result;
}

// Sets an integer or Boolean GTK setting for the life of the object.
class GtkSettingScope final {
public:
    // The old value is read into an int, which also holds a gboolean, so integer and Boolean
    // settings share one path; the name is kept as a pointer, so it must outlive the scope, as a
    // string literal does.
    GtkSettingScope(const char* name, int value) : name_(name) {
        g_object_get(gtk_settings_get_default(), name_, &before_, nullptr);
        g_object_set(gtk_settings_get_default(), name_, value, nullptr);
    }
    // Restores the value read at construction; copying is deleted so that the restore runs exactly
    // once.
    ~GtkSettingScope() { g_object_set(gtk_settings_get_default(), name_, before_, nullptr); }
    GtkSettingScope(const GtkSettingScope&) = delete;
    GtkSettingScope& operator=(const GtkSettingScope&) = delete;

private:
    const char* name_;
    int before_ = 0;
};

class SystemRecentDocumentsTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder holding a fresh copy of the fixture with recent
    // dates, so no test sees another's writes.
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        file = folder.write("recently-used.xbel", recentFixture());
    }
    TemporaryDirectory folder;
    fs::path file;
};

// Of the five entries, theirs.md and photo.png belong to other programs and the https entry is not
// a local file, so only two remain; shared.md comes first because our registration of it is a day
// newer than that of ours.md.
TEST_F(SystemRecentDocumentsTest, ReadsOnlyItsOwnLocalFilesMostRecentFirst) {
    SystemRecentDocuments list("Quillmere", file);
    EXPECT_EQ(list.urls(), (std::vector<fs::path>{"/srv/notes/shared.md", "/srv/notes/ours.md"}));
}

// The registrations are captured before the list is made, so that after the clear they can be
// compared field by field, count and time included.
TEST_F(SystemRecentDocumentsTest, ClearingLeavesOtherApplicationsEntriesUntouched) {
    const auto theirsBefore = registration(file, "file:///srv/notes/theirs.md", "Text Editor");
    const auto photoBefore = registration(file, "file:///srv/pictures/photo.png", "Image Viewer");
    const auto sharedBefore = registration(file, "file:///srv/notes/shared.md", "Text Editor");
    ASSERT_TRUE(theirsBefore && photoBefore && sharedBefore);
    {
        SystemRecentDocuments list("Quillmere", file);
        const auto note = folder.write("new.md", "New");
        list.note(note);
        // The new note must be at the front before the clear, so the clear is shown to drop a
        // fresh entry as well as the ones read from the file.
        ASSERT_EQ(list.urls().front(), note);
        list.clear();
        EXPECT_TRUE(list.urls().empty());
    }
    EXPECT_EQ(registration(file, "file:///srv/notes/theirs.md", "Text Editor"), theirsBefore);
    EXPECT_EQ(registration(file, "file:///srv/pictures/photo.png", "Image Viewer"), photoBefore);
    // A file both opened: only our registration goes.
    EXPECT_EQ(registration(file, "file:///srv/notes/shared.md", "Text Editor"), sharedBefore);
    // Our registration of the shared file is removed while the other program's stays intact, so
    // the entry itself survives.
    EXPECT_FALSE(registration(file, "file:///srv/notes/shared.md", "Quillmere"));
    // ours.md had only our registration, so the whole entry leaves the file.
    EXPECT_FALSE(hasEntry(file, "file:///srv/notes/ours.md"));
    EXPECT_FALSE(hasEntry(file, (std::string("file://") + (folder.path() / "new.md").string()).c_str()));

    // A new reader of the file sees the same.
    SystemRecentDocuments reread("Quillmere", file);
    // A second reader sees nothing, so the clear reached the file itself and not just the first
    // list's memory.
    EXPECT_TRUE(reread.urls().empty());
}

// Removing shared.md drops only our registration; theirs.md has none of ours, so removing it
// changes neither the list nor the file, and ours.md stays registered.
TEST_F(SystemRecentDocumentsTest, RemovingTakesOnlyOurRegistration) {
    {
        SystemRecentDocuments list("Quillmere", file);
        list.remove("/srv/notes/shared.md");
        list.remove("/srv/notes/theirs.md");
        EXPECT_EQ(list.urls(), std::vector<fs::path>{"/srv/notes/ours.md"});
    }
    EXPECT_TRUE(registration(file, "file:///srv/notes/shared.md", "Text Editor"));
    EXPECT_FALSE(registration(file, "file:///srv/notes/shared.md", "Quillmere"));
    EXPECT_TRUE(registration(file, "file:///srv/notes/theirs.md", "Text Editor"));
    EXPECT_TRUE(registration(file, "file:///srv/notes/ours.md", "Quillmere"));
}

}  // namespace

namespace {

// The desktop's list belongs to every program: Clear takes only our entries, whatever the other
// entries' age, whether another program added its entry before we started or while we run, and
// whatever GTK's settings for its own recent files say.
TEST_F(SystemRecentDocumentsTest, ClearingKeepsAnotherProgramsEntryAddedBeforeOrWhileRunning) {
    // Three moments times two ages (0 days and 400, well past the 30-day age GTK keeps) make six
    // cases, plus two with GTK's recent-files settings changed: eight in all.
    enum class When { beforeStart, whileRunning, rightBeforeClear };
    struct Case {
        When when;
        int daysOld;
        const char* setting;
        int value;
    };
    std::vector<Case> cases;
    for (const When when : {When::beforeStart, When::whileRunning, When::rightBeforeClear}) {
        for (const int daysOld : {0, 400}) cases.push_back({when, daysOld, nullptr, 0});
    }
    // Recent files turned off in the desktop's settings, or kept for no day.
    cases.push_back({When::whileRunning, 0, "gtk-recent-files-enabled", FALSE});
    cases.push_back({When::whileRunning, 0, "gtk-recent-files-max-age", 0});
    // Every case builds its own folder and list file, so no case inherits another's entries or
    // timing.
    for (const auto& test : cases) {
        // The moment prints as its enumerator index: 0 before start, 1 while running, 2 right
        // before the clear.
        const std::string trace = std::string(test.setting ? test.setting : "") + " when " +
                                  std::to_string(static_cast<int>(test.when)) + ", " + std::to_string(test.daysOld) +
                                  " days old";
        SCOPED_TRACE(trace);
        const TemporaryDirectory here;
        const auto list = here.path() / "recently-used.xbel";
        const auto theirs = here.write("theirs.txt", "theirs");
        const auto mine = here.write("mine.md", "# Mine");
        const auto shared = here.write("shared.md", "# Shared");
        GDateTime* now = g_date_time_new_now_utc();
        GDateTime* then = g_date_time_add_days(now, -test.daysOld);
        std::optional<Registration> theirsBefore;
        // The snapshot is taken right after the other program writes, so the expected value is
        // exactly what it saved, whatever the age.
        const auto addTheirs = [&] {
            noteAsAnotherProgram(list, uriOf(theirs), "Other Program", then);
            theirsBefore = registration(list, uriOf(theirs).c_str(), "Other Program");
        };
        // The shared entry: noted by the other program and by us.
        noteAsAnotherProgram(list, uriOf(shared), "Other Program", then);
        const auto sharedBefore = registration(list, uriOf(shared).c_str(), "Other Program");
        if (test.when == When::beforeStart) addTheirs();
        {
            // The inner block ends the list's life before the file is checked at the end of the
            // case.
            SystemRecentDocuments documents("Quillmere", list);
            documents.note(mine);
            documents.note(shared);
            // Waits until our note is on disk before the other program writes, so its
            // load-add-save keeps our entries instead of racing with our write.
            ASSERT_TRUE(spinUntil([&] { return registration(list, uriOf(mine).c_str(), "Quillmere").has_value(); }));
            std::optional<GtkSettingScope> setting;
            // The setting is applied only after our notes are on disk, because with recent files
            // off a note writes nothing and there would be nothing of ours to clear.
            if (test.setting) setting.emplace(test.setting, test.value);
            if (test.when == When::whileRunning) {
                addTheirs();
                // Long enough for the desktop's list to have been read again.
                spinFor(std::chrono::milliseconds(500));
            }
            if (test.when == When::rightBeforeClear) addTheirs();
            // The clear is checked twice, at once and again after the list has had time to read
            // the file again, so entries written by the other program must not come back into our
            // list.
            documents.clear();
            EXPECT_TRUE(documents.urls().empty());
            spinFor(std::chrono::milliseconds(500));
            EXPECT_TRUE(documents.urls().empty()) << "still empty once the list was read again";
        }
        // Lets pending main-loop work finish after the list is destroyed, before the file is read.
        spinFor(std::chrono::milliseconds(100));
        // addTheirs runs in each of the three moments, so a missing snapshot means the other
        // program's write failed.
        ASSERT_TRUE(theirsBefore);
        EXPECT_EQ(registration(list, uriOf(theirs).c_str(), "Other Program"), theirsBefore);
        EXPECT_EQ(registration(list, uriOf(shared).c_str(), "Other Program"), sharedBefore);
        EXPECT_FALSE(registration(list, uriOf(shared).c_str(), "Quillmere"));
        EXPECT_FALSE(hasEntry(list, uriOf(mine).c_str()));
        g_date_time_unref(then);
        g_date_time_unref(now);
    }
}

}  // namespace

namespace {

// With recent files off, a note leaves the file without the entry; once the scope restores the
// setting, a new list notes the same file and lists it first.
TEST_F(SystemRecentDocumentsTest, NothingIsNotedWhileTheDesktopKeepsNoRecentFiles) {
    const auto note = folder.write("new.md", "New");
    {
        const GtkSettingScope off("gtk-recent-files-enabled", FALSE);
        SystemRecentDocuments list("Quillmere", file);
        list.note(note);
        EXPECT_FALSE(hasEntry(file, uriOf(note).c_str()));
    }
    SystemRecentDocuments list("Quillmere", file);
    list.note(note);
    EXPECT_TRUE(registration(file, uriOf(note).c_str(), "Quillmere"));
    EXPECT_EQ(list.urls().front(), note);
}

TEST_F(SystemRecentDocumentsTest, AListThatDoesNotReadIsLeftAsItIs) {
    // The first 700 characters cut the XML partway, so the file no longer parses; noting, clearing
    // and removing must all leave it byte for byte as it was.
    const std::string broken = recentFixture().substr(0, 700);
    folder.write("recently-used.xbel", broken);
    SystemRecentDocuments list("Quillmere", file);
    EXPECT_TRUE(list.urls().empty());
    list.note(folder.write("new.md", "New"));
    list.clear();
    list.remove("/srv/notes/ours.md");
    EXPECT_EQ(quillmere::test::readFile(file), broken);
}

}  // namespace
