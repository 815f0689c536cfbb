// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"
#include "platform/MainQueue.h"
#include "updatekit/Feed.h"
#include "updatekit/Installation.h"
#include "updatekit/Transport.h"
#include "updatekit/UserDriver.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::updatekit {

// Where updates come from: read from the installation's own share/quillmere/update.json, never
// from the network.
struct UpdateConfiguration final {
    std::string feedURL;
    std::string publicKey;  // base64 of the raw Ed25519 public key
    // Certificates to trust for the feed instead of the system's (a private server); empty
    // uses the system's.
    std::string certificateAuthority;

    [[nodiscard]] static UpdateConfiguration read(const std::filesystem::path& file);
};

// Finds, downloads, checks, unpacks and installs updates of the running installation, and tells
// its user driver what happens. Main thread.
class Updater final {
public:
    struct Host final {
        std::string runningBuild;
        // Asks the application to quit for the install; answers whether it will.
        std::function<void(std::function<void(bool terminated)>)> requestTermination;
        // The documents to reopen in the new version.
        std::function<std::vector<std::string>()> openDocuments;
    };

    Updater(UpdateConfiguration configuration, Installation installation, Host host, Transport& transport,
            UserDriver& driver);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Observable: whether a check may start now.
    [[nodiscard]] bool canCheckForUpdates() const { return canCheck_; }
    // Called at once with the current value and on every change.
    void observeCanCheck(std::function<void(bool)> observer);

    // Starts the scheduled checks (one now, then one a day). A copy that cannot update itself
    // or has no feed answers an error and never checks.
    [[nodiscard]] std::optional<platform::Error> start();
    [[nodiscard]] bool isStarted() const { return started_; }
    void checkForUpdates();  // the user asked
    void checkForUpdatesInBackground();

    // Before the process ends: stops the check, download and unpacking that run and waits for
    // the unpacking to end (its half-made folder goes). The updater does nothing afterwards.
    void shutDown();

    [[nodiscard]] const Installation& installation() const { return installation_; }
    [[nodiscard]] std::string unavailableReason() const;

    static constexpr std::chrono::hours kCheckInterval{24};

private:
    struct Session;

    void setCanCheck(bool value);
    void check(bool userInitiated);
    void checked(bool userInitiated, std::optional<std::string> body, std::optional<platform::Error> error);
    void resume();
    void beginDownload(const UpdateItem& item);
    void downloadFinished(std::optional<platform::Error> error);
    void extract();
    void readyToInstall();
    void install();
    void abandon();
    void fail(const platform::Error& error);
    void endSession();

    UpdateConfiguration configuration_;
    Installation installation_;
    Host host_;
    Transport& transport_;
    UserDriver& driver_;

    bool started_ = false;
    bool canCheck_ = false;
    std::vector<std::function<void(bool)>> canCheckObservers_;
    platform::MainQueue::Delay nextCheck_;
    std::function<void()> cancelCheck_;
    bool checkCancelled_ = false;
    std::unique_ptr<Session> session_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Unpacks off the main thread; shutDown() stops it and waits.
    std::jthread extraction_;
};

}  // namespace quillmere::updatekit
