// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackServer.h"
#include "support/UpdateFixtures.h"

#include "support/TestSupport.h"
#include "platform/MainQueue.h"
#include "updatekit/Signature.h"
#include "updatekit/SoupTransport.h"
#include "updatekit/Updater.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace quillmere::updatekit;
using quillmere::platform::Error;
using quillmere::test::ArchiveEntry;
using quillmere::test::HttpsServer;
using quillmere::test::LoopbackServer;
using quillmere::test::readFile;
using quillmere::test::SigningKey;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;

namespace {

// The feed as the signing tool makes it: the payload's text and its signature.
std::string signedFeed(const SigningKey& key, const std::string& itemsJson, std::uint64_t sequence = 1) {
    // The payload is built as text rather than as a JSON object, so the signature covers these
    // exact bytes; with sequence 5 and no items it reads {"format": 2, "sequence": 5, "items":
    // []}.
    const auto payload =
        R"({"format": 2, "sequence": )" + std::to_string(sequence) + R"(, "items": [)" + itemsJson + "]}";
    // The payload stays a string inside the envelope. The key signs Feed::signedMessage(payload)
    // rather than the payload itself, so a test that edits "signed" afterwards breaks the
    // signature.
    return nlohmann::json{{"signed", payload}, {"signature", key.sign(Feed::signedMessage(payload))}}.dump();
}

// Signature hashes only files, so the bytes are first written to a scratch folder.
std::string sha256(const std::string& bytes) {
    TemporaryDirectory folder;
    // The result is dereferenced without a check, so every caller here relies on hashing the file
    // it just wrote succeeding.
    return *Signature::sha256OfFile(folder.write("bytes", bytes));
}

// Records every callback in order and answers as told.
class RecordingDriver final : public UserDriver {
public:
    // Callback names in the order they arrived. Consecutive download and extraction progress
    // reports collapse into one "data" or "extractionProgress" entry, so expected sequences do not
    // depend on how many chunks arrive.
    std::vector<std::string> calls;
    // The last error shown; tests that run several rounds reset it between them.
    std::optional<Error> error;
    // Given to both the update-found prompt and the ready-to-install prompt, so Dismiss declines
    // at the first one.
    UserChoice answer = UserChoice::Install;
    // When set, the stored download cancellation is called from inside the first data report.
    bool cancelOnFirstData = false;
    // Set by showDownloadInitiated and cleared when used, so it runs at most once.
    std::function<void()> cancellation;
    // Sum of every reported chunk length, compared against the archive size.
    std::uint64_t received = 0;
    std::optional<UpdateItem> found;
    // The state passed with the last offer; tests read userInitiated and stage from it.
    UpdateState foundState;
    // Runs inside the extracting callback, which lets a test change files between the check and
    // the unpacking.
    std::function<void()> onExtracting;
    // The cancel handle of a check the user asked for; stored so a test can stop a check while its
    // request is outstanding.
    std::function<void()> checkCancellation;

    // Linear search over calls; true if the name was recorded at any point.
    [[nodiscard]] bool called(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }

    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override {
        calls.push_back("checking");
        checkCancellation = std::move(cancel);
    }
    // The reply is sent before returning, so the updater gets the answer from inside this
    // callback.
    void showUpdateFound(const UpdateItem& item, const UpdateState& state, Reply reply) override {
        calls.push_back("found");
        found = item;
        foundState = state;
        reply(answer);
    }
    void showDownloadInitiated(std::function<void()> cancel) override {
        calls.push_back("downloadInitiated");
        cancellation = std::move(cancel);
    }
    void showDownloadExpectedContentLength(std::uint64_t) override { calls.push_back("expectedLength"); }
    void showDownloadReceivedDataOfLength(std::uint64_t length) override {
        // A new "data" entry is added only when the previous call was not already "data".
        if (calls.back() != "data") calls.push_back("data");
        received += length;
        // std::exchange empties the handle before calling it, so later chunks of the same download
        // do not cancel a second time.
        if (cancelOnFirstData && cancellation) std::exchange(cancellation, nullptr)();
    }
    void showDownloadStartedExtracting() override {
        calls.push_back("extracting");
        if (onExtracting) onExtracting();
    }
    void showExtractionProgress(double) override {
        // Same collapsing as for download data: one entry per run of progress reports.
        if (calls.back() != "extractionProgress") calls.push_back("extractionProgress");
    }
    void showReadyToInstallAndRelaunch(Reply reply) override {
        calls.push_back("ready");
        // The same stored answer decides whether the ready update is installed.
        reply(answer);
    }
    void showInstallingUpdate(bool terminated, std::function<void()>) override {
        // The flag picks the recorded name: "installing" when the host agreed to terminate and
        // "installingNotTerminated" when it did not. The second callback is ignored.
        calls.push_back(terminated ? "installing" : "installingNotTerminated");
    }
    void showUpdateNotFound(const Error&, std::function<void()> ack) override {
        calls.push_back("notFound");
        // Acknowledging at once lets the updater finish the session without waiting on a user.
        ack();
    }
    void showUpdaterError(const Error& e, std::function<void()> ack) override {
        calls.push_back("error");
        error = e;
        // The error is stored before the acknowledgement so it can be inspected after the session
        // ends.
        ack();
    }
    void showUpdateInFocus() override { calls.push_back("inFocus"); }
    void dismissUpdateInstallation() override { calls.push_back("dismiss"); }
};

// An updatable installation of build 1, a signing key, a server and an updater over it.
struct UpdateWorld {
    // Every path below lives in this folder, so each world is independent of the others.
    TemporaryDirectory folder;
    fs::path root = folder.path() / "quillmere";
    fs::path log = folder.path() / "watcher.log";
    SigningKey key;
    HttpsServer server;
    // The transport trusts the test server's certificate, which lets https downloads from it
    // succeed.
    SoupTransport transport{server.trust()};
    RecordingDriver driver;
    // The answer the host gives when the updater asks to quit; false models the user keeping the
    // app open.
    bool terminate = true;
    // Held by pointer so a test can destroy the updater on purpose with reset().
    std::unique_ptr<Updater> updater;

