// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Graphics.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include "support/FakeFileManager.h"
#include "support/TestSupport.h"

#include <gio/gio.h>
#include <giomm/desktopappinfo.h>
#include <giomm/init.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using quillmere::platform::Pasteboard;
using quillmere::platform::Workspace;
using namespace std::chrono_literals;

namespace {

// Records what would have been launched; nothing is started.
class WorkspaceTest : public ::testing::Test {
protected:
    // Every URI the Workspace would start is appended to launched_, and the completion is reported
    // at once with no error, so nothing is really opened.
    void SetUp() override {
        Workspace::setLauncherForTesting([this](const std::string& uri, Workspace::Completion done) {
            launched_.push_back(uri);
            done(std::nullopt);
        });
    }
    // Clearing the launcher with an empty function after each test keeps the recorder, which
    // captures this fixture, from being called once the fixture is gone.
    void TearDown() override { Workspace::setLauncherForTesting({}); }

    // URIs in the order the launcher received them; tests compare whole vectors, so both content
    // and order matter.
    std::vector<std::string> launched_;
};

}  // namespace

TEST_F(WorkspaceTest, OpenUriPassesOnlyAbsoluteUris) {
    // The refused inputs cover empty input, relative and absolute paths without a scheme, a
    // fragment-only and a network-path reference, spaces in a scheme or host, an embedded newline
    // and a DEL byte.
    for (const char* refused : {"", "notes.md", "docs/notes.md", "/home/someone/notes.md", "#top", "//host/path",
                                "has space:x", "https://exa mple.org/", "https://example.org/\nx", "mailto:a@b\x7f"}) {
        EXPECT_FALSE(Workspace::openURI(refused)) << refused;
    }
    // Not one refused input may reach the launcher.
    EXPECT_TRUE(launched_.empty());

    const std::vector<std::string> accepted = {"https://example.org/a?b=c#d", "mailto:someone@example.org", "tel:+123",
                                               "file:///tmp/a%20b.md"};
    for (const auto& uri : accepted) EXPECT_TRUE(Workspace::openURI(uri)) << uri;
    // The accepted URIs keep their query, fragment and existing percent escapes, so equality with
    // `accepted` shows openURI neither rewrites nor re-encodes them.
    EXPECT_EQ(launched_, accepted) << "each URI is handed on as it is";
}

TEST_F(WorkspaceTest, OpenFileHandsOnAFileUri) {
    // The relative path is refused before any launch, so launched_ ends up holding only the entry
    // from the next call.
    EXPECT_FALSE(Workspace::openFile("relative/notes.md"));
    EXPECT_TRUE(Workspace::openFile("/tmp/My Notes/../Notes/a b#1.png"));
    // Traced: "/tmp/My Notes/../Notes/a b#1.png" loses "My Notes/.." to give /tmp/Notes/a b#1.png,
    // then the space becomes %20 and '#' becomes %23 so it is not read as a fragment.
    EXPECT_EQ(launched_, std::vector<std::string>{"file:///tmp/Notes/a%20b%231.png"});
}

TEST_F(WorkspaceTest, RevealFallsBackToTheFolderWithoutAFileManager) {
    // The test bus has no org.freedesktop.FileManager1 service, so the call fails and the folder opens.
    bool done = false;
    auto method = Workspace::RevealMethod::none;
    std::optional<std::string> error;
    // Timing the call shows revealFile returns before any bus reply arrives; the result is
    // delivered later through the callback.
    const auto start = std::chrono::steady_clock::now();
    Workspace::revealFile("/tmp/some folder/notes.md", [&](Workspace::RevealMethod m, std::optional<std::string> e) {
        done = true;
        method = m;
        error = std::move(e);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "revealing never waits for the bus";
    // done is still false right after the call, so the callback is not run synchronously, even
    // though the bus call will fail.
    EXPECT_FALSE(done);
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return done; }, 3s));
    EXPECT_EQ(method, Workspace::RevealMethod::folder);
    EXPECT_FALSE(error);
    // The fallback opens the parent folder, "/tmp/some folder", as a file URI with the space
    // escaped; the error stays empty because the fallback itself succeeded.
    EXPECT_EQ(launched_, std::vector<std::string>{"file:///tmp/some%20folder"});
}

