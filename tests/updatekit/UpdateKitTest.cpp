// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/UpdateFixtures.h"

#include "support/TestSupport.h"
#include "updatekit/Feed.h"
#include "updatekit/Installation.h"
#include "updatekit/Signature.h"
#include "updatekit/Version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// compareVersions yields -1, 0 or 1. Digit runs compare by value ("9" < "10", "007" == "7"), a
// missing trailing part sorts lower ("1.2" < "1.2.1"), an empty version sorts before "1", and
// letters compare in order ("2a" < "2b").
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

// Wraps the payload text as a JSON string beside a signature over Feed::signedMessage(payload).
// The payload stays text, so the signature covers its exact bytes.
std::string envelope(const SigningKey& key, const std::string& payload) {
    return nlohmann::json{{"signed", payload}, {"signature", key.sign(Feed::signedMessage(payload))}}.dump();
}

TEST(FeedTest, ReadsASignedFeedAndFindsTheNewestItemNumerically) {
    SigningKey key;
    const std::string digest(64, 'a');
    // Three entries: two downloadable builds with equal digests, and an information-only build
    // "15" with no url, length or digest.
    const auto payload = R"({"format": 2, "sequence": 7, "items": [
        {"version": "3", "displayVersion": "0.3", "url": "https://example.test/3.tar.gz", "length": 10, "sha256": ")" +
                         digest + R"("},
        {"version": "12", "displayVersion": "1.2", "url": "https://example.test/12.tar.gz", "length": 10, "sha256": ")" +
                         digest + R"("},
        {"version": "15", "informationOnly": true}
    ]})";
    const auto opened = Feed::open(envelope(key, payload), key.publicKeyBase64());
    ASSERT_TRUE(std::holds_alternative<Feed>(opened)) << std::get<quillmere::platform::Error>(opened).description;
    const auto& feed = std::get<Feed>(opened);
    EXPECT_EQ(feed.sequence, 7u);
    ASSERT_EQ(feed.items.size(), 3u);
    EXPECT_EQ(feed.items[1].sha256, digest);
    // With no displayVersion given, the entry shows its version "15".
    EXPECT_EQ(feed.items[2].displayVersion, "15");
    EXPECT_TRUE(feed.items[2].informationOnly);
    // newest(current) picks the highest version above current, information-only entries included.
    // The second argument names a build to leave out, so newest("9", "15") skips 15 and takes "12"
    // over "3" by value, although "3" sorts after "12" as text.
    EXPECT_EQ(feed.newest("2")->version, "15");
    EXPECT_EQ(feed.newest("15"), std::nullopt);
    EXPECT_EQ(feed.newest("9", "15")->version, "12");  // numeric, not textual; the skipped build left out
    // Only "15" is newer than "12", and it is left out, so nothing remains.
    EXPECT_EQ(feed.newest("12", "15"), std::nullopt);
}

