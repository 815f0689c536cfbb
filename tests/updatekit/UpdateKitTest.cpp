#include "support/UpdateFixtures.h"

#include "support/TestSupport.h"
#include "updatekit/Feed.h"
#include "updatekit/Installation.h"
#include "updatekit/Signature.h"
#include "updatekit/Version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace quillmere::updatekit;
using quillmere::test::ArchiveEntry;
using quillmere::test::readFile;
using quillmere::test::SigningKey;
using quillmere::test::TemporaryDirectory;
using Kind = ArchiveEntry::Kind;

namespace {

TEST(VersionTest, DigitsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"9", "10", -1},      {"10", "9", 1},  {"100", "100", 0}, {"99", "100", -1}, {"1.2.10", "1.2.9", 1},
        {"1.2", "1.2.1", -1}, {"007", "7", 0}, {"", "1", -1},     {"2a", "2b", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(FeedTest, KeepsDownloadableAndInformationItemsAndFindsTheNewest) {
    const auto items = Feed::parse(R"({"items": [
        {"version": "3", "displayVersion": "0.3", "url": "https://example.test/3.tar.gz", "length": 10, "signature": "x"},
        {"version": "12", "displayVersion": "1.2", "url": "https://example.test/12.tar.gz", "length": 10, "signature": "x"},
        {"version": "13", "url": "http://example.test/13.tar.gz", "length": 10, "signature": "x"},
        {"version": "14", "url": "https://example.test/14.tar.gz", "signature": "x"},
        {"version": "15", "informationOnly": true},
        {"displayVersion": "no build"},
        "junk"
    ]})");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[2].displayVersion, "15");
    EXPECT_TRUE((*items)[2].informationOnly);
    EXPECT_EQ(Feed::newest(*items, "2")->version, "15");
    EXPECT_EQ(Feed::newest(*items, "15"), std::nullopt);

    std::vector<UpdateItem> downloadable((*items).begin(), (*items).begin() + 2);
    EXPECT_EQ(Feed::newest(downloadable, "9")->version, "12");  // numeric, not textual
    EXPECT_EQ(Feed::newest(downloadable, "12"), std::nullopt);
    EXPECT_FALSE(Feed::parse("not json"));
    EXPECT_FALSE(Feed::parse(R"({"items": 3})"));
}

TEST(FeedTest, OnlyHttpsAddressesAreSecure) {
    EXPECT_TRUE(isHttpsURL("https://example.test/feed.json"));
    EXPECT_TRUE(isHttpsURL("HTTPS://example.test/"));
    EXPECT_FALSE(isHttpsURL("http://example.test/feed.json"));
    EXPECT_FALSE(isHttpsURL("https:///etc/passwd"));
    EXPECT_FALSE(isHttpsURL("file:///etc/passwd"));
    EXPECT_FALSE(isHttpsURL("https://"));
}

TEST(SignatureTest, AcceptsOnlyTheKeysSignatureOfThatMessage) {
    SigningKey key;
    SigningKey other;
    const auto message = Signature::signedMessage("5", "abc");
    const auto signature = key.sign(message);
    EXPECT_TRUE(Signature::verify(key.publicKeyBase64(), message, signature));
    EXPECT_FALSE(Signature::verify(other.publicKeyBase64(), message, signature));
    EXPECT_FALSE(Signature::verify(key.publicKeyBase64(), Signature::signedMessage("6", "abc"), signature));
    EXPECT_FALSE(Signature::verify(key.publicKeyBase64(), message, other.sign(message)));
    EXPECT_FALSE(Signature::verify(key.publicKeyBase64(), message, "not base64!"));
    EXPECT_FALSE(Signature::verify("", message, signature));
    EXPECT_EQ(base64Decode(base64Encode(std::string("\0\1\2xyz", 6))), std::string("\0\1\2xyz", 6));
}

// <root>/current -> versions/1, with a stand-in executable.
struct Layout {
    TemporaryDirectory folder;
    fs::path root = folder.path() / "quillmere";

    Layout() {
        folder.write("quillmere/versions/1/bin/quillmere", "#!/bin/sh\nexit 0\n");
        fs::permissions(root / "versions/1/bin/quillmere", fs::perms(0755));
        fs::create_directory_symlink("versions/1", root / "current");
    }
    [[nodiscard]] Installation installation() const { return Installation::detect(root / "current/bin/quillmere"); }
};

TEST(InstallationTest, OnlyTheVersionFolderLayoutUpdatesItself) {
    Layout layout;
    const auto installation = layout.installation();
    EXPECT_TRUE(installation.isUpdatable());
    EXPECT_EQ(installation.root(), fs::canonical(layout.root));

    TemporaryDirectory prefix;
    prefix.write("bin/quillmere", "");
    const auto system = Installation::detect(prefix.path() / "bin/quillmere");
    EXPECT_FALSE(system.isUpdatable());
    EXPECT_NE(system.reason().find("system\u2019s packages"), std::string::npos);

    // `current` pointing elsewhere means this is not the running version.
    layout.folder.write("quillmere/versions/0/bin/quillmere", "");
    EXPECT_FALSE(Installation::detect(layout.root / "versions/0/bin/quillmere").isUpdatable());
}

