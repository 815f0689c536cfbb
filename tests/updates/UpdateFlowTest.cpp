// SPDX-License-Identifier: GPL-3.0-or-later
// The whole update as a user meets it: an installed copy of build 1 finds build 2 on an HTTPS
// server, the header button downloads it, a second click restarts into it, and build 2 runs.
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using quillmere::test::readFile;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;
using namespace std::chrono_literals;

namespace {

using quillmere::test::commandOutput;
using quillmere::test::hasProgram;

void writeJson(const fs::path& file, const nlohmann::json& value) { std::ofstream(file) << value.dump(2); }

class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        for (const char* tool : {"xdotool", "cmake", "node"})
            ASSERT_TRUE(hasProgram(tool)) << tool << " drives this test; scripts/setup.sh installs it";
        build_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    }

    void TearDown() override {
        commandOutput("pkill -f '" + root_.string() + "/' 2>/dev/null");
        for (GPid pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, WNOHANG);
        }
    }

    // The id of the program's window, once it shows.
    std::string window() {
        std::string id;
        spinUntil(
            [&] {
                id = commandOutput("xdotool search --onlyvisible --name 'notes' 2>/dev/null | head -1");
                return !id.empty();
            },
            20s);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }

    // Clicks the header's update button, found as the blue in the header band of the window.
    void clickUpdateButton(const std::string& id) {
        int x = -1;
        int y = -1;
        spinUntil(
            [&] {
                const auto pixels =
                    commandOutput("import -window " + id + " -crop 1600x52+0+0 +repage txt:- 2>/dev/null");
                std::istringstream lines(pixels);
                std::string line;
                long sumX = 0;
                long sumY = 0;
                long count = 0;
                while (std::getline(lines, line)) {
                    int px = 0;
                    int py = 0;
                    int r = 0;
                    int g = 0;
                    int b = 0;
                    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &px, &py, &r, &g, &b) != 5) continue;
                    if (b > 170 && b - r > 90 && b - g > 40) {
                        sumX += px;
                        sumY += py;
                        ++count;
                    }
                }
                if (count < 8) return false;
                x = static_cast<int>(sumX / count);
                y = static_cast<int>(sumY / count);
                return true;
            },
            15s);
        ASSERT_GE(x, 0) << "no update button in the header";
        commandOutput("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                      " click 1");
    }

    struct SignedFeed {
        std::string text;
        std::string publicKey;
    };
    // A feed offering build 2 at `url`, signed by a new key with scripts/sign-update-feed.mjs.
    SignedFeed signFeed(const std::string& url, const fs::path& archive) {
        const auto tool = fs::path(std::getenv("QUILLMERE_SOURCE_DIR") ? std::getenv("QUILLMERE_SOURCE_DIR") : ".") /
                          "scripts/sign-update-feed.mjs";
        const auto key = folder_.path() / "release-key.pem";
        EXPECT_EQ(std::system((tool.string() + " new-key " + key.string()).c_str()), 0);
        auto item = nlohmann::json::parse(commandOutput(tool.string() + " describe " + archive.string()));
        item.update({{"version", "2"}, {"displayVersion", "0.2.0"}, {"url", url}});
        const auto payload = folder_.path() / "payload.json";
        writeJson(payload, {{"format", 2}, {"sequence", 1}, {"items", {item}}});
        SignedFeed feed{commandOutput(tool.string() + " sign " + key.string() + " " + payload.string()),
                        commandOutput(tool.string() + " public-key " + key.string())};
        while (!feed.publicKey.empty() && feed.publicKey.back() == '\n') feed.publicKey.pop_back();
        return feed;
    }

    TemporaryDirectory folder_;
    fs::path root_ = folder_.path() / "quillmere";
    fs::path build_;
    std::vector<GPid> children_;
};

