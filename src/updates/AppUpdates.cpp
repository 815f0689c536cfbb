// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/AppUpdates.h"

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Document.h"
#include "platform/DocumentController.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/Workspace.h"
#include "updatekit/SoupTransport.h"
#include "updatekit/Version.h"

#include <adwaita.h>
#include <gio/gio.h>

namespace quillmere {

using platform::Alert;
using platform::AlertRequest;
using platform::Bundle;
using platform::MainQueue;
using platform::UserDefaults;
using updatekit::UserChoice;
using namespace std::chrono_literals;

namespace {

updatekit::Updater::Host applicationHost() {
    updatekit::Updater::Host host;
    host.runningBuild = Bundle::buildNumber();
    // Connects to the terminate decision before calling terminate(), so a decision made during
    // that call is not missed. The slot keeps its own connection alive and disconnects on the
    // first decision, so `done` runs once.
    host.requestTermination = [](std::function<void(bool)> done) {
        auto& application = platform::Application::shared();
        auto connection = std::make_shared<sigc::connection>();
        *connection = application.signalTerminateDecided().connect([connection, done](bool terminating) {
            connection->disconnect();
            done(terminating);
        });
        application.terminate();
    };
    // Only documents saved to a file are listed. Without a document controller the list is empty.
    host.openDocuments = [] {
        std::vector<std::string> files;
        if (!platform::DocumentController::hasShared()) return files;
        for (const auto& document : platform::DocumentController::shared().documents())
            if (document->fileURL()) files.push_back(document->fileURL()->string());
        return files;
    };
    return host;
}

// What the launch has to tell stands over the document window: it waits for one to become
// key (the updater starts before the first window shows), or shows on its own when none does.
void presentOverDocumentWindow(std::function<void()> show) {
    // With a key window already present, the block is shown at once.
    if (platform::Window::keyWindow()) {
        show();
        return;
    }
    struct Pending {
        std::function<void()> show;
        sigc::connection connection;
        MainQueue::Delay fallback;
    };
    // Shared by the key-window slot and the five-second fallback. Whichever fires first shows the
    // block and disarms the other.
    auto pending = std::make_shared<Pending>();
    pending->show = std::move(show);
    // Taking `show` out empties it, so a second trigger returns early.
    auto once = [pending] {
        if (!pending->show) return;
        pending->connection.disconnect();
        pending->fallback.cancel();
        // A later turn: the window is presented by then.
        MainQueue::async(std::exchange(pending->show, nullptr));
    };
    pending->connection = platform::Window::signalDidBecomeKey().connect([once](platform::Window&) { once(); });
    pending->fallback = MainQueue::after(5s, once);
}

// The dialog holds each response twice, in a row and in a column, and shows one of them: the
// button shown, once the dialog has laid them out.
GtkWidget* findButton(GtkWidget* widget, const std::string& label) {
    // A button matches only if it has the label and is itself child-visible. The recursion skips
    // hidden subtrees, so the laid-out copy is found rather than its hidden twin.
    if (GTK_IS_BUTTON(widget)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text && label == text && gtk_widget_get_child_visible(widget)) return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (gtk_widget_get_visible(child) && gtk_widget_get_child_visible(child))
            if (GtkWidget* found = findButton(child, label)) return found;
    return nullptr;
}

// The alert's Changelog button is its first focusable widget, so it would take Return: give the
// focus to the default button, which Return then activates as it should.
void focusDefaultButton(const std::string& heading, const std::string& label) {
    // Looks through every toplevel, right after Alert::show, for a visible message dialog with
    // this heading. g_list_model_get_item returns a new reference, which is dropped at once while
    // the pointer stays in use.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0, count = g_list_model_get_n_items(toplevels); i < count; ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        g_object_unref(window);
        if (!ADW_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_visible(window)) continue;
        if (heading != adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(window))) continue;
        GtkWidget* button = findButton(window, label);
        if (!button) continue;
        gtk_widget_grab_focus(button);
        // The dialog moves its focus as it lays its buttons out again: until a key or the pointer
        // moves it, the focus goes back to the default button.
        auto hold = std::make_shared<bool>(true);
        // In the capture phase the window sees a key before its focused widget does. Returning
        // FALSE lets the key go on to be handled. Each handler owns a heap copy of `hold`, which
        // is freed when its closure is destroyed.
        auto* input = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
        g_signal_connect_data(
            input, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer data) {
                *static_cast<std::shared_ptr<bool>*>(data)->get() = false;
                return gboolean{FALSE};
            }),
            new std::shared_ptr<bool>(hold),
            +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(data); }, GConnectFlags(0));
        gtk_widget_add_controller(window, input);
        // A pointer press also ends the hold, like a key.
        auto* click = gtk_gesture_click_new();
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
        g_signal_connect_data(
            click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                *static_cast<std::shared_ptr<bool>*>(data)->get() = false;
            }),
            new std::shared_ptr<bool>(hold),
            +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(data); }, GConnectFlags(0));
        gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(click));
        // Keeps the label, not a widget, because the shown button may change between the row and
        // column layouts.
        struct Focus {
            std::string label;
            std::shared_ptr<bool> hold;
        };
        g_signal_connect_data(
            window, "notify::focus-widget", G_CALLBACK(+[](GtkWindow* dialog, GParamSpec*, gpointer data) {
                auto* focus = static_cast<Focus*>(data);
                GtkWidget* shown = findButton(GTK_WIDGET(dialog), focus->label);
                // Focus is grabbed again only while held, when a shown button exists and is not
                // yet focused. The grab sets the focus to that button, so the notification it
                // raises does not grab again.
                if (*focus->hold && shown && gtk_window_get_focus(dialog) != shown) gtk_widget_grab_focus(shown);
            }),
            new Focus{label, hold}, +[](gpointer data, GClosure*) { delete static_cast<Focus*>(data); },
            GConnectFlags(0));
    }
}