TEST(InstallationTest, RefusesEveryEntryThatWouldLandOutsideItsVersionFolder) {
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
    };
    const ArchiveEntry exe{"bin/quillmere", Kind::File, "#!/bin/sh\n", 0755};
    const std::vector<Case> cases = {
        {"parent path", {exe, {"../escaped", Kind::File, "x"}}},
        {"parent inside", {exe, {"share/../../escaped", Kind::File, "x"}}},
        {"absolute path", {exe, {"/tmp/quillmere-escaped", Kind::File, "x"}}},
        {"link out", {exe, {"share/out", Kind::Link, "../../../escaped"}}},
        {"absolute link", {exe, {"share/etc", Kind::Link, "/etc"}}},
        {"hard link", {exe, {"share/passwd", Kind::HardLink, "/etc/passwd"}}},
        {"special file", {exe, {"share/fifo", Kind::Fifo, ""}}},
        {"no executable", {{"share/readme", Kind::File, "x"}}},
    };
    for (const auto& c : cases) {
        Layout layout;
        const auto archive = layout.folder.path() / "update.tar.gz";
        quillmere::test::writeArchive(archive, c.entries);
        const auto error = layout.installation().extract(archive, "2", {});
        EXPECT_TRUE(error) << c.name;
        EXPECT_FALSE(fs::exists(layout.root / "versions/2")) << c.name;
        EXPECT_FALSE(fs::exists(layout.root / "escaped")) << c.name;
        EXPECT_FALSE(fs::exists(layout.root / "versions/escaped")) << c.name;
        // Nothing left behind but the running version.
        EXPECT_EQ(std::distance(fs::directory_iterator(layout.root / "versions"), fs::directory_iterator()), 1)
            << c.name;
    }
}

TEST(InstallationTest, UnpacksBesideTheRunningVersionAndSwitchesInOneStep) {
    Layout layout;
    const auto archive = layout.folder.path() / "update.tar.gz";
    quillmere::test::writeArchive(archive, {{"./", Kind::Directory},
                                            {"bin/quillmere", Kind::File, "#!/bin/sh\necho two\n", 0755},
                                            {"share/quillmere/page.html", Kind::File, "<p>two</p>"},
                                            {"share/quillmere/alias.html", Kind::Link, "page.html"}});
    std::vector<double> progress;
    const auto installation = layout.installation();
    ASSERT_FALSE(installation.extract(archive, "2", [&](double f) { progress.push_back(f); }));
    EXPECT_EQ(readFile(layout.root / "versions/2/share/quillmere/alias.html"), "<p>two</p>");
    EXPECT_TRUE(fs::exists(layout.root / "versions/1/bin/quillmere"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/1");

    ASSERT_FALSE(installation.switchTo("2"));
    EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/2");
    EXPECT_TRUE(fs::is_symlink(layout.root / "current"));
    EXPECT_TRUE(installation.switchTo("no-such-version"));
    EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/2");
}

// The watcher starts the new version and keeps it once it reports itself started, or puts the
// old one back when the new one ends without starting.
TEST(RelauncherTest, KeepsAStartedVersionAndRollsBackAFailedOne) {
    for (const bool starts : {true, false}) {
        Layout layout;
        const auto log = layout.folder.path() / "log";
        layout.folder.write("quillmere/versions/1/bin/quillmere",
                            "#!/bin/sh\necho old \"$@\" >> " + log.string() + "\n");
        const std::string newScript =
            starts ? "#!/bin/sh\ntouch \"$(dirname \"$0\")/../.started\"\necho new \"$@\" >> " + log.string() + "\n"
                   : "#!/bin/sh\necho new \"$@\" >> " + log.string() + "\nexit 1\n";
        layout.folder.write("quillmere/versions/2/bin/quillmere", newScript);
        fs::permissions(layout.root / "versions/2/bin/quillmere", fs::perms(0755));
        ASSERT_FALSE(layout.installation().switchTo("2"));

        std::vector<std::string> arguments{
            "quillmere", Relauncher::kFlag, fs::canonical(layout.root).string(), "1", "2", "0", "--", "/docs/a b.md"};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        const auto status = Relauncher::runIfAsked(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(status);
        // The versions write their lines as they run: wait for the last one expected.
        const std::string expectedLog = starts ? "new /docs/a b.md\n" : "new /docs/a b.md\nold /docs/a b.md\n";
        quillmere::test::spinUntil([&] { return readFile(log) == expectedLog; }, std::chrono::seconds(10));
        if (starts) {
            EXPECT_EQ(*status, 0);
            EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/2");
            EXPECT_FALSE(fs::exists(layout.root / "versions/1"));
            EXPECT_EQ(readFile(log), "new /docs/a b.md\n");
        } else {
            EXPECT_EQ(*status, 1);
            EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/1");
            EXPECT_TRUE(fs::exists(layout.root / "versions/2"));
            EXPECT_EQ(readFile(log), "new /docs/a b.md\nold /docs/a b.md\n");
        }
    }
    char name[] = "quillmere";
    char* plain[] = {name, nullptr};
    EXPECT_FALSE(Relauncher::runIfAsked(1, plain));
}

}  // namespace
