// SPDX-License-Identifier: GPL-3.0-or-later
#include "welcome/FirstLaunch.h"

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"

#include "support/TestSupport.h"

#include <giomm/desktopappinfo.h>
#include <giomm/init.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using quillmere::FirstLaunch;
using quillmere::platform::Error;
using quillmere::platform::MainQueue;
using quillmere::platform::NotificationCenter;
using quillmere::test::TemporaryDirectory;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntry =
    "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=/bin/true %U\nMimeType=text/markdown;\n";

// A prefix with bin/quillmere and, when asked, our desktop entry in share/applications.
fs::path makePrefix(const TemporaryDirectory& scratch, const std::string& name, bool withEntry) {
    const auto executable = scratch.write(name + "/bin/quillmere", "#!/bin/sh\n");
    if (withEntry) scratch.write(name + "/share/applications/" + std::string(FirstLaunch::kDesktopEntry), kEntry);
    return executable;
}

std::optional<Error> makeDefaultAndWait() {
    std::optional<Error> result;
    bool done = false;
    FirstLaunch::makeDefault([&](std::optional<Error> error) {
        result = std::move(error);
        done = true;
    });
    EXPECT_FALSE(done) << "the completion comes on a later turn";
    MainQueue::drain();
    EXPECT_TRUE(done);
    return result;
}

class FirstLaunchDefault : public ::testing::Test {
protected:
    void TearDown() override { FirstLaunch::setExecutablePathForTesting({}); }
};

}  // namespace

TEST(FirstLaunchInstalled, NeedsTheDesktopEntryBesideTheExecutablesFolder) {
    TemporaryDirectory scratch;
    const auto installed = makePrefix(scratch, "usr", true);
    const auto bare = makePrefix(scratch, "opt", false);
    // An entry of another name, or one in the wrong folder, does not count.
    const auto otherEntry = scratch.write("other/bin/quillmere", "");
    scratch.write("other/share/applications/quillmere.desktop", kEntry);
    const auto notBin = scratch.write("lib/libexec/quillmere", "");
    scratch.write("lib/share/applications/" + std::string(FirstLaunch::kDesktopEntry), kEntry);
    // A folder named like the entry is no entry.
    const auto folderEntry = scratch.write("dir/bin/quillmere", "");
    fs::create_directories(scratch.path() / "dir/share/applications" / std::string(FirstLaunch::kDesktopEntry));

    struct Case {
        fs::path executable;
        bool installed;
    };
    for (const auto& [executable, expected] :
         {Case{installed, true}, Case{bare, false}, Case{otherEntry, false}, Case{notBin, false},
          Case{folderEntry, false}, Case{scratch.path() / "usr/bin/missing", false}, Case{{}, false}}) {
        EXPECT_EQ(FirstLaunch::isInstalled(executable), expected) << executable;
    }
}

TEST(FirstLaunchInstalled, ResolvesSymbolicLinks) {
    TemporaryDirectory scratch;
    const auto installed = makePrefix(scratch, "usr", true);
    const auto bare = makePrefix(scratch, "home/bin-only", false);
    // A link from an uninstalled place to the installed executable counts as installed...
    fs::create_directories(scratch.path() / "links/bin");
    fs::create_symlink(installed, scratch.path() / "links/bin/quillmere");
    scratch.write("links/share/applications/unrelated.desktop", kEntry);
    EXPECT_TRUE(FirstLaunch::isInstalled(scratch.path() / "links/bin/quillmere"));
    // ...and a link inside an installed prefix to an uninstalled executable does not.
    fs::create_directories(scratch.path() / "fake/bin");
    fs::create_symlink(bare, scratch.path() / "fake/bin/quillmere");
    scratch.write("fake/share/applications/" + std::string(FirstLaunch::kDesktopEntry), kEntry);
    EXPECT_FALSE(FirstLaunch::isInstalled(scratch.path() / "fake/bin/quillmere"));
    // A linked prefix folder resolves too.
    fs::create_directory_symlink(scratch.path() / "usr", scratch.path() / "usr-link");
    EXPECT_TRUE(FirstLaunch::isInstalled(scratch.path() / "usr-link/bin/quillmere"));
}

TEST(FirstLaunchInstalled, TheBuildTreeIsNotInstalled) {
    // The test runs from the build tree, as the program does when started from there.
    EXPECT_FALSE(FirstLaunch::isInstalled());
}

TEST_F(FirstLaunchDefault, AnUninstalledCopyFailsWithItsOwnErrorAndPostsNothing) {
    int posted = 0;
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(FirstLaunch::kDefaultMarkdownAppDidChange, [&] { ++posted; });
    const auto error = makeDefaultAndWait();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, (Error{"Quillmere", 1, "The default app could not be changed."}));
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(FirstLaunch::isDefault());
}

TEST_F(FirstLaunchDefault, AnInstalledCopyBecomesTheDefaultAndPostsOnce) {
    TemporaryDirectory scratch;
    FirstLaunch::setExecutablePathForTesting(makePrefix(scratch, "usr", true));
    int posted = 0;
    const auto observer =
        NotificationCenter::defaultCenter().addObserver(FirstLaunch::kDefaultMarkdownAppDidChange, [&] { ++posted; });

    // Installed, but the desktop does not know the entry yet: its refusal is passed on as it is.
    Gio::init();
    const auto refused = makeDefaultAndWait();
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->domain, "Quillmere");
    EXPECT_FALSE(refused->description.empty());
    EXPECT_EQ(posted, 0);

    // XDG_DATA_HOME is the test's own, so this never touches the user's settings.
    const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / std::string(FirstLaunch::kDesktopEntry)) << kEntry;
    // The desktop's application index notices new entries through a file monitor.
    ASSERT_TRUE(quillmere::test::spinUntil(
        [] { return bool(Gio::DesktopAppInfo::create(std::string(FirstLaunch::kDesktopEntry))); }, 3s));
    EXPECT_FALSE(FirstLaunch::isDefault());

    EXPECT_EQ(makeDefaultAndWait(), std::nullopt);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(FirstLaunch::isDefault());

    // Another application taking over is seen at once.
    const std::string other = "quillmere-first-launch-other.desktop";
    std::ofstream(applications / other) << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
                                           "MimeType=text/markdown;\n";
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return bool(Gio::DesktopAppInfo::create(other)); }, 3s));
    ASSERT_EQ(quillmere::platform::Workspace::setAsDefaultForMarkdown(other), std::nullopt);
    EXPECT_FALSE(FirstLaunch::isDefault());
}
