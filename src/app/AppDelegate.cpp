// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "documents/DocumentCloseCoordinator.h"
#include "platform/LaunchLog.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "settings/Settings.h"
#include "settings/Typography.h"
#include "tabs/DocumentTabs.h"
#include "view/MarkdownReader.h"
#include "welcome/AppIcon.h"

namespace quillmere {

using platform::Application;
using platform::LaunchLog;
using platform::MainQueue;
using platform::TerminateReply;
using platform::UserDefaults;

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    LaunchLog::step("launching");
    if (hooks_.startUpdates) hooks_.startUpdates();
    if (hooks_.observeDocumentBecameKey) hooks_.observeDocumentBecameKey();
    // Runs after the command line below: a file named there suppresses the empty window.
    MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        openEmptyWindowIfNeeded();
        if (!UserDefaults::standard().boolean("hasSeenFirstLaunchWelcome") && hooks_.presentFirstLaunch)
            hooks_.presentFirstLaunch(true);
    });
    CustomFonts::ensureRegistered();
    AppIcon::install();
    Settings::applyThemeAndFollow();
    LaunchLog::step("fonts and theme");

    // A folder counts: it is passed on, and the error that comes back is shown.
    for (const auto& path : platform::commandLineFiles(arguments)) {
        hasOpenedFile_ = true;
        open(path);
        LaunchLog::step("file requested");
    }
}

void AppDelegate::applicationOpenFiles(const std::vector<std::filesystem::path>& files) {
    hasOpenedFile_ = true;
    // The current group is looked up again for every file.
    for (const auto& file : files) open(file);
}

bool AppDelegate::applicationShouldOpenUntitledFile() {
    MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) openEmptyWindowIfNeeded();
    });
    return false;
}

bool AppDelegate::applicationOpenUntitledFile() {
    openEmptyWindowIfNeeded();
    return true;
}

void AppDelegate::openEmptyWindowIfNeeded() {
    // Every caller looks at the document list, so one launch makes at most one empty window.
    if (!hasOpenedFile_ && documentController_.documents().empty()) DocumentTabs::newWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) return true;
    if (Settings::usesTabs()) {
        DocumentTabs::current().newTab();
    } else {
        DocumentTabs::newWindow();
    }
    return false;
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    // A review is already running; its result decides.
    if (reviewingQuit_) return TerminateReply::later;
    if (!DocumentCloseCoordinator::shared().pending().empty()) return TerminateReply::cancel;
    for (auto* window : platform::Window::all()) {
        if (window->hasAttachedSheet()) return TerminateReply::cancel;
    }
    reviewingQuit_ = true;
    MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        documentController_.closeAllDocuments([this, alive](bool didCloseAll) {
            if (!alive.expired()) didReviewQuit(didCloseAll);
        });
    });
    return TerminateReply::later;
}

void AppDelegate::didReviewQuit(bool didCloseAll) {
    reviewingQuit_ = false;
    Application::shared().replyToApplicationShouldTerminate(didCloseAll);
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() { return !reviewingQuit_; }

void AppDelegate::open(const std::filesystem::path& file) {
    // The web process starts while the file is read and the window is built; the first document
    // window takes the reader, and one that no window took goes once every request is answered
    // unless a document shows.
    if (documentController_.documents().empty()) MarkdownReader::prepare();
    ++opening_;
    DocumentTabs::current().openDocument(
        file, true,
        [this, alive = std::weak_ptr<bool>(alive_)](const std::shared_ptr<platform::Document>&, bool,
                                                    const std::optional<platform::Error>& error) {
            if (error) Application::shared().presentError(*error);
            if (alive.expired() || --opening_ > 0) return;
            // Kept as the spare page once a document shows.
            MainQueue::async([this, alive] {
                if (!alive.expired() && opening_ == 0 && documentController_.documents().empty())
                    MarkdownReader::discardPrepared();
            });
            // Every request failed and nothing else is shown: the application ends once the
            // errors are answered.
            Application::shared().windowsDidChange();
        });
}

}  // namespace quillmere
