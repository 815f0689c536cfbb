#include "app/AppDelegate.h"

#include "app/DocumentCloseCoordinator.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "tabs/DocumentTabs.h"

namespace quillmere {

using platform::Application;
using platform::MainQueue;
using platform::TerminateReply;

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    MainQueue::async([this] {
        if (!hasOpenedFile_ && documentController_.documents().empty()) DocumentTabs::newWindow();
    });
    for (auto& argument : arguments) {
        if (argument.empty() || argument.front() == '-') continue;
        std::error_code error;
        if (!std::filesystem::exists(argument, error)) continue;
        hasOpenedFile_ = true;
        open(argument);
    }
}

void AppDelegate::applicationOpenFiles(const std::vector<std::filesystem::path>& files) {
    hasOpenedFile_ = true;
    for (auto& file : files) open(file);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) DocumentTabs::newWindow();
    return hasVisibleWindows;
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    if (reviewingQuit_) return TerminateReply::later;
    if (!DocumentCloseCoordinator::shared().pending().empty()) return TerminateReply::cancel;
    for (auto* window : platform::Window::all()) {
        if (window->hasAttachedSheet()) return TerminateReply::cancel;
    }
    reviewingQuit_ = true;
    MainQueue::async([this] {
        documentController_.closeAllDocuments([this](bool didCloseAll) {
            reviewingQuit_ = false;
            Application::shared().replyToApplicationShouldTerminate(didCloseAll);
        });
    });
    return TerminateReply::later;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() { return !reviewingQuit_; }

void AppDelegate::open(const std::filesystem::path& file) {
    DocumentTabs::current().openDocument(file, true, [](auto, bool, std::optional<platform::Error> error) {
        if (error) Application::shared().presentError(*error);
    });
}

}  // namespace quillmere