// Shows an alert with the Changelog button, its default button focused.
void showWithChangelog(AlertRequest request, platform::Alert::Response response) {
    // The heading and the default button's label are read before the request is moved into
    // Alert::show.
    const auto heading = request.heading;
    std::string label;
    for (const auto& button : request.buttons)
        if (button.id == request.defaultId) label = button.label;
    Alert::show(nullptr, std::move(request), std::move(response));
    focusDefaultButton(heading, label);
}

}  // namespace

AppUpdates& AppUpdates::shared() {
    // Built once on first use and never deleted. A copy that cannot update gets no transport, and
    // so no Updater.
    static AppUpdates* updates = [] {
        auto configuration = updatekit::UpdateConfiguration::read(Bundle::resourceDirectory() / "update.json");
        auto installation = updatekit::Installation::detect(Bundle::executablePath());
        // A copy that never updates itself needs no network session.
        std::unique_ptr<updatekit::Transport> transport;
        if (installation.isUpdatable()) {
            GTlsDatabase* trust = nullptr;
            // A certificate file replaces the system's trust for the feed. If it fails to load,
            // the result is null and the transport gets no database.
            if (!configuration.certificateAuthority.empty())
                trust = g_tls_file_database_new(configuration.certificateAuthority.c_str(), nullptr);
            transport = std::make_unique<updatekit::SoupTransport>(trust);
            if (trust) g_object_unref(trust);
        }
        return new AppUpdates(std::move(transport), std::move(configuration), std::move(installation),
                              applicationHost());
    }();
    return *updates;
}

// installation_ is copied in the initializer list before the body moves the parameter into the
// Updater.
AppUpdates::AppUpdates(std::unique_ptr<updatekit::Transport> transport, updatekit::UpdateConfiguration configuration,
                       updatekit::Installation installation, updatekit::Updater::Host host)
    : transport_(std::move(transport)),
      driver_(std::make_unique<QuillmereUpdateDriver>(Bundle::version())),
      installation_(installation),
      runningBuild_(host.runningBuild) {
    driver_->setOwner(this);
    // Without a transport there is no updater. canCheck_ then keeps its initial value, and
    // unavailableReason() answers from the installation.
    if (transport_) {
        updater_ = std::make_unique<updatekit::Updater>(std::move(configuration), std::move(installation),
                                                        std::move(host), *transport_, *driver_);
        // The updater calls this at once, so the header shows its state from the start.
        updater_->observeCanCheck([this](bool value) { setCanCheck(value); });
    }
}