    UpdateWorld() {
        // The running version's executable stands in for the watcher: it records how it was asked.
        folder.write("quillmere/versions/1/bin/quillmere", "#!/bin/sh\necho \"$@\" >> " + log.string() + "\n");
        // Mode 0755 makes the script executable; without it nothing could be run and the log would
        // never appear.
        fs::permissions(root / "versions/1/bin/quillmere", fs::perms(0755));
        // current is a relative symlink to versions/1; Installation::detect is given a path
        // through it, and tests read it back to see which version is current.
        fs::create_directory_symlink("versions/1", root / "current");
    }

    // An archive of build `build`, served at /<name>, and its feed item.
    std::string archive(const std::string& name, const std::string& build) {
        // The archive is written inside the world's folder, so its bytes can be served and hashed.
        const auto file = folder.path() / name;
        // The build file's content records which archive was unpacked; tests read it to tell build
        // 2 from another archive.
        quillmere::test::writeArchive(file, {{"bin/quillmere", ArchiveEntry::Kind::File, "#!/bin/sh\n", 0755},
                                             {"share/quillmere/build", ArchiveEntry::Kind::File, build}});
        // Returns the archive's raw bytes for serving and hashing.
        return readFile(file);
    }

    // The feed item of an archive served at `path`.
    std::string item(const std::string& build, const std::string& path, const std::string& bytes,
                     std::optional<std::size_t> length = {}, std::optional<std::string> url = {}) {
        // The digest always comes from the given bytes, while url and length can be overridden, so
        // one field can be made wrong while the rest stay right. For build "2", displayVersion
        // becomes "0.2".
        return nlohmann::json{{"version", build},
                              {"displayVersion", "0." + build},
                              {"url", url.value_or(server.url(path))},
                              {"length", length.value_or(bytes.size())},
                              {"sha256", sha256(bytes)}}
            .dump();
    }

    void serveFeed(const std::string& itemsJson, std::uint64_t sequence = 1) {
        // The item text is wrapped in a signed feed with the world's own key and served as
        // /feed.json.
        server.serve("/feed.json", signedFeed(key, itemsJson, sequence));
    }

    Updater& make(std::string feedURL = {}) {
        // Without an argument the updater reads the world's https feed.
        if (feedURL.empty()) feedURL = server.url("/feed.json");
        Updater::Host host;
        host.runningBuild = "1";
        // done is called synchronously with the current value of terminate, so a test can flip it
        // between checks.
        host.requestTermination = [this](std::function<void(bool)> done) { done(terminate); };
        // A single open document; the hand-over is expected to pass it after "--".
        host.openDocuments = [] { return std::vector<std::string>{"/docs/a.md"}; };
        // Replaces any earlier updater and its session.
        updater =
            std::make_unique<Updater>(UpdateConfiguration{feedURL, key.publicKeyBase64()},
                                      Installation::detect(root / "current/bin/quillmere"), host, transport, driver);
        return *updater;
    }

    void answer(UserChoice choice) { driver.answer = choice; }

