// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "updatekit/StandardUserDriver.h"
#include "updatekit/Updater.h"

#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>

namespace quillmere::updatekit {
class Transport;
}

namespace quillmere {

class QuillmereUpdateDriver;

// The update model the menu, the document header and the About tab read. Main thread.
class AppUpdates final {
public:
    enum class HeaderState { available, downloading, preparing, ready, restarting };

    // Made on first use, for the running installation.
    static AppUpdates& shared();

    // The model over the given updater parts; `transport` may be null (no updater, for tests of
    // the driver alone).
    AppUpdates(std::unique_ptr<updatekit::Transport> transport, updatekit::UpdateConfiguration configuration,
               updatekit::Installation installation, updatekit::Updater::Host host);
    ~AppUpdates();
    AppUpdates(const AppUpdates&) = delete;
    AppUpdates& operator=(const AppUpdates&) = delete;

    [[nodiscard]] updatekit::Updater* updater() const { return updater_.get(); }
    [[nodiscard]] QuillmereUpdateDriver* driver() const { return driver_.get(); }

    // Published state; every change emits signalChanged().
    [[nodiscard]] HeaderState headerState() const { return headerState_; }
    [[nodiscard]] std::optional<double> downloadProgress() const { return downloadProgress_; }
    [[nodiscard]] bool canCheck() const { return canCheck_; }
    [[nodiscard]] bool showUpdateComplete() const { return showUpdateComplete_; }
    [[nodiscard]] const std::optional<std::string>& availableVersion() const { return availableVersion_; }
    sigc::signal<void()>& signalChanged() { return changed_; }

    void setHeaderState(HeaderState state);
    void setDownloadProgress(std::optional<double> progress);
    void setCanCheck(bool value);
    void setShowUpdateComplete(bool value);
    void setAvailableVersion(std::optional<std::string> version);

    // The launch step: confirms an update that completed, then starts the updater.
    void start();
    // Why this copy never checks; empty when it can.
    [[nodiscard]] std::string unavailableReason() const;

    // The text of a header state ("Update available", ...).
    [[nodiscard]] static std::string stateText(HeaderState state);

    static constexpr const char* kPendingUpdateBuildKey = "pendingUpdateBuild";

private:
    HeaderState headerState_ = HeaderState::available;
    std::optional<double> downloadProgress_;
    bool canCheck_ = false;
    bool showUpdateComplete_ = false;
    std::optional<std::string> availableVersion_;
    sigc::signal<void()> changed_;

    std::unique_ptr<updatekit::Transport> transport_;
    std::unique_ptr<QuillmereUpdateDriver> driver_;
    std::unique_ptr<updatekit::Updater> updater_;
    updatekit::Installation installation_;
    std::string runningBuild_;
};

// Shows an update found in the background as the header's button rather than a window, offers one
// the user asked for in an alert, and runs a download started from the header inline.
class QuillmereUpdateDriver final : public updatekit::StandardUserDriver {
public:
    QuillmereUpdateDriver(std::string runningVersion);

    void setOwner(AppUpdates* owner) { owner_ = owner; }

    void showUpdateFound(const updatekit::UpdateItem& item, const updatekit::UpdateState& state,
                         updatekit::Reply reply) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadExpectedContentLength(std::uint64_t length) override;
    void showDownloadReceivedDataOfLength(std::uint64_t length) override;
    void showDownloadStartedExtracting() override;
    void showExtractionProgress(double fraction) override;
    void showReadyToInstallAndRelaunch(updatekit::Reply reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateNotFound(const platform::Error& error, std::function<void()> acknowledgement) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

    void openChangelog();
    void presentOffer();
    void activateInline();

    [[nodiscard]] bool hasPendingReply() const { return static_cast<bool>(pendingReply_); }
    [[nodiscard]] bool isInlineFlow() const { return inlineFlow_; }
    // Takes the inline download's cancel callback (Cancel Download); empty when there is none.
    std::function<void()> takeCancellation() { return std::exchange(cancellation_, nullptr); }

    static constexpr const char* kChangelogURL = "https://quillmere.app/changelog/";

private:
    void reset();

    AppUpdates* owner_ = nullptr;
    updatekit::Reply pendingReply_;
    std::optional<std::string> offeredVersion_;
    std::optional<std::string> offeredBuild_;
    bool presenting_ = false;
    bool inlineFlow_ = false;
    std::function<void()> cancellation_;
    updatekit::Reply installReply_;
    std::function<void()> retryTermination_;
    std::uint64_t expectedBytes_ = 0;
    std::uint64_t receivedBytes_ = 0;
};

}  // namespace quillmere
