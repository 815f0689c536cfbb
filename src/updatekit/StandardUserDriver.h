// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "updatekit/UserDriver.h"

#include <memory>
#include <string>

namespace Gtk {
class Window;
}

namespace quillmere::updatekit {

// The update framework's own windows: the offer, download and unpacking progress with Cancel,
// "Install and Relaunch", the up-to-date and error alerts. Drivers that show updates their own
// way derive from it and pass on what they leave to it.
class StandardUserDriver : public UserDriver {
public:
    explicit StandardUserDriver(std::string applicationName, std::string runningVersion);
    ~StandardUserDriver() override;

    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    void showUpdateFound(const UpdateItem& item, const UpdateState& state, Reply reply) override;
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadExpectedContentLength(std::uint64_t length) override;
    void showDownloadReceivedDataOfLength(std::uint64_t length) override;
    void showDownloadStartedExtracting() override;
    void showExtractionProgress(double fraction) override;
    void showReadyToInstallAndRelaunch(Reply reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateNotFound(const platform::Error& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const platform::Error& error, std::function<void()> acknowledgement) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

    [[nodiscard]] const std::string& runningVersion() const { return runningVersion_; }
    // The progress window, while one shows (tests).
    [[nodiscard]] bool isShowingProgress() const;
    // The progress window and its text, once made (tests).
    [[nodiscard]] Gtk::Window* progressWindow() const;
    [[nodiscard]] std::string progressText() const;

    struct ProgressWindow;

private:
    ProgressWindow& progress();

    std::string applicationName_;
    std::string runningVersion_;
    std::unique_ptr<ProgressWindow> window_;
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
};

}  // namespace quillmere::updatekit