    bool finished() const {
        // The session counts as over once it installs, is dismissed or finds nothing;
        // "installingNotTerminated" does not count.
        return driver.called("installing") || driver.called("dismiss") || driver.called("notFound");
    }
};

// The full path: check, offer, download, verify, unpack, switch current and run the new version
// with the old one's documents.
TEST(UpdaterTest, FindsDownloadsChecksUnpacksAndHandsOverToTheNewVersion) {
    UpdateWorld world;
    const auto bytes = world.archive("2.tar.gz", "2");
    world.server.serve("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    auto& updater = world.make();
    std::vector<bool> canCheck;
    // Records every change to whether a check may start, in order.
    updater.observeCanCheck([&](bool value) { canCheck.push_back(value); });
    // start() returns an error only when the updater cannot run; none is expected here.
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    // Pumps the event loop until one of the ending callbacks has been recorded.
    ASSERT_TRUE(spinUntil([&] { return world.finished(); }));

    const std::vector<std::string> expected{"checking",           "found", "downloadInitiated",
                                            "expectedLength",     "data",  "extracting",
                                            "extractionProgress", "ready", "installing"};
    // The background check queued by start() finds the session already running and stays quiet.
    EXPECT_EQ(world.driver.calls, expected);
    // The offer came from checkForUpdates, so it is marked as asked for by the user.
    EXPECT_TRUE(world.driver.foundState.userInitiated);
    EXPECT_EQ(world.driver.found->displayVersion, "0.2");
    // Every byte of the archive was reported as received.
    EXPECT_EQ(world.driver.received, bytes.size());
    // The switch points current at the new version folder.
    EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/2");
    // The unpacked build file proves the served archive was the one installed.
    EXPECT_EQ(readFile(world.root / "versions/2/share/quillmere/build"), "2");
    // The shell makes the file before it writes the line: wait for the whole line.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(world.log) && readFile(world.log).ends_with('\n'); }));
    // The watcher was given the relauncher's flag as an argument on its own.
    EXPECT_NE(readFile(world.log).find(std::string(Relauncher::kFlag) + " "), std::string::npos);
    // Builds 1 and 2 appear as separate arguments, in that order.
    EXPECT_NE(readFile(world.log).find(" 1 2 "), std::string::npos);
    // The open document follows "--", after the other arguments.
    EXPECT_NE(readFile(world.log).find("-- /docs/a.md"), std::string::npos);
    // Checking was disabled while the session ran and enabled again afterwards.
    EXPECT_EQ(canCheck.front(), false);
    EXPECT_EQ(canCheck.at(1), true);
}

// Each case builds a fresh world, serves one flawed update and expects a specific error text, with
// nothing installed or run.
TEST(UpdaterTest, RefusesEveryUntrustworthyUpdateWithAnErrorAndInstallsNothing) {
    struct Case {
        const char* name;
        const char* reason;
        std::function<void(UpdateWorld&)> serve;
    };
    // One served archive of build 2 and a feed made from its item by `feed`.
    auto archiveAnd = [](std::function<std::string(UpdateWorld&, const std::string& bytes)> feed) {
        return [feed](UpdateWorld& w) {
            const auto bytes = w.archive("2.tar.gz", "2");
            w.server.serve("/2.tar.gz", bytes);
            w.server.serve("/feed.json", feed(w, bytes));
        };
    };
    const std::vector<Case> cases = {
        {"tampered archive", "not signed",
         [](UpdateWorld& w) {
             auto bytes = w.archive("2.tar.gz", "2");
             const auto item = w.item("2", "/2.tar.gz", bytes);
             // One byte is flipped after the item's digest was computed, so the download no longer
             // matches the signed digest.
             bytes[bytes.size() / 2] ^= 0x20;
             w.server.serve("/2.tar.gz", bytes);
             w.serveFeed(item);
         }},
        {"feed signed by another key", "not signed", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // A fresh key that the updater's configured public key does not match.
             SigningKey other;
             return signedFeed(other, w.item("2", "/2.tar.gz", bytes));
         })},
        {"feed changed after signing", "not signed", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             auto envelope = nlohmann::json::parse(signedFeed(w.key, w.item("2", "/2.tar.gz", bytes)));
             auto payload = envelope["signed"].get<std::string>();
             // Swaps the 5-character "0.2" for "9.9" inside the signed text, leaving the signature
             // as it was.
             payload.replace(payload.find("\"0.2\""), 5, "\"9.9\"");
             envelope["signed"] = payload;
             return envelope.dump();
         })},
        {"feed without a signature", "not signed", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // The signed payload is well formed but has no signature beside it.
             const auto payload = R"({"format": 2, "sequence": 1, "items": [)" + w.item("2", "/2.tar.gz", bytes) + "]}";
             return nlohmann::json{{"signed", payload}}.dump();
         })},
        {"feed of the first form", "not signed", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // An older feed layout with no signed envelope, only a per-archive signature; it is
             // still refused as not signed.
             const auto file = w.folder.path() / "2.tar.gz";
             return nlohmann::json{{"items",
                                    {{{"version", "2"},
                                      {"url", w.server.url("/2.tar.gz")},
                                      {"length", bytes.size()},
                                      {"signature", w.key.signArchive(file, "2")}}}}}
                 .dump();
         })},
        {"plain http download", "secure connection", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // Only the download URL is plain http; the feed itself is served over https and
             // correctly signed.
             return signedFeed(w.key, w.item("2", "/2.tar.gz", bytes, {}, "http://127.0.0.1:1/2.tar.gz"));
         })},
        {"malformed entry beside it", "damaged", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // A second entry with a numeric version and a text length makes the whole feed
             // refused, even though the first entry is valid.
             return signedFeed(w.key, w.item("2", "/2.tar.gz", bytes) + R"(, {"version": 3, "length": "many"})");
         })},
        {"entry without a digest", "damaged", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             auto item = nlohmann::json::parse(w.item("2", "/2.tar.gz", bytes));
             // Removing the digest after building the item leaves an otherwise valid, signed
             // entry.
             item.erase("sha256");
             return signedFeed(w.key, item.dump());
         })},
        {"declared length over the cap", "larger than", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // The declared length is one byte over the cap, so the item is refused before any
             // download.
             return signedFeed(w.key, w.item("2", "/2.tar.gz", bytes, Feed::kMaximumArchiveBytes + 1));
         })},
        {"length that does not match", "expected size", archiveAnd([](UpdateWorld& w, const std::string& bytes) {
             // The signed length is one byte more than the archive really is.
             return signedFeed(w.key, w.item("2", "/2.tar.gz", bytes, bytes.size() + 1));
         })},
        {"server closing mid-download", "could not be reached",
         [](UpdateWorld& w) {
             const auto bytes = w.archive("2.tar.gz", "2");
             // The server cuts the connection halfway through the archive.
             w.server.serveTruncated("/2.tar.gz", bytes, bytes.size() / 2);
             w.serveFeed(w.item("2", "/2.tar.gz", bytes));
         }},
        {"entries outside the version folder", "outside its folder",
         [](UpdateWorld& w) {
             const auto file = w.folder.path() / "evil.tar.gz";
             quillmere::test::writeArchive(file, {{"bin/quillmere", ArchiveEntry::Kind::File, "#!/bin/sh\n", 0755},
                                                  {"../../evil", ArchiveEntry::Kind::File, "x"}});
             const auto bytes = readFile(file);
             w.server.serve("/evil.tar.gz", bytes);
             w.serveFeed(w.item("2", "/evil.tar.gz", bytes));
         }},
    };
    for (const auto& c : cases) {
        UpdateWorld world;
        c.serve(world);
        auto& updater = world.make();
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        ASSERT_TRUE(spinUntil([&] { return world.finished(); })) << c.name;
        ASSERT_TRUE(world.driver.error) << c.name;
        EXPECT_NE(world.driver.error->description.find(c.reason), std::string::npos)
            << c.name << ": " << world.driver.error->description;
        EXPECT_FALSE(world.driver.called("notFound")) << c.name;
        EXPECT_FALSE(world.driver.called("ready")) << c.name;
        // current must still point at the running version.
        EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/1") << c.name;
        EXPECT_FALSE(fs::exists(world.root / "versions/2")) << c.name;
        // No version folder was made under build 2 or build 5.
        EXPECT_FALSE(fs::exists(world.root / "versions/5")) << c.name;
        // The escaping entry was not written next to the installation.
        EXPECT_FALSE(fs::exists(world.folder.path() / "evil")) << c.name;
        EXPECT_FALSE(fs::exists(world.log)) << c.name;  // nothing was run
        // versions holds only folder 1: no leftovers of a download or an unpacking.
        EXPECT_EQ(std::distance(fs::directory_iterator(world.root / "versions"), fs::directory_iterator()), 1)
            << c.name;
    }
}