// Nothing of a feed is read unless all of it is signed, and a signed feed with an entry that
// cannot be used says why.
TEST(FeedTest, RefusesEveryFeedItCannotTrustOrUseAndSaysWhy) {
    SigningKey key;
    const std::string digest(64, 'b');
    // Builds a one-entry payload. `extra` is spliced in after sha256, so a repeated key such as
    // "url" or "version" overrides the earlier one when the text is parsed.
    const auto item = [&](const std::string& extra) {
        return R"({"format": 2, "sequence": 1, "items": [{"version": "2", "url": "https://example.test/2.tar.gz", "length": 10, "sha256": ")" +
               digest + R"(")" + extra + "}]}";
    };
    const auto good = item("");
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    SigningKey other;
    // A valid envelope whose signed text is then replaced, so the signature no longer matches what
    // it covers.
    auto changed = nlohmann::json::parse(envelope(key, good));
    changed["signed"] = item(R"(, "displayVersion": "9.9")");
    // Each reason is a substring expected in the returned Error's description.
    const std::vector<Case> cases = {
        {"not json", "not json", "could not be read"},
        {"the first form", R"({"items": [{"version": "2", "signature": "x"}]})", "not signed"},
        {"signed by another key", envelope(other, good), "not signed"},
        {"changed after signing", changed.dump(), "not signed"},
        {"another format", envelope(key, R"({"format": 3, "sequence": 1, "items": []})"), "damaged"},
        {"no sequence", envelope(key, R"({"format": 2, "items": []})"), "damaged"},
        {"http address", envelope(key, item(R"(, "url": "http://example.test/2.tar.gz")")), "secure connection"},
        {"length as text", envelope(key, item(R"(, "length": "10")")), "damaged"},
        {"length over the cap", envelope(key, item(R"(, "length": )" + std::to_string(Feed::kMaximumArchiveBytes + 1))),
         "larger than"},
        {"digest not hexadecimal", envelope(key, item(R"(, "sha256": "zz")")), "damaged"},
        {"build naming another folder", envelope(key, item(R"(, "version": "../2")")), "damaged"},
        {"entry not an object", envelope(key, R"({"format": 2, "sequence": 1, "items": ["junk"]})"), "damaged"},
    };
    // Confirms the unchanged feed opens, so each refusal below comes from the one thing its case
    // changes.
    ASSERT_TRUE(std::holds_alternative<Feed>(Feed::open(envelope(key, good), key.publicKeyBase64())));
    for (const auto& c : cases) {
        const auto opened = Feed::open(c.text, key.publicKeyBase64());
        ASSERT_TRUE(std::holds_alternative<quillmere::platform::Error>(opened)) << c.name;
        const auto& description = std::get<quillmere::platform::Error>(opened).description;
        EXPECT_NE(description.find(c.reason), std::string::npos) << c.name << ": " << description;
    }
}

// The signing tool and the updater agree on the signed form.
TEST(FeedTest, TheSigningToolMakesFeedsTheUpdaterReads) {
    // Needs node on the path and QUILLMERE_SOURCE_DIR set; otherwise the test is reported as
    // unavailable.
    QUILLMERE_REQUIRE_PROGRAM("node");
    const char* source = std::getenv("QUILLMERE_SOURCE_DIR");
    if (!source) QUILLMERE_UNAVAILABLE("QUILLMERE_SOURCE_DIR names the checkout");
    const auto tool = fs::path(source) / "scripts/sign-update-feed.mjs";
    TemporaryDirectory folder;
    const auto key = folder.path() / "key.pem";
    const auto archive = folder.write("2.tar.gz", "archive bytes");
    ASSERT_EQ(std::system((tool.string() + " new-key " + key.string()).c_str()), 0);
    // The new private key must be readable and writable by its owner only, that is mode 0600.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto publicKey = quillmere::test::commandOutput(tool.string() + " public-key " + key.string());
    // Drops the trailing newlines of the command output so the key text compares exactly.
    publicKey.erase(publicKey.find_last_not_of('\n') + 1);
    const auto described =
        nlohmann::json::parse(quillmere::test::commandOutput(tool.string() + " describe " + archive.string()));
    EXPECT_EQ(described["sha256"], *Signature::sha256OfFile(archive));
    nlohmann::json item = {{"version", "2"}, {"displayVersion", "0.2"}, {"url", "https://example.test/2.tar.gz"}};
    // Merges the fields printed by describe into the entry; its sha256 was checked against
    // Signature::sha256OfFile just above.
    item.update(described);
    const auto payload =
        folder.write("payload.json", nlohmann::json{{"format", 2}, {"sequence", 3}, {"items", {item}}}.dump(2));
    const auto feed = quillmere::test::commandOutput(tool.string() + " sign " + key.string() + " " + payload.string());
    const auto opened = Feed::open(feed, publicKey);
    ASSERT_TRUE(std::holds_alternative<Feed>(opened)) << feed;
    EXPECT_EQ(std::get<Feed>(opened).sequence, 3u);
    // "archive bytes" is 13 bytes long, so the length written by describe reads back as 13.
    EXPECT_EQ(std::get<Feed>(opened).items.at(0).archiveLength, 13u);
    EXPECT_EQ(std::get<Feed>(opened).items.at(0).displayVersion, "0.2");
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
    const auto message = Feed::signedMessage("5 abc");
    const auto signature = key.sign(message);
    EXPECT_TRUE(Signature::verify(key.publicKeyBase64(), message, signature));
    EXPECT_FALSE(Signature::verify(other.publicKeyBase64(), message, signature));
    // The signature covers the whole message: signing "5 abc" does not vouch for "6 abc".
    EXPECT_FALSE(Signature::verify(key.publicKeyBase64(), Feed::signedMessage("6 abc"), signature));
    EXPECT_FALSE(Signature::verify(key.publicKeyBase64(), message, other.sign(message)));
    EXPECT_FALSE(Signature::verify(key.publicKeyBase64(), message, "not base64!"));
    EXPECT_FALSE(Signature::verify("", message, signature));
    // The length 6 is passed explicitly so the leading NUL bytes are part of the round-tripped
    // string.
    EXPECT_EQ(base64Decode(base64Encode(std::string("\0\1\2xyz", 6))), std::string("\0\1\2xyz", 6));
}

// <root>/current -> versions/1, with a stand-in executable.
struct Layout {
    // Declared before root, whose initialiser reads folder.path().
    TemporaryDirectory folder;
    fs::path root = folder.path() / "quillmere";

    Layout() {
        folder.write("quillmere/versions/1/bin/quillmere", "#!/bin/sh\nexit 0\n");
        fs::permissions(root / "versions/1/bin/quillmere", fs::perms(0755));
        // The link target is relative, "versions/1", which is what the switch tests read back.
        fs::create_directory_symlink("versions/1", root / "current");
    }
    // Detection starts from the executable's path as reached through the current link.
    [[nodiscard]] Installation installation() const { return Installation::detect(root / "current/bin/quillmere"); }
};

TEST(InstallationTest, OnlyTheVersionFolderLayoutUpdatesItself) {
    Layout layout;
    const auto installation = layout.installation();
    EXPECT_TRUE(installation.isUpdatable());
    // root() is the canonical path, with symlinks resolved.
    EXPECT_EQ(installation.root(), fs::canonical(layout.root));

    TemporaryDirectory prefix;
    prefix.write("bin/quillmere", "");
    const auto system = Installation::detect(prefix.path() / "bin/quillmere");
    EXPECT_FALSE(system.isUpdatable());
    // The reason text uses a typographic apostrophe (U+2019) in "system’s".
    EXPECT_NE(system.reason().find("system\u2019s packages"), std::string::npos);

    // `current` pointing elsewhere means this is not the running version.
    layout.folder.write("quillmere/versions/0/bin/quillmere", "");
    // An executable inside versions/0, while current points to versions/1, is not treated as
    // updatable.
    EXPECT_FALSE(Installation::detect(layout.root / "versions/0/bin/quillmere").isUpdatable());
}

// Each case writes an archive and extracts it as build "2". Every one must return an error and
// leave nothing outside the running version.
TEST(InstallationTest, RefusesEveryEntryThatWouldLandOutsideItsVersionFolder) {
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
    };
    // A valid executable is included so that each failure comes from the other entry; "no
    // executable" leaves it out on purpose.
    const ArchiveEntry exe{"bin/quillmere", Kind::File, "#!/bin/sh\n", 0755};
    const std::vector<Case> cases = {
        {"parent path", {exe, {"../escaped", Kind::File, "x"}}},
        {"parent inside", {exe, {"share/../../escaped", Kind::File, "x"}}},
        {"absolute path", {exe, {"/tmp/quillmere-escaped", Kind::File, "x"}}},
        {"link out", {exe, {"share/out", Kind::Link, "../../../escaped"}}},
        {"link chain out",
         [&] {
             // Each link alone stays inside; followed one after another they climb out.
             std::vector<ArchiveEntry> chain{exe, {"x/l0", Kind::Link, "."}};
             // Read as text, x/l1 = x/l0/.. is x again. Followed through the links, l0 is x, so l1
             // is the version folder, l2 is versions, l3 is the quillmere root, and each further
             // link climbs one more level. That puts l13 twelve levels above the version folder.
             for (int i = 1; i <= 13; ++i)
                 chain.push_back({"x/l" + std::to_string(i), Kind::Link, "l" + std::to_string(i - 1) + "/.."});
             chain.push_back({"x/escape", Kind::Link, "l13/escaped"});
             return chain;
         }()},
        {"absolute link", {exe, {"share/etc", Kind::Link, "/etc"}}},
        {"hard link", {exe, {"share/passwd", Kind::HardLink, "/etc/passwd"}}},
        {"special file", {exe, {"share/fifo", Kind::Fifo, ""}}},
        {"no executable", {{"share/readme", Kind::File, "x"}}},
    };
    for (const auto& c : cases) {
        Layout layout;
        const auto archive = layout.folder.path() / "update.tar.gz";
        quillmere::test::writeArchive(archive, c.entries);
        // The third argument is the progress callback; an empty one is passed here.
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

// Whatever modes the archive gives, files are 0644 or 0755 and folders 0755: never setuid,
// setgid or writable by others, also under a permissive umask.
TEST(InstallationTest, GivesEveryFileAndFolderAPlainMode) {
    Layout layout;
    const auto archive = layout.folder.path() / "update.tar.gz";
    // The modes include setuid and setgid with world write (06777), world-writable (0666), and
    // setgid execute (02711).
    quillmere::test::writeArchive(archive, {{"bin/quillmere", Kind::File, "#!/bin/sh\n", 06777},
                                            {"share/quillmere/page.html", Kind::File, "<p>two</p>", 0666},
                                            {"share/quillmere/tool", Kind::File, "#!/bin/sh\n", 02711},
                                            {"lib", Kind::Directory}});
    // A zero umask means no group or other write bit would be masked away, so the modes checked
    // below must be set by extract itself. The previous umask is restored right after.
    const mode_t previous = ::umask(0);
    const auto error = layout.installation().extract(archive, "2", {});
    ::umask(previous);
    ASSERT_FALSE(error) << error->description;
    const auto mode = [&](const char* relative) {
        struct stat status {};
        ::lstat((layout.root / "versions/2" / relative).c_str(), &status);
        // Masking with 07777 keeps the special bits as well as the permission bits, so a leftover
        // setuid or setgid bit would show.
        return status.st_mode & 07777;
    };
    // The execute bits decide the mode: 06777 becomes 0755, 0666 becomes 0644, and 02711 becomes
    // 0755.
    EXPECT_EQ(mode("bin/quillmere"), 0755u);
    EXPECT_EQ(mode("share/quillmere/page.html"), 0644u);
    EXPECT_EQ(mode("share/quillmere/tool"), 0755u);
    // The empty relative path checks the version folder itself.
    for (const char* folder : {"", "bin", "share", "share/quillmere", "lib"}) EXPECT_EQ(mode(folder), 0755u) << folder;
}

TEST(InstallationTest, UnpacksBesideTheRunningVersionAndSwitchesInOneStep) {
    Layout layout;
    const auto archive = layout.folder.path() / "update.tar.gz";
    // The leading "./" entry must be accepted, and the relative alias link must resolve inside the
    // new folder.
    quillmere::test::writeArchive(archive, {{"./", Kind::Directory},
                                            {"bin/quillmere", Kind::File, "#!/bin/sh\necho two\n", 0755},
                                            {"share/quillmere/page.html", Kind::File, "<p>two</p>"},
                                            {"share/quillmere/alias.html", Kind::Link, "page.html"}});
    std::vector<double> progress;
    const auto installation = layout.installation();
    // Extraction reports progress ending at 1.0, keeps versions/1, and leaves current unchanged.
    ASSERT_FALSE(installation.extract(archive, "2", [&](double f) { progress.push_back(f); }));
    EXPECT_EQ(readFile(layout.root / "versions/2/share/quillmere/alias.html"), "<p>two</p>");
    EXPECT_TRUE(fs::exists(layout.root / "versions/1/bin/quillmere"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/1");

    // switchTo replaces the link so current stays a symlink pointing to versions/2. An unknown
    // version returns an error and leaves the link where it was.
    ASSERT_FALSE(installation.switchTo("2"));
    EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/2");
    EXPECT_TRUE(fs::is_symlink(layout.root / "current"));
    EXPECT_TRUE(installation.switchTo("no-such-version"));
    EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/2");
}

// The watcher starts the new version and keeps it once it reports itself started, or puts the
// old one back when the new one ends without starting.
TEST(RelauncherTest, KeepsAStartedVersionAndRollsBackAFailedOne) {
    // Runs both outcomes, each in a fresh layout.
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
        // Switches current before relaunching, as an installed update would.
        ASSERT_FALSE(layout.installation().switchTo("2"));

        // The words after "--" are handed on to the started version; the log shows "/docs/a b.md"
        // arriving as one argument with its space kept.
        std::vector<std::string> arguments{
            "quillmere", Relauncher::kFlag, fs::canonical(layout.root).string(), "1", "2", "0", "--", "/docs/a b.md"};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        // A status comes back only when argv carries Relauncher::kFlag; the plain argv at 585 gets
        // none.
        const auto status = Relauncher::runIfAsked(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(status);
        // The versions write their lines as they run: wait for the last one expected.
        const std::string expectedLog = starts ? "new /docs/a b.md\n" : "new /docs/a b.md\nold /docs/a b.md\n";
        // Waits up to ten seconds for the scripts to finish writing.
        quillmere::test::spinUntil([&] { return readFile(log) == expectedLog; }, std::chrono::seconds(10));
        if (starts) {
            // A started build yields status 0, keeps current on versions/2, and removes
            // versions/1.
            EXPECT_EQ(*status, 0);
            EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/2");
            EXPECT_FALSE(fs::exists(layout.root / "versions/1"));
            EXPECT_EQ(readFile(log), "new /docs/a b.md\n");
        } else {
            // A failed build yields 1, current goes back to versions/1, and the old build runs
            // with the same arguments.
            EXPECT_EQ(*status, 1);
            EXPECT_EQ(fs::read_symlink(layout.root / "current"), "versions/1");
            // The version that did not start is gone, remembered, and told once.
            EXPECT_FALSE(fs::exists(layout.root / "versions/2"));
            EXPECT_EQ(readFile(log), "new /docs/a b.md\nold /docs/a b.md\n");
            const auto installation = layout.installation();
            EXPECT_EQ(installation.failedBuild(), "2");
            // takeRollBackNotice returns the failed build once and then nothing, while failedBuild
            // keeps reporting it.
            EXPECT_EQ(installation.takeRollBackNotice(), "2");
            EXPECT_EQ(installation.takeRollBackNotice(), std::nullopt);
            EXPECT_EQ(installation.failedBuild(), "2");
        }
    }
    char name[] = "quillmere";
    char* plain[] = {name, nullptr};
    // Without the flag, runIfAsked returns nothing.
    EXPECT_FALSE(Relauncher::runIfAsked(1, plain));
}

}  // namespace
