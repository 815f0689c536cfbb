#include "updatekit/StandardUserDriver.h"

#include "platform/Alert.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

namespace quillmere::updatekit {

using platform::Alert;
using platform::AlertRequest;

struct StandardUserDriver::ProgressWindow final {
    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL, 12};
    Gtk::Label title;
    Gtk::ProgressBar bar;
    Gtk::Button button;
    std::function<void()> action;
    std::function<void()> closed;

    explicit ProgressWindow(const std::string& name) {
        window.set_title(name + " Update");
        window.set_default_size(360, -1);
        window.set_resizable(false);
        box.set_margin(20);
        title.set_xalign(0);
        title.add_css_class("heading");
        button.set_halign(Gtk::Align::END);
        box.append(title);
        box.append(bar);
        box.append(button);
        window.set_child(box);
        button.signal_clicked().connect([this] {
            closed = nullptr;
            if (auto run = std::exchange(action, nullptr)) run();
        });
        window.signal_close_request().connect(
            [this] {
                action = nullptr;
                if (auto run = std::exchange(closed, nullptr)) run();
                return false;
            },
            false);
    }

    // `onClose` runs when the user closes the window instead of clicking.
    void show(const std::string& text, const std::string& buttonLabel, std::function<void()> onClick,
              std::function<void()> onClose = {}) {
        title.set_text(text);
        button.set_label(buttonLabel);
        button.set_sensitive(static_cast<bool>(onClick));
        action = std::move(onClick);
        closed = std::move(onClose);
        window.present();
    }
};

StandardUserDriver::StandardUserDriver(std::string applicationName, std::string runningVersion)
    : applicationName_(std::move(applicationName)), runningVersion_(std::move(runningVersion)) {}

StandardUserDriver::~StandardUserDriver() = default;

StandardUserDriver::ProgressWindow& StandardUserDriver::progress() {
    if (!window_) window_ = std::make_unique<ProgressWindow>(applicationName_);
    return *window_;
}

bool StandardUserDriver::isShowingProgress() const { return window_ && window_->window.get_visible(); }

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
    Alert::show(nullptr, request,
                [reply](const std::string& id) { reply(id == "install" ? UserChoice::Install : UserChoice::Dismiss); });
}

void StandardUserDriver::showDownloadInitiated(std::function<void()> cancellation) {
    expected_ = received_ = 0;
    auto& w = progress();
    w.bar.set_fraction(0);
    w.bar.pulse();
    w.show("Downloading Update\u2026", "Cancel", cancellation, cancellation);
}

void StandardUserDriver::showDownloadExpectedContentLength(std::uint64_t length) { expected_ = length; }

void StandardUserDriver::showDownloadReceivedDataOfLength(std::uint64_t length) {
    received_ += length;
    if (!window_) return;
    if (expected_ > 0)
        window_->bar.set_fraction(std::min(1.0, static_cast<double>(received_) / static_cast<double>(expected_)));
    else window_->bar.pulse();
}

void StandardUserDriver::showDownloadStartedExtracting() {
    auto& w = progress();
    w.bar.set_fraction(0);
    w.show("Preparing Update\u2026", "Cancel", {});
}

void StandardUserDriver::showExtractionProgress(double fraction) {
    if (window_) window_->bar.set_fraction(fraction);
}

void StandardUserDriver::showReadyToInstallAndRelaunch(Reply reply) {
    auto& w = progress();
    w.bar.set_fraction(1);
    w.show(
        "Ready to Install", "Install and Relaunch", [reply] { reply(UserChoice::Install); },
        [reply] { reply(UserChoice::Dismiss); });
}

void StandardUserDriver::showInstallingUpdate(bool, std::function<void()>) {
    auto& w = progress();
    w.show("Installing Update\u2026", "Install and Relaunch", {});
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
    if (window_ && window_->window.get_visible()) window_->window.present();
}

void StandardUserDriver::dismissUpdateInstallation() {
    if (!window_) return;
    window_->action = nullptr;
    window_->closed = nullptr;
    window_->window.set_visible(false);
}

}  // namespace quillmere::updatekit
