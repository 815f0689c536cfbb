#include "recents/SystemRecentDocuments.h"

#include "support/TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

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

struct Registration {
    std::string exec;
    unsigned count = 0;
    gint64 stamp = 0;
    friend bool operator==(const Registration&, const Registration&) = default;
};

// What the file says of one application's registration of a URI.
std::optional<Registration> registration(const fs::path& file, const char* uri, const char* application) {
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    std::optional<Registration> result;
    if (g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr)) {
        char* exec = nullptr;
        unsigned count = 0;
        GDateTime* stamp = nullptr;
        if (g_bookmark_file_get_application_info(bookmarks, uri, application, &exec, &count, &stamp, nullptr)) {
            result = Registration{exec ? exec : "", count, stamp ? g_date_time_to_unix(stamp) : 0};
        }
        g_free(exec);
    }
    g_bookmark_file_free(bookmarks);
    return result;
}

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
    std::string text = kFixture;
    GDateTime* now = g_date_time_new_now_utc();
    for (int day = 1; day <= 6; ++day) {
        const std::string from = "2024-01-0" + std::to_string(day);
        GDateTime* then = g_date_time_add_days(now, day - 7);
        gchar* date = g_date_time_format(then, "%Y-%m-%d");
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), date);
        g_free(date);
        g_date_time_unref(then);
    }
    g_date_time_unref(now);
    return text;
}

class SystemRecentDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        file = folder.write("recently-used.xbel", recentFixture());
    }
    TemporaryDirectory folder;
    fs::path file;
};

TEST_F(SystemRecentDocumentsTest, ReadsOnlyItsOwnLocalFilesMostRecentFirst) {
    SystemRecentDocuments list("Quillmere", file);
    EXPECT_EQ(list.urls(), (std::vector<fs::path>{"/srv/notes/shared.md", "/srv/notes/ours.md"}));
}

TEST_F(SystemRecentDocumentsTest, ClearingLeavesOtherApplicationsEntriesUntouched) {
    const auto theirsBefore = registration(file, "file:///srv/notes/theirs.md", "Text Editor");
    const auto photoBefore = registration(file, "file:///srv/pictures/photo.png", "Image Viewer");
    const auto sharedBefore = registration(file, "file:///srv/notes/shared.md", "Text Editor");
    ASSERT_TRUE(theirsBefore && photoBefore && sharedBefore);
    {
        SystemRecentDocuments list("Quillmere", file);
        const auto note = folder.write("new.md", "New");
        list.note(note);
        ASSERT_EQ(list.urls().front(), note);
        list.clear();
        EXPECT_TRUE(list.urls().empty());
        ASSERT_TRUE(spinUntil([&] { return !list.hasPendingWrites(); }));
        // The manager writes its file on a later timeout: until our entries are gone from it.
        spinUntil(
            [&] {
                return !registration(file, "file:///srv/notes/shared.md", "Quillmere") &&
                       !hasEntry(file, "file:///srv/notes/ours.md") &&
                       !hasEntry(file, (std::string("file://") + note.string()).c_str());
            },
            std::chrono::seconds(5));
    }
    EXPECT_EQ(registration(file, "file:///srv/notes/theirs.md", "Text Editor"), theirsBefore);
    EXPECT_EQ(registration(file, "file:///srv/pictures/photo.png", "Image Viewer"), photoBefore);
    // A file both opened: only our registration goes.
    EXPECT_EQ(registration(file, "file:///srv/notes/shared.md", "Text Editor"), sharedBefore);
    EXPECT_FALSE(registration(file, "file:///srv/notes/shared.md", "Quillmere"));
    EXPECT_FALSE(hasEntry(file, "file:///srv/notes/ours.md"));
    EXPECT_FALSE(hasEntry(file, (std::string("file://") + (folder.path() / "new.md").string()).c_str()));

    // A new reader of the file sees the same.
    SystemRecentDocuments reread("Quillmere", file);
    EXPECT_TRUE(reread.urls().empty());
}

TEST_F(SystemRecentDocumentsTest, RemovingTakesOnlyOurRegistration) {
    {
        SystemRecentDocuments list("Quillmere", file);
        list.remove("/srv/notes/shared.md");
        list.remove("/srv/notes/theirs.md");
        EXPECT_EQ(list.urls(), std::vector<fs::path>{"/srv/notes/ours.md"});
        ASSERT_TRUE(spinUntil([&] { return !list.hasPendingWrites(); }));
        // The manager writes its file on a later timeout: until our registrations are gone from it.
        spinUntil(
            [&] {
                return !registration(file, "file:///srv/notes/shared.md", "Quillmere") &&
                       !registration(file, "file:///srv/notes/theirs.md", "Quillmere");
            },
            std::chrono::seconds(5));
    }
    EXPECT_TRUE(registration(file, "file:///srv/notes/shared.md", "Text Editor"));
    EXPECT_FALSE(registration(file, "file:///srv/notes/shared.md", "Quillmere"));
    EXPECT_TRUE(registration(file, "file:///srv/notes/theirs.md", "Text Editor"));
    EXPECT_TRUE(registration(file, "file:///srv/notes/ours.md", "Quillmere"));
}

}  // namespace
