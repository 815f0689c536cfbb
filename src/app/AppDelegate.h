// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/QuillmereDocumentController.h"
#include "platform/Application.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// Launch, open requests, the untitled-window policy, reopen and the quit review. Making the
// delegate makes the document controller, which thereby becomes the shared one.
class AppDelegate final : public platform::ApplicationDelegate {
public:
    // What launching starts in parts of the application that plug in here; empty ones are skipped.
    struct LaunchHooks {
        // Starts the update model.
        std::function<void()> startUpdates;
        // Lets the first-launch welcome follow document windows becoming key.
        std::function<void()> observeDocumentBecameKey;
        // Offers the first-launch welcome on the key window.
        std::function<void(bool welcome)> presentFirstLaunch;
    };

    AppDelegate() = default;
    explicit AppDelegate(LaunchHooks hooks) : hooks_(std::move(hooks)) {}

    void setLaunchHooks(LaunchHooks hooks) { hooks_ = std::move(hooks); }
    [[nodiscard]] const LaunchHooks& launchHooks() const { return hooks_; }
    [[nodiscard]] QuillmereDocumentController& documentController() { return documentController_; }
    [[nodiscard]] bool hasOpenedFile() const { return hasOpenedFile_; }
    [[nodiscard]] bool isReviewingQuit() const { return reviewingQuit_; }

    void applicationDidFinishLaunching(const std::vector<std::string>& arguments) override;
    void applicationOpenFiles(const std::vector<std::filesystem::path>& files) override;
    // Queues the empty-window check and answers false: the platform never makes an untitled
    // document itself.
    bool applicationShouldOpenUntitledFile() override;
    // Runs the empty-window check now; answers true.
    bool applicationOpenUntitledFile() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    [[nodiscard]] bool applicationIsOpeningFiles() const override { return opening_ > 0; }
    platform::TerminateReply applicationShouldTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    // The close-all review of a quit ended.
    void didReviewQuit(bool didCloseAll);

private:
    void openEmptyWindowIfNeeded();
    void open(const std::filesystem::path& file);

    QuillmereDocumentController documentController_;
    LaunchHooks hooks_;
    // Queued blocks check it, so a delegate that is gone is never called back.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool hasOpenedFile_ = false;
    // Open requests from the command line or the desktop not yet answered.
    int opening_ = 0;
    bool reviewingQuit_ = false;
};

}  // namespace quillmere
