#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include "support/FakeFileManager.h"
#include "support/TestSupport.h"

#include <giomm/desktopappinfo.h>
#include <giomm/init.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using quillmere::platform::Pasteboard;
using quillmere::platform::Workspace;
using namespace std::chrono_literals;

namespace {

// Records what would have been launched; nothing is started.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Workspace::setLauncherForTesting([this](const std::string& uri, Workspace::Completion done) {
            launched_.push_back(uri);
            done(std::nullopt);
        });
    }
    void TearDown() override { Workspace::setLauncherForTesting({}); }

    std::vector<std::string> launched_;
};

}  // namespace

TEST_F(WorkspaceTest, OpenUriPassesOnlyAbsoluteUris) {
    for (const char* refused :
         {"", "notes.md", "docs/notes.md", "/home/someone/notes.md", "#top", "//host/path", "has space:x",
          "https://exa mple.org/", "https://example.org/\nx", "mailto:a@b\x7f"}) {
        EXPECT_FALSE(Workspace::openURI(refused)) << refused;
    }
    EXPECT_TRUE(launched_.empty());

    const std::vector<std::string> accepted = {"https://example.org/a?b=c#d", "mailto:someone@example.org",
                                               "tel:+123", "file:///tmp/a%20b.md"};
    for (const auto& uri : accepted) EXPECT_TRUE(Workspace::openURI(uri)) << uri;
    EXPECT_EQ(launched_, accepted) << "each URI is handed on as it is";
}

TEST_F(WorkspaceTest, OpenFileHandsOnAFileUri) {
    EXPECT_FALSE(Workspace::openFile("relative/notes.md"));
    EXPECT_TRUE(Workspace::openFile("/tmp/My Notes/../Notes/a b#1.png"));
    EXPECT_EQ(launched_, std::vector<std::string>{"file:///tmp/Notes/a%20b%231.png"});
}

TEST_F(WorkspaceTest, RevealFallsBackToTheFolderWithoutAFileManager) {
    // The test bus has no org.freedesktop.FileManager1 service, so the call fails and the folder opens.
    bool done = false;
    auto method = Workspace::RevealMethod::none;
    std::optional<std::string> error;
    const auto start = std::chrono::steady_clock::now();
    Workspace::revealFile("/tmp/some folder/notes.md",
                          [&](Workspace::RevealMethod m, std::optional<std::string> e) {
                              done = true;
                              method = m;
                              error = std::move(e);
                          });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "revealing never waits for the bus";
    EXPECT_FALSE(done);
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return done; }, 3s));
    EXPECT_EQ(method, Workspace::RevealMethod::folder);
    EXPECT_FALSE(error);
    EXPECT_EQ(launched_, std::vector<std::string>{"file:///tmp/some%20folder"});
}

TEST_F(WorkspaceTest, RevealAsksTheFileManagerToShowTheFile) {
    quillmere::test::FakeFileManager manager;
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return manager.owned; }, 2s)) << "no session bus";
    std::optional<Workspace::RevealMethod> method;
    Workspace::revealFile("/tmp/some folder/notes #1.md",
                          [&](Workspace::RevealMethod m, std::optional<std::string> e) {
                              method = m;
                              EXPECT_FALSE(e);
                          });
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return method.has_value(); }, 3s));
    EXPECT_EQ(*method, Workspace::RevealMethod::fileManager);
    EXPECT_EQ(manager.shown, std::vector<std::string>{"file:///tmp/some%20folder/notes%20%231.md"});
    EXPECT_TRUE(launched_.empty());
}

TEST_F(WorkspaceTest, RevealRefusesARelativePath) {
    bool done = false;
    auto method = Workspace::RevealMethod::folder;
    Workspace::revealFile("notes.md", [&](Workspace::RevealMethod m, std::optional<std::string> e) {
        done = true;
        method = m;
        EXPECT_TRUE(e);
    });
    EXPECT_FALSE(done);
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return done; }, 1s));
    EXPECT_EQ(method, Workspace::RevealMethod::none);
    EXPECT_TRUE(launched_.empty());
}

TEST(WorkspaceLaunch, AUriWithoutHandlerReportsAnError) {
    std::optional<std::optional<std::string>> result;
    ASSERT_TRUE(Workspace::openURI("quillmere-test-unhandled:thing",
                                   [&](std::optional<std::string> error) { result = std::move(error); }));
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return result.has_value(); }, 3s));
    EXPECT_TRUE(result->has_value());
}

TEST(WorkspaceMarkdown, SetsAndReadsTheDefaultApplication) {
    // XDG_DATA_HOME and XDG_CONFIG_HOME are the test's own, so this never touches the user's settings.
    const std::filesystem::path applications =
        std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(applications);
    const std::string id = "quillmere-workspace-test.desktop";
    quillmere::test::TemporaryDirectory scratch;
    std::filesystem::copy_file(scratch.write(id,
                                             "[Desktop Entry]\nType=Application\nName=Workspace Test\n"
                                             "Exec=/bin/true %U\nMimeType=text/markdown;\n"),
                               applications / id, std::filesystem::copy_options::overwrite_existing);
    Gio::init();
    // The desktop's application index notices new entries through a file monitor.
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return bool(Gio::DesktopAppInfo::create(id)); }, 3s));

    EXPECT_EQ(Workspace::setAsDefaultForMarkdown(id), std::nullopt);
    EXPECT_EQ(Workspace::defaultHandlerForMarkdown(), id);
    EXPECT_TRUE(Workspace::setAsDefaultForMarkdown("quillmere-no-such-app.desktop").has_value());
    EXPECT_EQ(Workspace::defaultHandlerForMarkdown(), id) << "a failed change leaves the default as it was";
}

TEST(PasteboardTest, HoldsTheStringLastSet) {
    QUILLMERE_REQUIRE_DISPLAY();
    for (const std::string text : {"/home/someone/My Notes/read me.md", "ünïcode ✓\nsecond line"}) {
        Pasteboard::setString(text);
        std::optional<std::string> read;
        bool done = false;
        Pasteboard::string([&](std::optional<std::string> value) {
            read = std::move(value);
            done = true;
        });
        ASSERT_TRUE(quillmere::test::spinUntil([&] { return done; }, 2s));
        EXPECT_EQ(read, text);
    }
}
