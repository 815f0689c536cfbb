// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"
#include "updatekit/Feed.h"

#include <cstdint>
#include <functional>

namespace quillmere::updatekit {

enum class UpdateStage { NotDownloaded, Downloaded, Installing };

struct UpdateState final {
    UpdateStage stage = UpdateStage::NotDownloaded;
    bool userInitiated = false;
};

enum class UserChoice { Install, Dismiss };

using Reply = std::function<void(UserChoice)>;

// What the updater shows the user, in the order it calls it. Replies may be kept and called
// later; each is called at most once.
class UserDriver {
public:
    virtual ~UserDriver() = default;

    // A check the user asked for has started; `cancellation` stops it (the flow then ends with
    // dismissUpdateInstallation()). What follows closes what this showed.
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state, Reply reply) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadExpectedContentLength(std::uint64_t length) = 0;
    virtual void showDownloadReceivedDataOfLength(std::uint64_t length) = 0;
    virtual void showDownloadStartedExtracting() = 0;
    virtual void showExtractionProgress(double fraction) = 0;
    virtual void showReadyToInstallAndRelaunch(Reply reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated,
                                      std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateNotFound(const platform::Error& error, std::function<void()> acknowledgement) = 0;
    // A check or an update failed; the flow ends with dismissUpdateInstallation() afterwards.
    virtual void showUpdaterError(const platform::Error& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdateInFocus() = 0;
    virtual void dismissUpdateInstallation() = 0;
};

}  // namespace quillmere::updatekit