TEST_F(WorkspaceTest, RevealAsksTheFileManagerToShowTheFile) {
    quillmere::test::FakeFileManager manager;
    // The test stops early if the fake file manager never reports owning its name, which the
    // message attributes to a missing session bus.
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return manager.owned; }, 2s)) << "no session bus";
    std::optional<Workspace::RevealMethod> method;
    Workspace::revealFile("/tmp/some folder/notes #1.md", [&](Workspace::RevealMethod m, std::optional<std::string> e) {
        method = m;
        EXPECT_FALSE(e);
    });
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return method.has_value(); }, 3s));
    EXPECT_EQ(*method, Workspace::RevealMethod::fileManager);
    // The file manager receives the file's own URI rather than its folder, with the space and '#'
    // escaped, and launched_ stays empty because no folder fallback ran.
    EXPECT_EQ(manager.shown, std::vector<std::string>{"file:///tmp/some%20folder/notes%20%231.md"});
    EXPECT_TRUE(launched_.empty());
}

TEST_F(WorkspaceTest, RevealRefusesARelativePath) {
    bool done = false;
    // method starts as folder so that checking for none proves the callback really set it.
    auto method = Workspace::RevealMethod::folder;
    Workspace::revealFile("notes.md", [&](Workspace::RevealMethod m, std::optional<std::string> e) {
        done = true;
        method = m;
        EXPECT_TRUE(e);
    });
    // Even a path refused outright completes asynchronously.
    EXPECT_FALSE(done);
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return done; }, 1s));
    EXPECT_EQ(method, Workspace::RevealMethod::none);
    EXPECT_TRUE(launched_.empty());
}

// No fixture here, so no launcher override is installed and the real launcher runs.
TEST(WorkspaceLaunch, AUriWithoutHandlerReportsAnError) {
    // The outer optional records whether the callback ran, the inner one holds the error, so "not
    // yet called" and "called without error" stay distinct.
    std::optional<std::optional<std::string>> result;
    // openURI returns true because the URI is well formed; the missing handler only shows up later
    // as an error through the completion.
    ASSERT_TRUE(Workspace::openURI("quillmere-test-unhandled:thing",
                                   [&](std::optional<std::string> error) { result = std::move(error); }));
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return result.has_value(); }, 3s));
    EXPECT_TRUE(result->has_value());
}

TEST(WorkspaceMarkdown, SetsAndReadsTheDefaultApplication) {
    // XDG_DATA_HOME and XDG_CONFIG_HOME are the test's own, so this never touches the user's settings.
    const std::filesystem::path applications = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(applications);
    const std::string id = "quillmere-workspace-test.desktop";
    quillmere::test::TemporaryDirectory scratch;
    // The entry is written to a scratch folder and copied with overwrite_existing, so a copy left
    // by an earlier run does not make the copy fail.
    std::filesystem::copy_file(scratch.write(id,
                                             "[Desktop Entry]\nType=Application\nName=Workspace Test\n"
                                             "Exec=/bin/true %U\nMimeType=text/markdown;\n"),
                               applications / id, std::filesystem::copy_options::overwrite_existing);
    Gio::init();
    // The desktop's application index notices new entries through a file monitor.
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return bool(Gio::DesktopAppInfo::create(id)); }, 3s));

    // setAsDefaultForMarkdown returns nullopt on success and an error string otherwise.
    EXPECT_EQ(Workspace::setAsDefaultForMarkdown(id), std::nullopt);
    EXPECT_EQ(Workspace::defaultHandlerForMarkdown(), id);
    EXPECT_TRUE(Workspace::setAsDefaultForMarkdown("quillmere-no-such-app.desktop").has_value());
    EXPECT_EQ(Workspace::defaultHandlerForMarkdown(), id) << "a failed change leaves the default as it was";
}

