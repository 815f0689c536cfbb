#include "updatekit/Updater.h"

#include "updatekit/Signature.h"
#include "updatekit/Version.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>
#include <unistd.h>

namespace quillmere::updatekit {

namespace fs = std::filesystem;
using platform::Error;
using platform::MainQueue;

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

struct Updater::Session final {
    UpdateItem item;
    bool userInitiated = false;
    bool awaitingReply = false;
    bool cancelled = false;
    fs::path archive;
    std::function<void()> cancelDownload;
};

Updater::Updater(UpdateConfiguration configuration, Installation installation, Host host, Transport& transport,
                 UserDriver& driver)
    : configuration_(std::move(configuration)),
      installation_(std::move(installation)),
      host_(std::move(host)),
      transport_(transport),
      driver_(driver) {}

Updater::~Updater() {
    *alive_ = false;
    nextCheck_.cancel();
    if (session_ && session_->cancelDownload) {
        session_->cancelled = true;
        session_->cancelDownload();
    }
}

void Updater::observeCanCheck(std::function<void(bool)> observer) {
    observer(canCheck_);
    canCheckObservers_.push_back(std::move(observer));
}

void Updater::setCanCheck(bool value) {
    if (canCheck_ == value) return;
    canCheck_ = value;
    for (const auto& observer : canCheckObservers_) observer(value);
}

std::string Updater::unavailableReason() const {
    if (!installation_.isUpdatable()) return installation_.reason();
    if (configuration_.feedURL.empty() || configuration_.publicKey.empty())
        return "This copy of Quillmere was built without an update feed.";
    return {};
}

std::optional<Error> Updater::start() {
    if (started_) return std::nullopt;
    // Copies that cannot update themselves say why where updates are offered; that is no error.
    if (!unavailableReason().empty()) return std::nullopt;
    if (!isHttpsURL(configuration_.feedURL)) return Error::application("The update feed must use a secure connection.");
    started_ = true;
    setCanCheck(true);
    std::weak_ptr<bool> alive = alive_;
    MainQueue::async([this, alive] {
        if (alive.lock()) checkForUpdatesInBackground();
    });
    return std::nullopt;
}

void Updater::checkForUpdates() { check(true); }
void Updater::checkForUpdatesInBackground() { check(false); }

void Updater::check(bool userInitiated) {
    if (!started_) return;
    if (session_) {
        // An offer is waiting for its answer: bring it forward instead of checking again.
        if (userInitiated && session_->awaitingReply) driver_.showUpdateInFocus();
        return;
    }
    if (!userInitiated) {
        std::weak_ptr<bool> alive = alive_;
        nextCheck_.cancel();
        nextCheck_ = MainQueue::after(kCheckInterval, [this, alive] {
            if (alive.lock()) checkForUpdatesInBackground();
        });
    }
    if (!canCheck_) return;
    setCanCheck(false);
    std::weak_ptr<bool> alive = alive_;
    transport_.fetch(configuration_.feedURL, [this, alive, userInitiated](std::optional<std::string> body,
                                                                          std::optional<Error> error) {
        if (!alive.lock()) return;
        setCanCheck(true);
        std::optional<std::vector<UpdateItem>> items;
        if (!error && body) items = Feed::parse(*body);
        if (!error && !items) error = Error::application("The update information could not be read.");
        if (error) {
            if (userInitiated) driver_.showUpdaterError(*error, [] {});
            if (userInitiated) driver_.dismissUpdateInstallation();
            return;
        }
        const auto newest = Feed::newest(*items, host_.runningBuild);
        if (!newest) {
            if (userInitiated) driver_.showUpdateNotFound(Error::application("You\u2019re up to date."), [] {});
            return;
        }
        session_ = std::make_unique<Session>();
        session_->item = *newest;
        session_->userInitiated = userInitiated;
        session_->awaitingReply = true;
        const auto item = *newest;
        driver_.showUpdateFound(
            item, UpdateState{UpdateStage::NotDownloaded, userInitiated}, [this, alive, item](UserChoice choice) {
                if (!alive.lock() || !session_ || !session_->awaitingReply || !(session_->item == item)) return;
                session_->awaitingReply = false;
                if (choice == UserChoice::Install && !item.informationOnly) {
                    beginDownload(item, session_->userInitiated);
                } else {
                    endSession();
                }
            });
    });
}

void Updater::beginDownload(const UpdateItem& item, bool) {
    if (!isHttpsURL(item.archiveURL)) {
        fail(Error::application("The update must be downloaded over a secure connection."));
        return;
    }
    setCanCheck(false);
    session_->archive = installation_.versionsDirectory() /
                        (".download-" + std::to_string(::getpid()) + "-" + std::to_string(g_get_monotonic_time()));
    std::weak_ptr<bool> alive = alive_;
    Transport::DownloadCallbacks callbacks;
    callbacks.expectedLength = [this, alive](std::uint64_t length) {
        if (alive.lock() && session_ && !session_->cancelled) driver_.showDownloadExpectedContentLength(length);
    };
    callbacks.receivedData = [this, alive](std::uint64_t length) {
        if (alive.lock() && session_ && !session_->cancelled) driver_.showDownloadReceivedDataOfLength(length);
    };
    callbacks.finished = [this, alive](std::optional<Error> error) {
        if (alive.lock()) downloadFinished(std::move(error));
    };
    session_->cancelDownload = transport_.download(item.archiveURL, session_->archive, std::move(callbacks));
    driver_.showDownloadInitiated([this, alive] {
        if (!alive.lock() || !session_ || !session_->cancelDownload || session_->cancelled) return;
        session_->cancelled = true;
        session_->cancelDownload();
    });
}

void Updater::downloadFinished(std::optional<Error> error) {
    if (!session_) return;
    session_->cancelDownload = nullptr;
    std::error_code ignored;
    if (session_->cancelled) {
        fs::remove(session_->archive, ignored);
        endSession();
        driver_.dismissUpdateInstallation();
        return;
    }
    if (error) {
        fail(*error);
        return;
    }
    const auto& item = session_->item;
    const auto size = fs::file_size(session_->archive, ignored);
    if (ignored || size != item.archiveLength) {
        fail(Error::application("The downloaded update does not have the expected size."));
        return;
    }
    if (compareVersions(item.version, host_.runningBuild) <= 0) {
        fail(Error::application("The update is not newer than the version you have."));
        return;
    }
    const auto digest = Signature::sha256OfFile(session_->archive);
    if (!digest ||
        !Signature::verify(configuration_.publicKey, Signature::signedMessage(item.version, *digest), item.signature)) {
        fail(Error::application("The update is not signed by the makers of Quillmere."));
        return;
    }
    driver_.showDownloadStartedExtracting();
    extract();
}

void Updater::extract() {
    std::weak_ptr<bool> alive = alive_;
    const auto installation = installation_;
    const auto archive = session_->archive;
    const auto build = session_->item.version;
    std::thread([alive, installation, archive, build, this] {
        double reported = -1;
        auto error = installation.extract(archive, build, [alive, this, &reported](double fraction) {
            if (fraction < 1.0 && fraction - reported < 0.01) return;
            reported = fraction;
            postToMain([alive, this, fraction] {
                if (alive.lock() && session_) driver_.showExtractionProgress(fraction);
            });
        });
        std::error_code ignored;
        fs::remove(archive, ignored);
        postToMain([alive, this, error] {
            if (!alive.lock() || !session_) return;
            if (error) {
                fail(*error);
                return;
            }
            driver_.showReadyToInstallAndRelaunch([this, alive](UserChoice choice) {
                if (!alive.lock() || !session_) return;
                if (choice == UserChoice::Install) {
                    install();
                } else {
                    std::error_code ignored;
                    fs::remove_all(installation_.versionsDirectory() / session_->item.version, ignored);
                    endSession();
                }
            });
        });
    }).detach();
}

void Updater::install() {
    if (!session_) return;
    std::weak_ptr<bool> alive = alive_;
    // Quitting closes the documents: take their list before.
    auto files = host_.openDocuments ? host_.openDocuments() : std::vector<std::string>();
    host_.requestTermination([this, alive, files = std::move(files)](bool terminated) {
        if (!alive.lock() || !session_) return;
        if (!terminated) {
            driver_.showInstallingUpdate(false, [this, alive] {
                if (alive.lock()) install();
            });
            return;
        }
        const auto build = session_->item.version;
        const auto previous = installation_.versionDirectory().filename().string();
        if (auto error = installation_.switchTo(build)) {
            fail(*error);
            return;
        }
        if (auto error = Relauncher::spawnWatcher(installation_, build, files)) {
            (void)installation_.switchToFolder(previous);
            fail(*error);
            return;
        }
        driver_.showInstallingUpdate(true, {});
    });
}

void Updater::fail(const Error& error) {
    if (session_) {
        std::error_code ignored;
        if (!session_->archive.empty()) fs::remove(session_->archive, ignored);
    }
    endSession();
    driver_.showUpdaterError(error, [] {});
    driver_.dismissUpdateInstallation();
}

void Updater::endSession() {
    session_.reset();
    if (started_) setCanCheck(true);
}

}  // namespace quillmere::updatekit