// The updater is destroyed first, and its shutDown() runs while the driver still exists. Clearing
// the owner then stops driver calls from reaching this object.
AppUpdates::~AppUpdates() {
    updater_.reset();
    driver_->setOwner(nullptr);
}

// This and the setters below emit changed_ only when the value really changes.
void AppUpdates::setHeaderState(HeaderState state) {
    if (headerState_ == state) return;
    headerState_ = state;
    changed_.emit();
}

void AppUpdates::setDownloadProgress(std::optional<double> progress) {
    if (downloadProgress_ == progress) return;
    downloadProgress_ = progress;
    changed_.emit();
}

void AppUpdates::setCanCheck(bool value) {
    if (canCheck_ == value) return;
    canCheck_ = value;
    changed_.emit();
}

void AppUpdates::setShowUpdateComplete(bool value) {
    if (showUpdateComplete_ == value) return;
    showUpdateComplete_ = value;
    changed_.emit();
}

void AppUpdates::setAvailableVersion(std::optional<std::string> version) {
    if (availableVersion_ == version) return;
    availableVersion_ = std::move(version);
    changed_.emit();
}

std::string AppUpdates::unavailableReason() const {
    // Without an updater, the reason comes from the installation.
    if (updater_) return updater_->unavailableReason();
    return installation_.isUpdatable() ? "This copy of Quillmere was built without an update feed."
                                       : installation_.reason();
}

std::string AppUpdates::stateText(HeaderState state) {
    switch (state) {
    case HeaderState::available: return "Update available";
    case HeaderState::downloading: return "Downloading\u2026";
    case HeaderState::preparing: return "Preparing\u2026";
    case HeaderState::ready: return "Restart to update";
    case HeaderState::restarting: return "Restarting\u2026";
    }
    return {};
}

void AppUpdates::start() {
    auto& defaults = UserDefaults::standard();
    const auto pending = defaults.string(kPendingUpdateBuildKey);
    // A build recorded when the user accepted an update counts as installed once the running build
    // is at least that build. For example, pending "120" and running "120" compare as 0. The key
    // is then removed, and the completion notice shows after 800 ms for 2.5 s. An older running
    // build keeps the key.
    if (pending && !runningBuild_.empty() && updatekit::compareVersions(runningBuild_, *pending) >= 0) {
        defaults.remove(kPendingUpdateBuildKey);
        MainQueue::after(800ms, [this] {
            setShowUpdateComplete(true);
            MainQueue::after(2500ms, [this] { setShowUpdateComplete(false); });
        });
    }
    // The build is confirmed as started before the rollback notice is taken.
    installation_.confirmStarted();
    // takeRollBackNotice() is true once after a rolled-back update, and this alert says so over
    // the document window.
    if (installation_.takeRollBackNotice()) {
        presentOverDocumentWindow([version = Bundle::version()] {
            AlertRequest request;
            request.heading = "The update could not start";
            request.body = "Quillmere " + version + ", the version you had before, is running again.";
            request.buttons = {{"ok", "OK", AlertRequest::Button::Style::suggested}};
            request.defaultId = request.cancelId = "ok";
            Alert::show(nullptr, request, [](const std::string&) {});
        });
    }
    if (!updater_) return;
    // However the application ends, an unpacking that runs is stopped and waited for first.
    if (auto gtk = platform::Application::shared().gtk())
        gtk->signal_shutdown().connect([this] { updater_->shutDown(); });
    if (auto error = updater_->start())
        presentOverDocumentWindow([error = *error] { platform::Application::shared().presentError(error); });
}

QuillmereUpdateDriver::QuillmereUpdateDriver(std::string runningVersion)
    : StandardUserDriver("Quillmere", std::move(runningVersion)) {}

// Information-only items use the standard driver. Other offers replace any standard UI and are
// kept until answered. A resumed download or install shows inline as ready. A background offer
// shows only in the header until it is focused or activated.
void QuillmereUpdateDriver::showUpdateFound(const updatekit::UpdateItem& item, const updatekit::UpdateState& state,
                                            updatekit::Reply reply) {
    if (item.informationOnly) {
        StandardUserDriver::showUpdateFound(item, state, std::move(reply));
        return;
    }
    StandardUserDriver::dismissUpdateInstallation();
    offeredBuild_ = item.version;
    offeredVersion_ = item.displayVersion;
    pendingReply_ = std::move(reply);
    if (owner_) owner_->setAvailableVersion(offeredVersion_);
    if (state.stage != updatekit::UpdateStage::NotDownloaded) {
        inlineFlow_ = true;
        if (owner_) owner_->setHeaderState(AppUpdates::HeaderState::ready);
    } else if (state.userInitiated) {
        presentOffer();
    }
}