TEST(UpdaterTest, OlderOrEqualBuildsAreNotOffered) {
    // Build "1" equals the running build and "0" is older; neither may be offered.
    for (const char* build : {"1", "0"}) {
        UpdateWorld world;
        const auto bytes = world.archive("old.tar.gz", build);
        world.server.serve("/old.tar.gz", bytes);
        world.serveFeed(world.item(build, "/old.tar.gz", bytes));
        auto& updater = world.make();
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        ASSERT_TRUE(spinUntil([&] { return world.finished(); }));
        // The check ends at once with nothing found.
        EXPECT_EQ(world.driver.calls, (std::vector<std::string>{"checking", "notFound"}));
        // No offer was made, so the archive was never requested.
        EXPECT_EQ(world.server.requests("/old.tar.gz"), 0);
    }
}

TEST(UpdaterTest, AFailedCheckIsAnErrorNeverUpToDate) {
    UpdateWorld world;  // serves no feed: 404
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("error"); }));
    // A failed check is reported as an error and never as being up to date.
    EXPECT_FALSE(world.driver.called("notFound"));
    // Checking is possible again once the failed check has ended.
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST(UpdaterTest, APlainHttpFeedIsRefusedAtStart) {
    UpdateWorld world;
    auto& updater = world.make("http://127.0.0.1:1/feed.json");
    // The plain http feed address is refused by start() itself.
    const auto error = updater.start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "Quillmere");
    // An updater that did not start refuses checks from then on.
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    // An updater that did not start answers at once; anything it queued has run after this.
    quillmere::platform::MainQueue::drain();
    EXPECT_TRUE(world.driver.calls.empty());
}

