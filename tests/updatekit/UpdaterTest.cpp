#include "support/UpdateFixtures.h"

#include "support/TestSupport.h"
#include "platform/MainQueue.h"
#include "updatekit/SoupTransport.h"
#include "updatekit/Updater.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace quillmere::updatekit;
using quillmere::platform::Error;
using quillmere::test::ArchiveEntry;
using quillmere::test::HttpsServer;
using quillmere::test::readFile;
using quillmere::test::SigningKey;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;

namespace {

// Records every callback in order and answers as told.
class RecordingDriver final : public UserDriver {
public:
    std::vector<std::string> calls;
    std::optional<Error> error;
    UserChoice answer = UserChoice::Install;
    bool cancelOnFirstData = false;
    std::function<void()> cancellation;
    std::uint64_t received = 0;
    std::optional<UpdateItem> found;
    UpdateState foundState;

    [[nodiscard]] bool called(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }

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
        if (calls.back() != "data") calls.push_back("data");
        received += length;
        if (cancelOnFirstData && cancellation) std::exchange(cancellation, nullptr)();
    }
    void showDownloadStartedExtracting() override { calls.push_back("extracting"); }
    void showExtractionProgress(double) override {
        if (calls.back() != "extractionProgress") calls.push_back("extractionProgress");
    }
    void showReadyToInstallAndRelaunch(Reply reply) override {
        calls.push_back("ready");
        reply(answer);
    }
    void showInstallingUpdate(bool terminated, std::function<void()>) override {
        calls.push_back(terminated ? "installing" : "installingNotTerminated");
    }
    void showUpdateNotFound(const Error&, std::function<void()> ack) override {
        calls.push_back("notFound");
        ack();
    }
    void showUpdaterError(const Error& e, std::function<void()> ack) override {
        calls.push_back("error");
        error = e;
        ack();
    }
    void showUpdateInFocus() override { calls.push_back("inFocus"); }
    void dismissUpdateInstallation() override { calls.push_back("dismiss"); }
};

// An updatable installation of build 1, a signing key, a server and an updater over it.
struct UpdateWorld {
    TemporaryDirectory folder;
    fs::path root = folder.path() / "quillmere";
    fs::path log = folder.path() / "watcher.log";
    SigningKey key;
    HttpsServer server;
    SoupTransport transport{server.trust()};
    RecordingDriver driver;
    bool terminate = true;
    std::unique_ptr<Updater> updater;

    UpdateWorld() {
        // The running version's executable stands in for the watcher: it records how it was asked.
        folder.write("quillmere/versions/1/bin/quillmere", "#!/bin/sh\necho \"$@\" >> " + log.string() + "\n");
        fs::permissions(root / "versions/1/bin/quillmere", fs::perms(0755));
        fs::create_directory_symlink("versions/1", root / "current");
    }

    // An archive of build `build`, served at /<name>, and its feed item.
    std::string archive(const std::string& name, const std::string& build) {
        const auto file = folder.path() / name;
        quillmere::test::writeArchive(file, {{"bin/quillmere", ArchiveEntry::Kind::File, "#!/bin/sh\n", 0755},
                                             {"share/quillmere/build", ArchiveEntry::Kind::File, build}});
        return readFile(file);
    }

    std::string item(const std::string& build, const std::string& path, const std::string& bytes,
                     std::optional<std::string> signature = std::nullopt, std::optional<std::size_t> length = {}) {
        const auto file = folder.path() / "signing";
        std::ofstream(file, std::ios::binary) << bytes;
        const auto signed_ = signature.value_or(key.signArchive(file, build));
        return R"({"version": ")" + build + R"(", "displayVersion": "0.)" + build + R"(", "url": ")" +
               server.url(path) + R"(", "length": )" + std::to_string(length.value_or(bytes.size())) +
               R"(, "signature": ")" + signed_ + R"("})";
    }

    void serveFeed(const std::string& itemsJson) { server.serve("/feed.json", R"({"items": [)" + itemsJson + "]}"); }

    Updater& make(std::string feedURL = {}) {
        if (feedURL.empty()) feedURL = server.url("/feed.json");
        Updater::Host host;
        host.runningBuild = "1";
        host.requestTermination = [this](std::function<void(bool)> done) { done(terminate); };
        host.openDocuments = [] { return std::vector<std::string>{"/docs/a.md"}; };
        updater =
            std::make_unique<Updater>(UpdateConfiguration{feedURL, key.publicKeyBase64()},
                                      Installation::detect(root / "current/bin/quillmere"), host, transport, driver);
        return *updater;
    }

    bool finished() const {
        return driver.called("installing") || driver.called("dismiss") || driver.called("notFound");
    }
};