// Outside the inline flow the standard driver shows the download. Inline, progress is unknown
// until a length arrives, so the counters restart at zero.
void QuillmereUpdateDriver::showDownloadInitiated(std::function<void()> cancellation) {
    if (!inlineFlow_) {
        StandardUserDriver::showDownloadInitiated(std::move(cancellation));
        return;
    }
    cancellation_ = std::move(cancellation);
    expectedBytes_ = 0;
    receivedBytes_ = 0;
    if (!owner_) return;
    owner_->setHeaderState(AppUpdates::HeaderState::downloading);
    owner_->setDownloadProgress(std::nullopt);
}

void QuillmereUpdateDriver::showDownloadExpectedContentLength(std::uint64_t length) {
    if (!inlineFlow_) {
        StandardUserDriver::showDownloadExpectedContentLength(length);
        return;
    }
    expectedBytes_ = length;
}

// Progress needs an expected length and is capped at 1.0. It updates at 1% steps. For example,
// with 200 expected, 3 bytes give 0.015, which is set since there was no previous value. At 4
// bytes, 0.02 is only 0.005 more and is skipped.
void QuillmereUpdateDriver::showDownloadReceivedDataOfLength(std::uint64_t length) {
    if (!inlineFlow_) {
        StandardUserDriver::showDownloadReceivedDataOfLength(length);
        return;
    }
    receivedBytes_ += length;
    if (expectedBytes_ == 0 || !owner_) return;
    const double fraction = std::min(static_cast<double>(receivedBytes_) / static_cast<double>(expectedBytes_), 1.0);
    const double last = owner_->downloadProgress().value_or(-1.0);
    if (fraction == 1.0 || fraction - last >= 0.01) owner_->setDownloadProgress(fraction);
}

// The download's cancellation no longer applies once unpacking starts.
void QuillmereUpdateDriver::showDownloadStartedExtracting() {
    if (!inlineFlow_) {
        StandardUserDriver::showDownloadStartedExtracting();
        return;
    }
    cancellation_ = nullptr;
    if (!owner_) return;
    owner_->setHeaderState(AppUpdates::HeaderState::preparing);
    owner_->setDownloadProgress(std::nullopt);
}

// The inline flow shows no unpacking fraction: the header stays on "Preparing…".
void QuillmereUpdateDriver::showExtractionProgress(double fraction) {
    if (!inlineFlow_) StandardUserDriver::showExtractionProgress(fraction);
}

void QuillmereUpdateDriver::showReadyToInstallAndRelaunch(updatekit::Reply reply) {
    if (!inlineFlow_) {
        StandardUserDriver::showReadyToInstallAndRelaunch(std::move(reply));
        return;
    }
    // Kept for activateInline(), which answers Install.
    installReply_ = std::move(reply);
    if (owner_) owner_->setHeaderState(AppUpdates::HeaderState::ready);
}

void QuillmereUpdateDriver::showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) {
    if (!inlineFlow_) {
        StandardUserDriver::showInstallingUpdate(applicationTerminated, std::move(retry));
        return;
    }
    // A retry is kept only when the quit was refused. The header goes back to ready so activating
    // it tries again.
    retryTermination_ = applicationTerminated ? nullptr : std::move(retry);
    if (owner_)
        owner_->setHeaderState(applicationTerminated ? AppUpdates::HeaderState::restarting
                                                     : AppUpdates::HeaderState::ready);
}