TEST(UpdaterTest, CancellingTheDownloadEndsQuietlyAndKeepsNothing) {
    UpdateWorld world;
    std::string bytes = world.archive("2.tar.gz", "2");
    // 200 KiB of zeros make the download long enough that the cancel arrives before it ends; the
    // item's digest and length are taken from these padded bytes.
    bytes += std::string(200 * 1024, '\0');  // trailing zeros keep it a valid archive
    // Served slowly so the first data report comes well before the last byte.
    world.server.serveSlowly("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    world.driver.cancelOnFirstData = true;
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    // A cancelled download ends in dismiss, with no error.
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("dismiss"); }));
    EXPECT_FALSE(world.driver.called("error"));
    EXPECT_FALSE(world.driver.called("extracting"));
    EXPECT_LT(world.driver.received, bytes.size());
    // The partial download leaves nothing in versions.
    EXPECT_EQ(std::distance(fs::directory_iterator(world.root / "versions"), fs::directory_iterator()), 1);
    EXPECT_TRUE(updater.canCheckForUpdates());
}

// An installation without the versions layout cannot update itself, so it never contacts the feed.
TEST(UpdaterTest, ACopyThatCannotUpdateItselfNeverChecks) {
    UpdateWorld world;
    world.serveFeed("");
    TemporaryDirectory prefix;
    // A bare bin/quillmere with no current link or versions folder around it.
    prefix.write("bin/quillmere", "");
    Updater::Host host;
    host.runningBuild = "1";
    // This host sets no termination or document callbacks; the updater never gets far enough to
    // use them.
    Updater updater(UpdateConfiguration{world.server.url("/feed.json"), world.key.publicKeyBase64()},
                    Installation::detect(prefix.path() / "bin/quillmere"), host, world.transport, world.driver);
    EXPECT_FALSE(updater.start());
    EXPECT_FALSE(updater.canCheckForUpdates());
    // The reason mentions the system's packages, with a typographic apostrophe.
    EXPECT_NE(updater.unavailableReason().find("system\u2019s packages"), std::string::npos);
    updater.checkForUpdates();
    quillmere::platform::MainQueue::drain();
    // The feed was never requested.
    EXPECT_EQ(world.server.requests("/feed.json"), 0);
}

// Cancelling the quit (a document kept open) leaves the update waiting, and checks possible: a
// check then brings the waiting update back instead of leaving it stuck.
TEST(UpdaterTest, TheUserKeepingTheAppOpenLeavesTheInstallWaitingAndACheckBringsItBack) {
    // The first round declines to quit, and the second agrees and installs the download kept from
    // the first.
    UpdateWorld world;
    const auto bytes = world.archive("2.tar.gz", "2");
    world.server.serve("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    world.terminate = false;
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    // With terminate false the install waits, and the driver hears it was not terminated.
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("installingNotTerminated"); }));
    EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/1");
    // Nothing was run, so no log exists.
    EXPECT_FALSE(fs::exists(world.log));
    EXPECT_TRUE(updater.canCheckForUpdates());

    world.terminate = true;
    world.driver.calls.clear();
    // The second check finds the update already downloaded and unpacked.
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("installing"); }));
    EXPECT_EQ(world.driver.calls, (std::vector<std::string>{"found", "installing"}));
    // The offer's stage shows it is ready to install, not merely found.
    EXPECT_EQ(world.driver.foundState.stage, UpdateStage::Installing);
    EXPECT_EQ(world.server.requests("/2.tar.gz"), 1);  // nothing downloaded again
    EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/2");
}