TEST(PasteboardTest, HoldsTheStringLastSet) {
    QUILLMERE_REQUIRE_DISPLAY();
    // A path with spaces and multi-byte UTF-8 text with a newline check that the text survives
    // byte for byte.
    for (const std::string text : {"/home/someone/My Notes/read me.md", "ünïcode ✓\nsecond line"}) {
        Pasteboard::setString(text);
        std::optional<std::string> read;
        bool done = false;
        // The read is asynchronous, so the test spins the main loop until the callback sets done.
        Pasteboard::string([&](std::optional<std::string> value) {
            read = std::move(value);
            done = true;
        });
        ASSERT_TRUE(quillmere::test::spinUntil([&] { return done; }, 2s));
        EXPECT_EQ(read, text);
    }
}

// Another program reads large texts in increments (INCR); the transfer must never wait on the
// main loop that serves it.
TEST(PasteboardTest, ServesLargeTextToAnotherProgram) {
    QUILLMERE_REQUIRE_DISPLAY();
    // xclip reads X selections, so the test is skipped when there is no X display to read from.
    if (!std::getenv("DISPLAY")) QUILLMERE_UNAVAILABLE("the second client reads an X selection");
    QUILLMERE_REQUIRE_PROGRAM("xclip");
    // target is the selection target xclip asks for; unit is repeated until the text reaches size
    // bytes.
    struct Case {
        const char* target;
        std::string unit;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"UTF8_STRING", "## Notes ✓ — ünïcode\nA line of text.\n", 1'000'000},
        {"UTF8_STRING", "## Notes ✓ — ünïcode\nA line of text.\n", 30'000'000},
        // Latin text goes through GTK's own conversion stream.
        {"STRING", "# Plain\nA line of text.\n", 1'000'000},
    };
    for (const auto& c : cases) {
        // The text ends up at least size bytes long, overshooting by less than one unit.
        std::string text;
        while (text.size() < c.size) text += c.unit;
        Pasteboard::setString(text);

        quillmere::test::TemporaryDirectory folder;
        const auto output = folder.path() / "pasted";
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        // xclip's output goes straight to a file, so the test never has to drain a pipe while its
        // main loop serves the selection.
        g_subprocess_launcher_set_stdout_file_path(launcher, output.c_str());
        const char* argv[] = {"xclip", "-o", "-selection", "clipboard", "-t", c.target, nullptr};
        GSubprocess* reader = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
        g_object_unref(launcher);
        ASSERT_NE(reader, nullptr);

        // A blocked main loop never returns to the test: the watchdog reports it.
        std::mutex mutex;
        std::condition_variable finished;
        bool over = false;
        // A stuck main loop would never let spinUntil reach its own 60s timeout, so this thread
        // aborts the whole process after 90s instead.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            // The predicate covers spurious wakeups and a notify that arrives before the wait
            // starts.
            if (!finished.wait_for(lock, 90s, [&] { return over; })) {
                std::fprintf(stderr, "the main loop blocked while another program read %zu bytes\n", text.size());
                std::abort();
            }
        });
        bool done = false;
        g_subprocess_wait_async(
            reader, nullptr, +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
        const bool read = quillmere::test::spinUntil([&] { return done; }, 60s);
        {
            std::lock_guard lock(mutex);
            // over is set under the mutex so the watchdog cannot miss it between testing the
            // predicate and waiting.
            over = true;
        }
        finished.notify_one();
        watchdog.join();
        // The exit status is only read once the process has ended; -1 stands for a timeout.
        const int status = read ? g_subprocess_get_exit_status(reader) : -1;
        if (!read) {
            // A timed-out xclip is killed and briefly waited for, so the pending wait callback,
            // which writes through a pointer to done, can still run while done exists.
            g_subprocess_force_exit(reader);
            quillmere::test::spinUntil([&] { return done; }, 5s);
        }
        g_object_unref(reader);
        ASSERT_TRUE(read) << c.target << " " << c.size;
        EXPECT_EQ(status, 0);
        std::string pasted = quillmere::test::readFile(output);
        // GTK's conversion to the X11 text encodings ends the text with a NUL.
        if (std::string_view(c.target) == "STRING" && pasted.ends_with('\0')) pasted.pop_back();
        EXPECT_EQ(pasted.size(), text.size()) << c.target;
        EXPECT_TRUE(pasted == text) << c.target << ": the other program receives the text as it is";
        // The program still answers after the transfer.
        bool answered = false;
        // Seeing queued work run shows that the main loop is free again after the transfer.
        quillmere::platform::MainQueue::async([&] { answered = true; });
        EXPECT_TRUE(quillmere::test::spinUntil([&] { return answered; }, 2s));
    }
}