void QuillmereUpdateDriver::showUpdateNotFound(const platform::Error&, std::function<void()> acknowledgement) {
    // The error text is not shown. The driver shows its own alert with a Changelog button, and
    // calls the acknowledgement on any response if one was given.
    StandardUserDriver::dismissUpdateInstallation();
    AlertRequest request;
    request.heading = "You\u2019re up to date";
    request.body = "Quillmere " + runningVersion() + " is the latest version.";
    request.buttons = {{"ok", "OK", AlertRequest::Button::Style::suggested}};
    request.defaultId = request.cancelId = "ok";
    request.accessory = AlertRequest::Accessory{"Changelog", [this] { openChangelog(); }, 90, 22};
    showWithChangelog(request, [acknowledgement](const std::string&) {
        if (acknowledgement) acknowledgement();
    });
}

void QuillmereUpdateDriver::showUpdateInFocus() {
    // An offer not yet answered is shown as the alert again. Otherwise the standard driver brings
    // its UI forward.
    if (pendingReply_) presentOffer();
    else StandardUserDriver::showUpdateInFocus();
}

// The inline state is cleared before the standard UI is dismissed.
void QuillmereUpdateDriver::dismissUpdateInstallation() {
    reset();
    StandardUserDriver::dismissUpdateInstallation();
}

// Drops every kept reply without calling it, and returns the header to available with no version
// and no progress.
void QuillmereUpdateDriver::reset() {
    pendingReply_ = nullptr;
    offeredVersion_.reset();
    offeredBuild_.reset();
    inlineFlow_ = false;
    cancellation_ = nullptr;
    installReply_ = nullptr;
    retryTermination_ = nullptr;
    if (!owner_) return;
    owner_->setAvailableVersion(std::nullopt);
    owner_->setHeaderState(AppUpdates::HeaderState::available);
    owner_->setDownloadProgress(std::nullopt);
}

void QuillmereUpdateDriver::openChangelog() { platform::Workspace::openURI(kChangelogURL); }

void QuillmereUpdateDriver::presentOffer() {
    // presenting_ keeps a second alert from stacking while one is open. Without a pending reply or
    // a version there is nothing to ask.
    if (presenting_ || !pendingReply_ || !offeredVersion_) return;
    presenting_ = true;
    AlertRequest request;
    request.heading = "Quillmere " + *offeredVersion_ + " is available";
    request.body =
        "You\u2019re currently using version " + runningVersion() + ".\nWould you like to download the latest version?";
    request.buttons = {{"download", "Download Update", AlertRequest::Button::Style::suggested}, {"later", "Not Now"}};
    request.defaultId = "download";
    request.cancelId = "later";
    request.accessory = AlertRequest::Accessory{"Changelog", [this] { openChangelog(); }, 115, 22};
    showWithChangelog(request, [this](const std::string& id) {
        const bool install = id == "download";
        // Accepting records the build, so start() on the next launch can see whether the update
        // took.
        if (install && offeredBuild_) UserDefaults::standard().set(AppUpdates::kPendingUpdateBuildKey, *offeredBuild_);
        auto reply = std::exchange(pendingReply_, nullptr);
        offeredVersion_.reset();
        if (owner_) owner_->setAvailableVersion(std::nullopt);
        // State is cleared before the reply runs, so a reply that leads to another offer can
        // present it.
        presenting_ = false;
        if (reply) reply(install ? UserChoice::Install : UserChoice::Dismiss);
    });
}

// Handles the first applicable case only. Accepting a pending offer goes inline, and the header
// shows restarting if the offer was a resumed ready update, downloading otherwise. Next comes a
// ready update's install reply, and last a retry after a refused quit.
void QuillmereUpdateDriver::activateInline() {
    if (pendingReply_) {
        auto reply = std::exchange(pendingReply_, nullptr);
        inlineFlow_ = true;
        if (owner_)
            owner_->setHeaderState(owner_->headerState() == AppUpdates::HeaderState::ready
                                       ? AppUpdates::HeaderState::restarting
                                       : AppUpdates::HeaderState::downloading);
        if (offeredBuild_) UserDefaults::standard().set(AppUpdates::kPendingUpdateBuildKey, *offeredBuild_);
        reply(UserChoice::Install);
    } else if (installReply_) {
        auto reply = std::exchange(installReply_, nullptr);
        if (owner_) owner_->setHeaderState(AppUpdates::HeaderState::restarting);
        reply(UserChoice::Install);
    } else if (retryTermination_) {
        if (owner_) owner_->setHeaderState(AppUpdates::HeaderState::restarting);
        retryTermination_();
    }
}

}  // namespace quillmere