// A server that sends more than the signed length is stopped at once, whether it sends without a
// length or announces a larger one.
TEST(UpdaterTest, ADownloadStopsAtTheSignedLength) {
    // Two ways to send more than the signed length: one with no length and one announcing more.
    for (const auto kind : {LoopbackServer::Kind::endless, LoopbackServer::Kind::overstated}) {
        UpdateWorld world;
        LoopbackServer flood;
        SoupTransport transport{flood.trust()};
        const auto bytes = world.archive("2.tar.gz", "2");
        // The route claims 1500 MiB while the signed item keeps the real archive's length.
        flood.route("/2.tar.gz", kind, {}, 1500ull * 1024 * 1024);
        flood.route("/feed.json", LoopbackServer::Kind::body,
                    signedFeed(world.key, world.item("2", "/2.tar.gz", bytes, {}, flood.url("/2.tar.gz"))));
        Updater::Host host;
        host.runningBuild = "1";
        Updater updater(UpdateConfiguration{flood.url("/feed.json"), world.key.publicKeyBase64()},
                        Installation::detect(world.root / "current/bin/quillmere"), host, transport, world.driver);
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        // A longer wait, since stopping a flood may take more than the default time.
        ASSERT_TRUE(spinUntil([&] { return world.driver.called("dismiss"); }, std::chrono::seconds(30)));
        ASSERT_TRUE(world.driver.error);
        EXPECT_NE(world.driver.error->description.find("expected size"), std::string::npos)
            << world.driver.error->description;
        // Never more than the signed length is reported as received.
        EXPECT_LE(world.driver.received, bytes.size());
        // What the server got out before it was stopped: the signed length and what the
        // connection buffers, not the flood.
        EXPECT_LT(flood.sent("/2.tar.gz"), 16u * 1024 * 1024);
        // Nothing of the oversized download stays in versions.
        EXPECT_EQ(std::distance(fs::directory_iterator(world.root / "versions"), fs::directory_iterator()), 1);
    }
}

// A server that stops sending, or never answers, ends in an error rather than a wait without end;
// a check the user asked for shows that it runs.
TEST(UpdaterTest, SilenceFromTheServerIsAnError) {
    // Each case names the feed's behaviour and the error text it must cause.
    struct Case {
        const char* name;
        LoopbackServer::Kind feed;
        const char* reason;
    };
    for (const auto& c : {Case{"download stalls", LoopbackServer::Kind::body, "stopped sending"},
                          Case{"feed never answers", LoopbackServer::Kind::silent, "did not answer in time"}}) {
        UpdateWorld world;
        LoopbackServer slow;
        SoupTransport transport{slow.trust()};
        // Both timeouts are set under a second so the silence is reported quickly.
        transport.setTimeouts({std::chrono::milliseconds(800), std::chrono::milliseconds(400)});
        const auto bytes = world.archive("2.tar.gz", "2");
        // The archive route sends half the bytes while declaring the full length, then stops.
        slow.route("/2.tar.gz", LoopbackServer::Kind::stall, bytes.substr(0, bytes.size() / 2), bytes.size());
        slow.route("/feed.json", c.feed,
                   signedFeed(world.key, world.item("2", "/2.tar.gz", bytes, {}, slow.url("/2.tar.gz"))));
        Updater::Host host;
        host.runningBuild = "1";
        Updater updater(UpdateConfiguration{slow.url("/feed.json"), world.key.publicKeyBase64()},
                        Installation::detect(world.root / "current/bin/quillmere"), host, transport, world.driver);
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        // The checking callback arrives synchronously, before the silence is noticed.
        EXPECT_EQ(world.driver.calls.front(), "checking") << c.name;
        ASSERT_TRUE(spinUntil([&] { return world.driver.called("dismiss"); })) << c.name;
        ASSERT_TRUE(world.driver.error) << c.name;
        EXPECT_NE(world.driver.error->description.find(c.reason), std::string::npos)
            << c.name << ": " << world.driver.error->description;
        // After the timeout, checking is possible again.
        EXPECT_TRUE(updater.canCheckForUpdates()) << c.name;
    }
}