TEST(UpdaterTest, FindsDownloadsChecksUnpacksAndHandsOverToTheNewVersion) {
    UpdateWorld world;
    const auto bytes = world.archive("2.tar.gz", "2");
    world.server.serve("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    auto& updater = world.make();
    std::vector<bool> canCheck;
    updater.observeCanCheck([&](bool value) { canCheck.push_back(value); });
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.finished(); }));

    const std::vector<std::string> expected{"found",      "downloadInitiated",  "expectedLength", "data",
                                            "extracting", "extractionProgress", "ready",          "installing"};
    // The background check queued by start() finds the session already running and stays quiet.
    EXPECT_EQ(world.driver.calls, expected);
    EXPECT_TRUE(world.driver.foundState.userInitiated);
    EXPECT_EQ(world.driver.found->displayVersion, "0.2");
    EXPECT_EQ(world.driver.received, bytes.size());
    EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/2");
    EXPECT_EQ(readFile(world.root / "versions/2/share/quillmere/build"), "2");
    // The shell makes the file before it writes the line: wait for the whole line.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(world.log) && readFile(world.log).ends_with('\n'); }));
    EXPECT_NE(readFile(world.log).find(std::string(Relauncher::kFlag) + " "), std::string::npos);
    EXPECT_NE(readFile(world.log).find(" 1 2 "), std::string::npos);
    EXPECT_NE(readFile(world.log).find("-- /docs/a.md"), std::string::npos);
    EXPECT_EQ(canCheck.front(), false);
    EXPECT_EQ(canCheck.at(1), true);
}