// A program really started for a link: its environment is the one this process was given, less
// the renderer choice the process made for itself.
TEST(WorkspaceLaunchTest, ALaunchedProgramDoesNotInheritTheRendererChoice) {
    // value is nullopt when the variable was unset, so the end of the test can restore the
    // environment exactly.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"GSK_RENDERER", "GDK_DEBUG", "WEBKIT_DISABLE_DMABUF_RENDERER"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    // What the user set: a debug flag and the WebKit choice stay as they were.
    unsetenv("GSK_RENDERER");
    setenv("GDK_DEBUG", "interactive", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
    // The asserts below show the effect: GSK_RENDERER becomes cairo and gl-disable is appended to
    // GDK_DEBUG; the launched program must see neither, yet keep the user's own values.
    quillmere::platform::Graphics::useSoftwareRendering();
    ASSERT_STREQ(std::getenv("GSK_RENDERER"), "cairo");
    ASSERT_STREQ(std::getenv("GDK_DEBUG"), "interactive,gl-disable");

    // A handler for a scheme of the test's own, which writes its environment to a file.
    quillmere::test::TemporaryDirectory folder;
    const auto output = folder.path() / "environment";
    // The script writes to a .part file and then renames it, so the output appears only when
    // complete and the existence check never reads half a file.
    const auto script = folder.write("handler.sh", "#!/bin/sh\nenv > '" + output.string() + ".part' && mv '" +
                                                       output.string() + ".part' '" + output.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string desktopId = "quillmere-environment-test-" + std::to_string(::getpid()) + ".desktop";
    // The process id in the desktop id and scheme keeps test runs that overlap from sharing one
    // handler.
    const std::string scheme = "x-quillmere-env" + std::to_string(::getpid());
    const auto applications = std::filesystem::path(g_get_user_data_dir()) / "applications";
    std::filesystem::create_directories(applications);
    const auto entry = applications / desktopId;
    {
        // The temporary stream closes and flushes at the end of the statement, before GIO reads
        // the entry.
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Environment\nExec=" << script.string()
                             << " %u\nMimeType=x-scheme-handler/" << scheme << ";\nNoDisplay=true\n";
    }
    Gio::init();
    Glib::RefPtr<Gio::DesktopAppInfo> handler;
    // The desktop's index of applications notices the new entry through its watch.
    ASSERT_TRUE(
        quillmere::test::spinUntil([&] { return bool(handler = Gio::DesktopAppInfo::create(desktopId)); }, 10s));
    handler->set_as_default_for_type("x-scheme-handler/" + scheme);

    // error starts as "no answer" so a failure message shows whether the completion ever ran.
    std::optional<std::string> error = std::string("no answer");
    ASSERT_TRUE(Workspace::openURI(scheme + ":notes", [&](std::optional<std::string> result) { error = result; }));
    EXPECT_TRUE(quillmere::test::spinUntil([&] { return std::filesystem::exists(output); }, 10s))
        << "the handler ran" << (error ? ": " + *error : "");
    // The leading newline lets each search match "\nNAME=" at a line start, the first line
    // included.
    const std::string environment = "\n" + quillmere::test::readFile(output);
    EXPECT_EQ(environment.find("\nGSK_RENDERER="), std::string::npos) << environment;
    // The match must be exactly "interactive" up to the newline, so an appended gl-disable would
    // fail it.
    EXPECT_NE(environment.find("\nGDK_DEBUG=interactive\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("\nWEBKIT_DISABLE_DMABUF_RENDERER=0\n"), std::string::npos) << environment;

    std::filesystem::remove(entry);
    // Each saved variable is set back to its old value or unset again, leaving the environment as
    // the test found it.
    for (const auto& variable : saved) {
        if (variable.value) setenv(variable.name, variable.value->c_str(), 1);
        else unsetenv(variable.name);
    }
}