TEST(UpdaterTest, TheUserMayStopACheckThatRuns) {
    // The feed never answers, so the check stays in progress until the user stops it.
    UpdateWorld world;
    LoopbackServer silent;
    SoupTransport transport{silent.trust()};
    silent.route("/feed.json", LoopbackServer::Kind::silent);
    Updater::Host host;
    host.runningBuild = "1";
    Updater updater(UpdateConfiguration{silent.url("/feed.json"), world.key.publicKeyBase64()},
                    Installation::detect(world.root / "current/bin/quillmere"), host, transport, world.driver);
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    // The cancel handle is available as soon as checkForUpdates returns.
    ASSERT_TRUE(world.driver.checkCancellation);
    // Waiting for the request to reach the server makes the cancel land mid-request.
    ASSERT_TRUE(spinUntil([&] { return silent.requests("/feed.json") > 0; }));
    world.driver.checkCancellation();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("dismiss"); }));
    // A check the user stops ends quietly, without an error.
    EXPECT_FALSE(world.driver.called("error"));
    EXPECT_TRUE(updater.canCheckForUpdates());
}

// A redirect is followed only to https; one to plain http is refused before anything connects.
TEST(UpdaterTest, ARedirectToPlainHttpIsRefusedWithoutConnecting) {
    UpdateWorld world;
    LoopbackServer secure;
    LoopbackServer plain(false);
    // The plain server would answer with "{}" if it were ever reached.
    plain.route("/feed.json", LoopbackServer::Kind::body, "{}");
    SoupTransport transport{secure.trust()};
    secure.route("/moved.json", LoopbackServer::Kind::redirect, secure.url("/feed.json"));
    // The chain is /moved.json, then https /feed.json, then the plain server's feed.
    secure.route("/feed.json", LoopbackServer::Kind::redirect, plain.url("/feed.json"));
    Updater::Host host;
    host.runningBuild = "1";
    Updater updater(UpdateConfiguration{secure.url("/moved.json"), world.key.publicKeyBase64()},
                    Installation::detect(world.root / "current/bin/quillmere"), host, transport, world.driver);
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("dismiss"); }));
    ASSERT_TRUE(world.driver.error);
    EXPECT_NE(world.driver.error->description.find("not a secure address"), std::string::npos)
        << world.driver.error->description;
    // The first redirect stays on https and is followed once.
    EXPECT_EQ(secure.requests("/feed.json"), 1);  // the https redirect was followed
    // The plain http target was never connected to.
    EXPECT_EQ(plain.requests("/feed.json"), 0);
}

// A feed older than one already seen is refused, so an old feed cannot be replayed to hold the
// copy back; the same feed again is fine.
TEST(UpdaterTest, AFeedOlderThanTheLastOneSeenIsRefused) {
    UpdateWorld world;
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    // Sequence 5 is served twice and then 4; only 4 is older than the last one seen.
    for (const std::uint64_t sequence : {5, 5, 4}) {
        world.driver.calls.clear();
        world.driver.error.reset();
        // An empty item list, so an accepted feed ends in notFound.
        world.serveFeed("", sequence);
        updater.checkForUpdates();
        // An accepted feed ends in notFound; a refused one ends in dismiss with an error.
        ASSERT_TRUE(spinUntil([&] { return world.driver.called("notFound") || world.driver.called("dismiss"); }));
        if (sequence == 5) {
            EXPECT_TRUE(world.driver.called("notFound"));
        } else {
            ASSERT_TRUE(world.driver.error);
            EXPECT_NE(world.driver.error->description.find("older"), std::string::npos);
        }
        // The remembered sequence stays 5 even after the older feed was refused.
        EXPECT_EQ(updater.installation().lastFeedSequence(), 5u);
    }
}

// The archive is unpacked from the very file that was checked: changing what lies in the
// versions folder between the check and the unpacking changes nothing.
TEST(UpdaterTest, UnpacksTheFileThatWasChecked) {
    UpdateWorld world;
    const auto bytes = world.archive("2.tar.gz", "2");
    const auto evil = world.archive("evil.tar.gz", "evil");
    world.server.serve("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    // Overwrites every regular file directly in versions with another archive at the moment
    // unpacking starts; directories are skipped.
    world.driver.onExtracting = [&] {
        for (const auto& entry : fs::directory_iterator(world.root / "versions"))
            if (entry.is_regular_file()) std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << evil;
    };
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.finished(); }));
    // The unpacked build is still "2", so the swapped files were not read.
    EXPECT_EQ(readFile(world.root / "versions/2/share/quillmere/build"), "2");
}

