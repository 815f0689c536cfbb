// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/StandardUserDriver.h"

#include "platform/Alert.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>
#include <glibmm/main.h>

namespace quillmere::updatekit {

using platform::Alert;
using platform::AlertRequest;

// Shows the updater's steps to the user with GTK: offers, the up-to-date notice and errors go
// through platform Alert dialogs, while checking, downloading, unpacking and the install prompt
// share one lazily made progress window that is hidden, not destroyed, between uses. The window
// holds a button callback and a close callback; each show replaces both, clicking drops the close
// one and closing drops the button one, so each show runs at most one of them, at most once.
// Download progress is the running byte total over the length reported before the first chunk.
struct StandardUserDriver::ProgressWindow final {
    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL, 12};
    Gtk::Label title;
    Gtk::ProgressBar bar;
    Gtk::Button button;
    std::function<void()> action;
    std::function<void()> closed;
    sigc::connection pulsing;

    explicit ProgressWindow(const std::string& name) {
        window.set_title(name + " Update");
        window.set_default_size(360, -1);
        window.set_resizable(false);
        // Closing only hides it, so it can show the next update again.
        window.set_hide_on_close(true);
        box.set_margin(20);
        title.set_xalign(0);
        title.add_css_class("heading");
        button.set_halign(Gtk::Align::END);
        box.append(title);
        box.append(bar);
        box.append(button);
        window.set_child(box);
        // The close callback is cleared and std::exchange empties action before it runs, so a
        // second click, or an action that calls show again, cannot run the old callback.
        button.signal_clicked().connect([this] {
            closed = nullptr;
            if (auto run = std::exchange(action, nullptr)) run();
        });
        // Connected before the default handler; returning false lets that handler hide the window,
        // and the close callback reports the choice instead of the button one.
        window.signal_close_request().connect(
            [this] {
                action = nullptr;
                if (auto run = std::exchange(closed, nullptr)) run();
                return false;
            },
            false);
    }

    ~ProgressWindow() { pulsing.disconnect(); }

    // `onClose` runs when the user closes the window instead of clicking.
    void show(const std::string& text, const std::string& buttonLabel, std::function<void()> onClick,
              std::function<void()> onClose = {}) {
        title.set_text(text);
        button.set_label(buttonLabel);
        // With no click callback the button is shown but disabled.
        button.set_sensitive(static_cast<bool>(onClick));
        action = std::move(onClick);
        closed = std::move(onClose);
        // Over the document window, not wherever the window manager puts a window of its own.
        if (auto* frame = platform::Window::frameForDialog()) window.set_transient_for(*frame);
        window.present();
    }

    // An indeterminate bar moves until a fraction is set.
    void setIndeterminate(bool indeterminate) {
        // Disconnecting first keeps at most one pulse timer alive; the bar pulses every 100 ms
        // until a fraction is set or the window is dismissed.
        pulsing.disconnect();
        if (!indeterminate) return;
        bar.pulse();
        pulsing = Glib::signal_timeout().connect(
            [this] {
                bar.pulse();
                return true;
            },
            100);
    }

    void setFraction(double fraction) {
        setIndeterminate(false);
        bar.set_fraction(fraction);
    }
};

StandardUserDriver::StandardUserDriver(std::string applicationName, std::string runningVersion)
    : applicationName_(std::move(applicationName)), runningVersion_(std::move(runningVersion)) {}

StandardUserDriver::~StandardUserDriver() = default;

StandardUserDriver::ProgressWindow& StandardUserDriver::progress() {
    // Made on first use and reused for every later step.
    if (!window_) window_ = std::make_unique<ProgressWindow>(applicationName_);
    return *window_;
}

bool StandardUserDriver::isShowingProgress() const { return window_ && window_->window.get_visible(); }

Gtk::Window* StandardUserDriver::progressWindow() const { return window_ ? &window_->window : nullptr; }

std::string StandardUserDriver::progressText() const {
    return window_ ? window_->title.get_text().raw() : std::string();
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState&, Reply reply) {
    AlertRequest request;
    if (item.informationOnly) {
        request.heading = "A new version of " + applicationName_ + " is available";
        request.body =
            applicationName_ + " " + item.displayVersion + " is available. You have " + runningVersion_ + ".";
        request.buttons = {{"dismiss", "OK", AlertRequest::Button::Style::suggested}};
        request.defaultId = request.cancelId = "dismiss";
    } else {
        request.heading = "A new version of " + applicationName_ + " is available";
        request.body = applicationName_ + " " + item.displayVersion + " is now available. You have " + runningVersion_ +
                       ". Would you like to install it now?";
        request.buttons = {{"later", "Remind Me Later"},
                           {"install", "Install Update", AlertRequest::Button::Style::suggested}};
        request.defaultId = "install";
        request.cancelId = "later";
    }
    // Any answer other than "install", dismissing the alert included, becomes Dismiss; an
    // information-only offer has no install button, so it replies Dismiss.
    Alert::show(nullptr, request,
                [reply](const std::string& id) { reply(id == "install" ? UserChoice::Install : UserChoice::Dismiss); });
}

void StandardUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancellation) {
    auto& w = progress();
    w.setIndeterminate(true);
    // Cancel and closing the window both run the same cancellation.
    w.show("Checking for Updates\u2026", "Cancel", cancellation, cancellation);
}

void StandardUserDriver::showDownloadInitiated(std::function<void()> cancellation) {
    // The counters restart for each download so an earlier download's bytes do not carry over.
    expected_ = received_ = 0;
    auto& w = progress();
    w.setIndeterminate(true);
    w.show("Downloading Update\u2026", "Cancel", cancellation, cancellation);
}

void StandardUserDriver::showDownloadExpectedContentLength(std::uint64_t length) { expected_ = length; }

// received_ grows even without a window; with 200 bytes expected and 50 received the bar shows
// 0.25, a total above the expected length is held at 1, and with no expected length the bar keeps
// pulsing.
void StandardUserDriver::showDownloadReceivedDataOfLength(std::uint64_t length) {
    received_ += length;
    if (!window_) return;
    if (expected_ > 0)
        window_->setFraction(std::min(1.0, static_cast<double>(received_) / static_cast<double>(expected_)));
}

void StandardUserDriver::showDownloadStartedExtracting() {
    auto& w = progress();
    w.setFraction(0);
    // Unpacking cannot be cancelled: the button is disabled and closing the window runs nothing.
    w.show("Preparing Update\u2026", "Cancel", {});
}

void StandardUserDriver::showExtractionProgress(double fraction) {
    if (window_) window_->setFraction(fraction);
}

void StandardUserDriver::showReadyToInstallAndRelaunch(Reply reply) {
    auto& w = progress();
    w.setFraction(1);
    // Clicking answers Install; closing the window answers Dismiss.
    w.show(
        "Ready to Install", "Install and Relaunch", [reply] { reply(UserChoice::Install); },
        [reply] { reply(UserChoice::Dismiss); });
}

void StandardUserDriver::showInstallingUpdate(bool applicationTerminated, std::function<void()> retry) {
    auto& w = progress();
    if (applicationTerminated) {
        // Once the application has been told to quit, the button stays disabled and closing runs
        // nothing.
        w.show("Installing Update\u2026", "Install and Relaunch", {});
        return;
    }
    // The quit was cancelled (a document kept open): the user may try again. Closing the window
    // leaves the update ready; Check for Updates brings it back.
    w.setFraction(1);
    w.show("Ready to Install", "Install and Relaunch", std::move(retry));
}

void StandardUserDriver::showUpdateNotFound(const platform::Error&, std::function<void()> acknowledgement) {
    AlertRequest request;
    request.heading = "You\u2019re up to date";
    request.body = applicationName_ + " " + runningVersion_ + " is the latest version.";
    request.buttons = {{"ok", "OK", AlertRequest::Button::Style::suggested}};
    request.defaultId = request.cancelId = "ok";
    Alert::show(nullptr, request, [acknowledgement](const std::string&) {
        if (acknowledgement) acknowledgement();
    });
}

void StandardUserDriver::showUpdaterError(const platform::Error& error, std::function<void()> acknowledgement) {
    // The progress window is hidden and its callbacks dropped first, so neither can run after the
    // error.
    dismissUpdateInstallation();
    AlertRequest request;
    request.heading = "Update Error";
    request.body = error.description;
    request.buttons = {{"ok", "OK", AlertRequest::Button::Style::suggested}};
    request.defaultId = request.cancelId = "ok";
    Alert::show(nullptr, request, [acknowledgement](const std::string&) {
        if (acknowledgement) acknowledgement();
    });
}

void StandardUserDriver::showUpdateInFocus() {
    // Only raises a window already showing; a hidden one stays hidden.
    if (window_ && window_->window.get_visible()) window_->window.present();
}

void StandardUserDriver::dismissUpdateInstallation() {
    if (!window_) return;
    window_->setIndeterminate(false);
    // Callbacks are dropped before hiding so nothing reacts to this hide; the window itself is
    // kept for the next update.
    window_->action = nullptr;
    window_->closed = nullptr;
    window_->window.set_visible(false);
}

}  // namespace quillmere::updatekit