TEST_F(UpdateFlowTest, TheHeaderButtonDownloadsInstallsAndRestartsIntoTheNewVersion) {
    // An installed copy of build 1 in the self-updating layout.
    const auto versionOne = root_ / "versions" / "1";
    ASSERT_EQ(std::system(
                  ("cmake --install " + build_.string() + " --prefix " + versionOne.string() + " >/dev/null").c_str()),
              0);
    fs::create_directory_symlink("versions/1", root_ / "current");

    quillmere::test::HttpsServer server;
    const auto share = versionOne / "share" / "quillmere";

    // Build 2 is the same program saying it is build 2.
    const auto staging = folder_.path() / "build2";
    fs::copy(versionOne, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    writeJson(staging / "share/quillmere/version.json", {{"version", "0.2.0"}, {"build", "2"}});
    const auto archive = folder_.path() / "quillmere-2.tar.gz";
    quillmere::test::writeArchive(archive, quillmere::test::entriesOfFolder(staging));
    server.serve("/quillmere-2.tar.gz", readFile(archive));

    // The feed is made and signed with the release tool, as a release is.
    const auto feed = signFeed(server.url("/quillmere-2.tar.gz"), archive);
    server.serve("/feed.json", feed.text);
    const nlohmann::json settings{{"feedURL", server.url("/feed.json")},
                                  {"publicKey", feed.publicKey},
                                  {"certificateAuthority", server.certificateFile().string()}};
    writeJson(share / "update.json", settings);
    writeJson(staging / "share/quillmere/update.json", settings);

    const auto document = folder_.path() / "notes.md";
    std::ofstream(document) << "# Notes\n\nBefore the update.\n";
    const auto config = fs::path(std::getenv("XDG_CONFIG_HOME"));
    const auto defaults = config / "quillmere" / "defaults.json";
    fs::create_directories(defaults.parent_path());
    writeJson(defaults, {{"hasSeenFirstLaunchWelcome", true}});

    gchar** environment = g_get_environ();
    environment = g_environ_setenv(environment, "QUILLMERE_APPLICATION_ID", "app.quillmere.UpdateFlowTest", TRUE);
    const auto executable = (root_ / "current/bin/quillmere").string();
    std::vector<gchar*> argv{const_cast<gchar*>(executable.c_str()), const_cast<gchar*>(document.c_str()), nullptr};
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(folder_.path().c_str(), argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                              nullptr, &pid, nullptr));
    g_strfreev(environment);
    children_.push_back(pid);

    // The background check at launch finds build 2: the header offers it.
    const auto id = window();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(spinUntil([&] { return server.requests("/feed.json") > 0; }, 20s));
    // The screenshot is for a person to look at: the last frames of the window drawn by the
    // other process mark nothing here, so it waits a while.
    if (std::getenv("QUILLMERE_SCREENSHOTS")) quillmere::test::spinFor(1500ms);
    if (const char* shots = std::getenv("QUILLMERE_SCREENSHOTS"))
        commandOutput("import -window root " + std::string(shots) + "/update-offered.png");

    clickUpdateButton(id);
    ASSERT_TRUE(
        spinUntil([&] { return readFile(defaults).find("\"pendingUpdateBuild\": \"2\"") != std::string::npos; }, 10s));
    // Downloaded, checked and unpacked beside the running version, then it waits for the user.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(root_ / "versions/2/bin/quillmere"); }, 30s));
    // The screenshot is for a person to look at: the last frames of the window drawn by the
    // other process mark nothing here, so it waits a while.
    if (std::getenv("QUILLMERE_SCREENSHOTS")) quillmere::test::spinFor(1000ms);
    if (const char* shots = std::getenv("QUILLMERE_SCREENSHOTS"))
        commandOutput("import -window root " + std::string(shots) + "/update-ready.png");
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1");

    // The old copy quits; the new one starts with the document and keeps itself. The button is
    // clickable once the update is ready; a click before that does nothing.
    bool ended = false;
    for (int attempt = 0; attempt < 6 && !ended; ++attempt) {
        clickUpdateButton(id);
        ended = spinUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 4s);
    }
    if (const char* shots = std::getenv("QUILLMERE_SCREENSHOTS"); shots && !ended)
        commandOutput("import -window root " + std::string(shots) + "/update-not-restarted.png");
    ASSERT_TRUE(ended);
    children_.clear();
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/2");
    ASSERT_TRUE(spinUntil([&] { return !fs::exists(root_ / "versions/1"); }, 30s));
    EXPECT_TRUE(fs::exists(root_ / "versions/2/.started"));
    ASSERT_FALSE(window().empty()) << commandOutput("ps -eo args | grep '[q]uillmere/current'")
                                   << commandOutput("xdotool search --name . getwindowname %@ 2>/dev/null");
    // Build 2 confirms the update it was asked to finish.
    ASSERT_TRUE(spinUntil([&] { return readFile(defaults).find("pendingUpdateBuild") == std::string::npos; }, 10s));
    // The screenshot is for a person to look at: the last frames of the window drawn by the
    // other process mark nothing here, so it waits a while.
    if (std::getenv("QUILLMERE_SCREENSHOTS")) quillmere::test::spinFor(1200ms);
    if (const char* shots = std::getenv("QUILLMERE_SCREENSHOTS"))
        commandOutput("import -window root " + std::string(shots) + "/update-complete.png");
}

}  // namespace
