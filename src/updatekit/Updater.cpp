// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/Updater.h"

#include "updatekit/Signature.h"
#include "updatekit/Version.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::updatekit {

namespace fs = std::filesystem;
using platform::Error;
using platform::MainQueue;

// Returns a configuration with every field empty when the file cannot be opened or does not parse
// as a JSON object, since parsing with exceptions off gives a discarded value, which is not an
// object. A missing key also leaves its field empty, and unavailableReason() then reports that
// there is no feed.
UpdateConfiguration UpdateConfiguration::read(const fs::path& file) {
    UpdateConfiguration configuration;
    std::ifstream in(file);
    if (!in) return configuration;
    const auto root = nlohmann::json::parse(in, nullptr, false);
    if (!root.is_object()) return configuration;
    configuration.feedURL = root.value("feedURL", std::string());
    configuration.publicKey = root.value("publicKey", std::string());
    configuration.certificateAuthority = root.value("certificateAuthority", std::string());
    return configuration;
}

namespace {
// Runs the block on the main loop; callable from any thread (MainQueue is main-thread only).
void postToMain(std::function<void()> block) {
    // The block is copied to the heap, and the destroy notify deletes it once the idle source is
    // removed. Returning G_SOURCE_REMOVE makes each block run once and be freed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(block)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}
}  // namespace

// Holds one offered update from the offer until endSession() destroys it. awaitingReply lets the
// first showUpdateFound reply act only once. cancelled keeps progress callbacks quiet and makes
// the download's finishing callback end the session without an error.
struct Updater::Session final {
    enum class Phase { offered, downloading, extracting, ready, installDeclined };
    UpdateItem item;
    bool userInitiated = false;
    bool awaitingReply = false;
    bool cancelled = false;
    Phase phase = Phase::offered;
    // Owned by the session and closed by its destructor, unless extract() has handed it to the
    // unpacking thread and set it to -1.
    int fd = -1;  // the downloaded archive, nameless
    std::function<void()> cancelDownload;