TEST(UpdaterTest, RefusesEveryUntrustworthyUpdateWithAnErrorAndInstallsNothing) {
    struct Case {
        const char* name;
        const char* reason;
        std::function<void(UpdateWorld&)> serve;
    };
    const std::vector<Case> cases = {
        {"tampered archive", "not signed",
         [](UpdateWorld& w) {
             auto bytes = w.archive("2.tar.gz", "2");
             const auto item = w.item("2", "/2.tar.gz", bytes);
             bytes[bytes.size() / 2] ^= 0x20;
             w.server.serve("/2.tar.gz", bytes);
             w.serveFeed(item);
         }},
        {"wrong signature", "not signed",
         [](UpdateWorld& w) {
             const auto bytes = w.archive("2.tar.gz", "2");
             w.server.serve("/2.tar.gz", bytes);
             w.serveFeed(w.item("2", "/2.tar.gz", bytes, w.key.sign("something else")));
         }},
        {"another key", "not signed",
         [](UpdateWorld& w) {
             const auto bytes = w.archive("2.tar.gz", "2");
             w.server.serve("/2.tar.gz", bytes);
             SigningKey other;
             const auto file = w.folder.path() / "2.tar.gz";
             w.serveFeed(w.item("2", "/2.tar.gz", bytes, other.signArchive(file, "2")));
         }},
        {"replayed under a newer build", "not signed",
         [](UpdateWorld& w) {
             const auto bytes = w.archive("old.tar.gz", "1");
             w.server.serve("/old.tar.gz", bytes);
             const auto file = w.folder.path() / "old.tar.gz";
             w.serveFeed(w.item("5", "/old.tar.gz", bytes, w.key.signArchive(file, "1")));
         }},
        {"length that does not match", "expected size",
         [](UpdateWorld& w) {
             const auto bytes = w.archive("2.tar.gz", "2");
             w.server.serve("/2.tar.gz", bytes);
             w.serveFeed(w.item("2", "/2.tar.gz", bytes, std::nullopt, bytes.size() + 1));
         }},
        {"server closing mid-download", "could not be reached",
         [](UpdateWorld& w) {
             const auto bytes = w.archive("2.tar.gz", "2");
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
        EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/1") << c.name;
        EXPECT_FALSE(fs::exists(world.root / "versions/2")) << c.name;
        EXPECT_FALSE(fs::exists(world.root / "versions/5")) << c.name;
        EXPECT_FALSE(fs::exists(world.folder.path() / "evil")) << c.name;
        EXPECT_FALSE(fs::exists(world.log)) << c.name;  // nothing was run
        EXPECT_EQ(std::distance(fs::directory_iterator(world.root / "versions"), fs::directory_iterator()), 1)
            << c.name;
    }
}

TEST(UpdaterTest, OlderOrEqualBuildsAreNotOffered) {
    for (const char* build : {"1", "0"}) {
        UpdateWorld world;
        const auto bytes = world.archive("old.tar.gz", build);
        world.server.serve("/old.tar.gz", bytes);
        world.serveFeed(world.item(build, "/old.tar.gz", bytes));
        auto& updater = world.make();
        ASSERT_FALSE(updater.start());
        updater.checkForUpdates();
        ASSERT_TRUE(spinUntil([&] { return world.finished(); }));
        EXPECT_EQ(world.driver.calls, std::vector<std::string>{"notFound"});
        EXPECT_EQ(world.server.requests("/old.tar.gz"), 0);
    }
}

TEST(UpdaterTest, AFailedCheckIsAnErrorNeverUpToDate) {
    UpdateWorld world;  // serves no feed: 404
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("error"); }));
    EXPECT_FALSE(world.driver.called("notFound"));
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST(UpdaterTest, APlainHttpFeedIsRefusedAtStart) {
    UpdateWorld world;
    auto& updater = world.make("http://127.0.0.1:1/feed.json");
    const auto error = updater.start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "Quillmere");
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    // An updater that did not start answers at once; anything it queued has run after this.
    quillmere::platform::MainQueue::drain();
    EXPECT_TRUE(world.driver.calls.empty());
}

TEST(UpdaterTest, CancellingTheDownloadEndsQuietlyAndKeepsNothing) {
    UpdateWorld world;
    std::string bytes = world.archive("2.tar.gz", "2");
    bytes += std::string(200 * 1024, '\0');  // trailing zeros keep it a valid archive
    world.server.serveSlowly("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    world.driver.cancelOnFirstData = true;
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("dismiss"); }));
    EXPECT_FALSE(world.driver.called("error"));
    EXPECT_FALSE(world.driver.called("extracting"));
    EXPECT_LT(world.driver.received, bytes.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(world.root / "versions"), fs::directory_iterator()), 1);
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST(UpdaterTest, ACopyThatCannotUpdateItselfNeverChecks) {
    UpdateWorld world;
    world.serveFeed("");
    TemporaryDirectory prefix;
    prefix.write("bin/quillmere", "");
    Updater::Host host;
    host.runningBuild = "1";
    Updater updater(UpdateConfiguration{world.server.url("/feed.json"), world.key.publicKeyBase64()},
                    Installation::detect(prefix.path() / "bin/quillmere"), host, world.transport, world.driver);
    EXPECT_FALSE(updater.start());
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_NE(updater.unavailableReason().find("system\u2019s packages"), std::string::npos);
    updater.checkForUpdates();
    quillmere::platform::MainQueue::drain();
    EXPECT_EQ(world.server.requests("/feed.json"), 0);
}

TEST(UpdaterTest, TheUserKeepingTheAppOpenLeavesTheInstallWaiting) {
    UpdateWorld world;
    const auto bytes = world.archive("2.tar.gz", "2");
    world.server.serve("/2.tar.gz", bytes);
    world.serveFeed(world.item("2", "/2.tar.gz", bytes));
    world.terminate = false;
    auto& updater = world.make();
    ASSERT_FALSE(updater.start());
    updater.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return world.driver.called("installingNotTerminated"); }));
    EXPECT_EQ(fs::read_symlink(world.root / "current"), "versions/1");
    EXPECT_FALSE(fs::exists(world.log));
}

}  // namespace