// Quitting while the update unpacks stops the unpacking and waits for it: nothing half-made stays
// in versions/, nothing is reported afterwards, and the running version stays current. Both the
// application's shutdown and the updater's end do so.
TEST(UpdaterTest, AQuitWhileUnpackingWaitsForItAndLeavesNoHalfMadeFolder) {
    // The same quit is made once with shutDown() and once by destroying the updater.
    for (const bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "updater destroyed" : "shutDown()");
        UpdateWorld world;
        // Enough entries that the unpacking is still running when its first progress arrives.
        std::vector<ArchiveEntry> entries{{"bin/quillmere", ArchiveEntry::Kind::File, "#!/bin/sh\n", 0755}};
        // 4000 files of 512 bytes each, the letter cycling a to z, keep the unpacking busy.
        for (int i = 0; i < 4000; ++i)
            entries.push_back({"share/quillmere/pages/" + std::to_string(i), ArchiveEntry::Kind::File,
                               std::string(512, static_cast<char>('a' + i % 26))});
        const auto file = world.folder.path() / "2.tar.gz";
        quillmere::test::writeArchive(file, entries);
        const auto bytes = readFile(file);
        world.server.serve("/2.tar.gz", bytes);
        world.serveFeed(world.item("2", "/2.tar.gz", bytes));
        auto& updater = world.make();
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        // Waits until unpacking has reported progress, so the quit lands mid-unpack.
        ASSERT_TRUE(spinUntil([&] { return world.driver.called("extractionProgress"); }));

        // Both paths must stop the unpacking and wait for it before returning.
        if (byDestruction) world.updater.reset();
        else updater.shutDown();
        // Collected right after the quit, so anything still being unpacked would show up here.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(world.root / "versions"))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"1"});

        // What the unpacking queued before it stopped changes nothing.
        const auto calls = world.driver.calls;
        // Runs every pending main-context source without blocking, flushing what the unpacking
        // queued.
        while (g_main_context_iteration(nullptr, FALSE)) {}
        EXPECT_EQ(world.driver.calls, calls);
        EXPECT_FALSE(world.driver.called("ready"));
        EXPECT_FALSE(world.driver.called("error"));
        EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/1");
        if (!byDestruction) {
            // After shutDown a check does nothing and records no callback.
            updater.checkForUpdates();
            EXPECT_EQ(world.driver.calls, calls);
        }
    }
}

// What a quit in the middle of an update left behind goes at the next start.
TEST(UpdaterTest, StartRemovesWhatAnInterruptedUpdateLeft) {
    UpdateWorld world;
    // The child exits at once and is reaped, which leaves a process id that no running process
    // has.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const auto versions = world.root / "versions";
    const auto dead = std::to_string(gone);
    // A partial download and an unpacking folder carrying the dead process's id.
    world.folder.write("quillmere/versions/.download-" + dead + "-123", "partial");
    world.folder.write("quillmere/versions/.incoming-2-" + dead + "/bin/quillmere", "partial");
    // Named with the parent's id, which is a running process, so this file must survive.
    const auto live = "quillmere/versions/.download-" + std::to_string(::getppid()) + "-7";
    world.folder.write(live, "another copy's");
    world.serveFeed("");
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    // Leftovers of the dead process are removed during start().
    EXPECT_FALSE(fs::exists(versions / (".download-" + dead + "-123")));
    EXPECT_FALSE(fs::exists(versions / (".incoming-2-" + dead)));
    // A live process's download is left alone.
    EXPECT_TRUE(fs::exists(world.folder.path() / live));
    // The installed version is untouched by the clean-up.
    EXPECT_TRUE(fs::exists(versions / "1/bin/quillmere"));
}

// A build that was rolled back is not offered again; a later one is.
TEST(UpdaterTest, ABuildThatCouldNotStartIsNotOfferedAgain) {
    UpdateWorld world;
    // Marks build 2 as one that failed to start.
    std::ofstream(world.root / ".failed-build") << "2\n";
    const auto two = world.archive("2.tar.gz", "2");
    const auto three = world.archive("3.tar.gz", "3");
    // Dismissing the offer keeps either round from downloading.
    world.answer(UserChoice::Dismiss);
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    for (const bool withThree : {false, true}) {
        world.driver.calls.clear();
        // The first round offers only build 2; the second adds build 3.
        world.serveFeed(world.item("2", "/2.tar.gz", two) +
                        (withThree ? "," + world.item("3", "/3.tar.gz", three) : ""));
        updater.checkForUpdates();
        ASSERT_TRUE(spinUntil([&] { return world.driver.called("notFound") || world.driver.called("found"); }));
        // Build 3 is offered, while build 2 alone leads to notFound.
        if (withThree) EXPECT_EQ(world.driver.found->version, "3");
        else EXPECT_TRUE(world.driver.called("notFound"));
    }
}

}  // namespace