    ~Session() {
        if (fd >= 0) ::close(fd);
    }
};

Updater::Updater(UpdateConfiguration configuration, Installation installation, Host host, Transport& transport,
                 UserDriver& driver)
    : configuration_(std::move(configuration)),
      installation_(std::move(installation)),
      host_(std::move(host)),
      transport_(transport),
      driver_(driver) {}

// shutDown() returns at once when it has already run, so an explicit shutDown() followed by
// destruction does the work once.
Updater::~Updater() { shutDown(); }

void Updater::shutDown() {
    // Resetting alive_ makes every weak_ptr captured by pending callbacks and posted blocks fail
    // to lock, so none of them touches this object afterwards.
    if (!alive_) return;
    // Every block still queued finds the updater gone.
    alive_.reset();
    // The stop token reaches Installation::extract, and join() blocks until the thread has
    // returned. What the thread then posts finds alive_ expired.
    if (extraction_.joinable()) {
        extraction_.request_stop();
        extraction_.join();
    }
    nextCheck_.cancel();
    // The member is cleared before the cancel runs, so the check's cancellation in the driver
    // later sees no fetch to stop.
    if (cancelCheck_) std::exchange(cancelCheck_, nullptr)();
    if (session_ && session_->cancelDownload) {
        session_->cancelled = true;
        session_->cancelDownload();
    }
}

// The observer gets the current value first and then each change from setCanCheck(), so it never
// needs to read canCheckForUpdates() itself.
void Updater::observeCanCheck(std::function<void(bool)> observer) {
    observer(canCheck_);
    canCheckObservers_.push_back(std::move(observer));
}

// Observers run only on a real change, in the order they were added.
void Updater::setCanCheck(bool value) {
    if (canCheck_ == value) return;
    canCheck_ = value;
    for (const auto& observer : canCheckObservers_) observer(value);
}

// An empty string means updates can run. The installation's own reason comes before a missing feed
// URL or public key.
std::string Updater::unavailableReason() const {
    if (!installation_.isUpdatable()) return installation_.reason();
    if (configuration_.feedURL.empty() || configuration_.publicKey.empty())
        return "This copy of Quillmere was built without an update feed.";
    return {};
}

// Returns no error when already started, after shutDown(), or when updates are unavailable. Only a
// non-HTTPS feed gives an error. Leftovers are still removed for copies that cannot update.
std::optional<Error> Updater::start() {
    if (started_ || !alive_) return std::nullopt;
    // What an update interrupted by a quit left behind.
    installation_.removeLeftovers();
    // Copies that cannot update themselves say why where updates are offered; that is no error.
    if (!unavailableReason().empty()) return std::nullopt;
    if (!isHttpsURL(configuration_.feedURL)) return Error::application("The update feed must use a secure connection.");
    started_ = true;
    setCanCheck(true);
    std::weak_ptr<bool> alive = alive_;
    // The first background check runs on a later main-loop turn, not inside start(). The alive
    // guard covers a shutDown() in between.
    MainQueue::async([this, alive] {
        if (alive.lock()) checkForUpdatesInBackground();
    });
    return std::nullopt;
}

void Updater::checkForUpdates() { check(true); }
void Updater::checkForUpdatesInBackground() { check(false); }

void Updater::check(bool userInitiated) {
    if (!started_ || !alive_) return;
    // While a session exists, a user check brings it forward through resume(). A background check
    // returns here before it schedules the next one.
    if (session_) {
        if (userInitiated) resume();
        return;
    }
    // A background check schedules the next one before the canCheck_ gate, so a check skipped
    // because another is running still keeps the 24-hour cycle. Cancelling first keeps only one
    // pending.
    if (!userInitiated) {
        std::weak_ptr<bool> alive = alive_;
        nextCheck_.cancel();
        nextCheck_ = MainQueue::after(kCheckInterval, [this, alive] {
            if (alive.lock()) checkForUpdatesInBackground();
        });
    }
    // canCheck_ is false while a fetch runs. The feed is fetched only when no fetch is in flight.
    if (!canCheck_) return;
    setCanCheck(false);
    checkCancelled_ = false;
    std::weak_ptr<bool> alive = alive_;
    cancelCheck_ =
        transport_.fetch(configuration_.feedURL,
                         [this, alive, userInitiated](std::optional<std::string> body, std::optional<Error> error) {
                             if (!alive.lock()) return;
                             // Clearing the cancel function on finish makes a late tap on the
                             // check's cancellation do nothing (see the guard below).
                             cancelCheck_ = nullptr;
                             checked(userInitiated, std::move(body), std::move(error));
                         });
    // The user sees that the check runs, and may stop it.
    if (userInitiated)
        driver_.showUserInitiatedUpdateCheck([this, alive] {
            // The Transport contract still delivers exactly one finishing callback after a cancel.
            // checked() sees checkCancelled_ and dismisses without showing an error.
            if (!alive.lock() || !cancelCheck_) return;
            checkCancelled_ = true;
            std::exchange(cancelCheck_, nullptr)();
        });
}

void Updater::checked(bool userInitiated, std::optional<std::string> body, std::optional<Error> error) {
    setCanCheck(true);
    // A cancelled check ends quietly, even though the transport reports the cancel as an error.
    if (checkCancelled_) {
        checkCancelled_ = false;
        driver_.dismissUpdateInstallation();
        return;
    }
    auto refuse = [&](const Error& reason) {
        // Only a check the user asked for speaks; a background one tries again tomorrow.
        if (!userInitiated) return;
        driver_.showUpdaterError(reason, [] {});
        driver_.dismissUpdateInstallation();
    };
    // A missing body without an error still fails, with a generic message.
    if (error || !body) {
        refuse(error.value_or(Error::application("The update information could not be read.")));
        return;
    }
    // Feed::open verifies the feed against the configured public key and yields either a Feed or
    // an Error.
    auto opened = Feed::open(*body, configuration_.publicKey);
    if (auto* reason = std::get_if<Error>(&opened)) {
        refuse(*reason);
        return;
    }
    const auto& feed = std::get<Feed>(opened);
    // An older feed, replayed to hold this copy back, is refused.
    if (feed.sequence < installation_.lastFeedSequence()) {
        refuse(Error::application("The update information is older than what Quillmere has already seen."));
        return;
    }
    installation_.recordFeedSequence(feed.sequence);
    // An empty result means nothing newer than the running build that is not the build recorded as
    // failed.
    const auto newest = feed.newest(host_.runningBuild, installation_.failedBuild());
    if (!newest) {
        if (userInitiated) driver_.showUpdateNotFound(Error::application("You\u2019re up to date."), [] {});
        return;
    }
    // The session exists before the driver is called, so a check during the offer reaches resume()
    // rather than fetching again.
    session_ = std::make_unique<Session>();
    session_->item = *newest;
    session_->userInitiated = userInitiated;
    session_->awaitingReply = true;
    const auto item = *newest;
    auto* session = session_.get();
    std::weak_ptr<bool> alive = alive_;
    driver_.showUpdateFound(item, UpdateState{UpdateStage::NotDownloaded, userInitiated},
                            [this, alive, session](UserChoice choice) {
                                // The reply is ignored when the updater is gone, the session has
                                // ended or been replaced, or it was already answered.
                                if (!alive.lock() || session_.get() != session || !session->awaitingReply) return;
                                session->awaitingReply = false;
                                // An information-only item never downloads: Install on it ends the
                                // session like Dismiss.
                                if (choice == UserChoice::Install && !session->item.informationOnly) {
                                    beginDownload(session->item);
                                } else {
                                    endSession();
                                }
                            });
}

// The user checks while an update waits for them: bring it forward instead of checking.
void Updater::resume() {
    using Phase = Session::Phase;
    // While the offer is still unanswered, or a download or unpacking runs, the user only gets the
    // update brought into focus.
    if (session_->awaitingReply) {
        driver_.showUpdateInFocus();
        return;
    }
    if (session_->phase != Phase::ready && session_->phase != Phase::installDeclined) {
        driver_.showUpdateInFocus();
        return;
    }
    // A ready update is offered again as Downloaded. One whose quit was refused is offered as
    // Installing. Both are marked user-initiated.
    const auto stage = session_->phase == Phase::ready ? UpdateStage::Downloaded : UpdateStage::Installing;
    auto* session = session_.get();
    std::weak_ptr<bool> alive = alive_;
    driver_.showUpdateFound(session_->item, UpdateState{stage, true}, [this, alive, session](UserChoice choice) {
        if (!alive.lock() || session_.get() != session) return;
        if (choice == UserChoice::Install) install();
        else abandon();
    });
}

// Both the archive URL and the download file are checked before any transfer. Either failure ends
// the session through fail().
void Updater::beginDownload(const UpdateItem& item) {
    if (!isHttpsURL(item.archiveURL)) {
        fail(Error::application("The update must be downloaded over a secure connection."));
        return;
    }
    session_->fd = installation_.createDownloadFile();
    if (session_->fd < 0) {
        fail(Error::application("The update could not be saved."));
        return;
    }
    // Observers learn that no check can start until the update is ready or the session ends.
    setCanCheck(false);
    session_->phase = Session::Phase::downloading;
    std::weak_ptr<bool> alive = alive_;
    Transport::DownloadCallbacks callbacks;
    // Progress after a cancel is dropped, so the driver sees nothing between the cancel and its
    // dismissal.
    callbacks.expectedLength = [this, alive](std::uint64_t length) {
        if (alive.lock() && session_ && !session_->cancelled) driver_.showDownloadExpectedContentLength(length);
    };
    callbacks.receivedData = [this, alive](std::uint64_t length) {
        if (alive.lock() && session_ && !session_->cancelled) driver_.showDownloadReceivedDataOfLength(length);
    };
    // The finishing callback runs even after a cancel, so downloadFinished() can end the session.
    callbacks.finished = [this, alive](std::optional<Error> error) {
        if (alive.lock()) downloadFinished(std::move(error));
    };
    // Kept so both the driver's cancellation and shutDown() can stop the transfer.
    // downloadFinished() clears it.
    session_->cancelDownload =
        transport_.download(item.archiveURL, session_->fd, item.archiveLength, std::move(callbacks));
    driver_.showDownloadInitiated([this, alive] {
        // Does nothing after the download has finished or after an earlier cancel, so repeated
        // taps cancel once.
        if (!alive.lock() || !session_ || !session_->cancelDownload || session_->cancelled) return;
        session_->cancelled = true;
        session_->cancelDownload();
    });
}

// Checks run from cheap to costly: cancel, transport error, size, version, then the digest over
// the whole file. The first failing one ends the session.
void Updater::downloadFinished(std::optional<Error> error) {
    if (!session_) return;
    session_->cancelDownload = nullptr;
    if (session_->cancelled) {
        endSession();
        driver_.dismissUpdateInstallation();
        return;
    }
    if (error) {
        fail(*error);
        return;
    }
    const auto& item = session_->item;
    struct stat status {};
    // The file size must equal the feed's archiveLength exactly. For example, 999 bytes on disk
    // against 1000 announced fails.
    if (::fstat(session_->fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != item.archiveLength) {
        fail(Error::application("The downloaded update does not have the expected size."));
        return;
    }
    // Refuses the same or an older build. For example, item "1.9" against running "1.10" compares
    // as -1 and fails.
    if (compareVersions(item.version, host_.runningBuild) <= 0) {
        fail(Error::application("The update is not newer than the version you have."));
        return;
    }
    // The archive is trusted through the signed feed's digest of it.
    const auto digest = Signature::sha256OfDescriptor(session_->fd);
    // A digest that could not be computed fails the same way as one that does not match.
    if (!digest || *digest != item.sha256) {
        fail(Error::application("The update is not signed by the makers of Quillmere."));
        return;
    }
    driver_.showDownloadStartedExtracting();
    extract();
}

// The thread gets a copy of the installation and its own fd, so it never touches members that the
// main thread changes.
void Updater::extract() {
    session_->phase = Session::Phase::extracting;
    std::weak_ptr<bool> alive = alive_;
    const auto installation = installation_;
    // The thread unpacks the very file that was checked, and closes it.
    const int fd = std::exchange(session_->fd, -1);
    const auto build = session_->item.version;
    // The last unpacking has ended: only its thread is still to be joined.
    if (extraction_.joinable()) extraction_.join();
    extraction_ = std::jthread([alive, installation, fd, build, this](std::stop_token stop) {
        // Starting at -1 lets the first report through, since 0.0 - (-1) is at least 0.01. After
        // that a fraction is posted only once it has grown by 0.01, or when it reaches 1.0. For
        // example, 0.305 after 0.30 is skipped.
        double reported = -1;
        auto progress = [alive, this, &reported](double fraction) {
            if (fraction < 1.0 && fraction - reported < 0.01) return;
            reported = fraction;
            postToMain([alive, this, fraction] {
                if (alive.lock() && session_) driver_.showExtractionProgress(fraction);
            });
        };
        // A stop request makes extract return, and the fd is closed on this thread either way.
        auto error = installation.extract(fd, build, progress, stop);
        ::close(fd);
        // The result goes back to the main thread. The alive and session_ guards drop it after
        // shutDown() or after the session has ended.
        postToMain([alive, this, error] {
            if (!alive.lock() || !session_) return;
            if (error) {
                fail(*error);
                return;
            }
            readyToInstall();
        });
    });
}

// Setting canCheck back to true lets a user check reach resume(), which offers this ready update
// again.
void Updater::readyToInstall() {
    session_->phase = Session::Phase::ready;
    // The update waits for the user: a check they start now brings it forward.
    setCanCheck(true);
    auto* session = session_.get();
    std::weak_ptr<bool> alive = alive_;
    driver_.showReadyToInstallAndRelaunch([this, alive, session](UserChoice choice) {
        if (!alive.lock() || session_.get() != session) return;
        if (choice == UserChoice::Install) install();
        else abandon();
    });
}

// No check may start while the application is asked to quit. The install reply or a retry brings
// control here.
void Updater::install() {
    if (!session_) return;
    setCanCheck(false);
    std::weak_ptr<bool> alive = alive_;
    auto* session = session_.get();
    // Quitting closes the documents: take their list before.
    auto files = host_.openDocuments ? host_.openDocuments() : std::vector<std::string>();
    // The callback is dropped if the session changed while the application was deciding to quit.
    host_.requestTermination([this, alive, session, files = std::move(files)](bool terminated) {
        if (!alive.lock() || session_.get() != session) return;
        // When the quit is refused, the session is kept as installDeclined, and the driver gets a
        // retry that runs install() again.
        if (!terminated) {
            session_->phase = Session::Phase::installDeclined;
            setCanCheck(true);
            driver_.showInstallingUpdate(false, [this, alive, session] {
                if (alive.lock() && session_.get() == session) install();
            });
            return;
        }
        const auto build = session_->item.version;
        // The current version folder's name is kept so a failed watcher launch can switch back to
        // it.
        const auto previous = installation_.versionDirectory().filename().string();
        if (auto error = installation_.switchTo(build)) {
            fail(*error);
            return;
        }
        // The switch back is best effort and its result is ignored. The error shown is the one
        // from the watcher.
        if (auto error = Relauncher::spawnWatcher(installation_, build, files)) {
            (void)installation_.switchToFolder(previous);
            fail(*error);
            return;
        }
        driver_.showInstallingUpdate(true, {});
    });
}

// The user let an unpacked update go: its folder goes too.
void Updater::abandon() {
    if (!session_) return;
    // The unpacked folder is removed unless it is the running version's. A comparison that fails,
    // such as for a folder that does not exist, counts as different, and remove_all with the
    // error_code then reports nothing.
    const auto folder = installation_.versionsDirectory() / session_->item.version;
    std::error_code ignored;
    if (!fs::equivalent(folder, installation_.versionDirectory(), ignored)) fs::remove_all(folder, ignored);
    endSession();
}

// The session ends before the error shows, so the error and the dismissal follow the UserDriver
// order, and a check can start again.
void Updater::fail(const Error& error) {
    endSession();
    driver_.showUpdaterError(error, [] {});
    driver_.dismissUpdateInstallation();
}

// Destroying the session closes any archive fd it still holds. canCheck rises again only after
// start() has enabled checks.
void Updater::endSession() {
    session_.reset();
    if (started_) setCanCheck(true);
}

}  // namespace quillmere::updatekit
