// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Application.h"

#include "platform/LaunchLog.h"

#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/GObjectPtr.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"

#include <adwaita.h>
#include <gdkmm/display.h>

#include <cstdlib>

namespace quillmere::platform {

std::optional<std::filesystem::path> commandLinePath(const std::string& argument) {
    std::error_code error;
    if (argument.empty() || std::filesystem::exists(argument, error)) return std::filesystem::path(argument);
    CharPtr scheme(g_uri_parse_scheme(argument.c_str()));
    if (!scheme) return std::filesystem::path(argument);
    if (g_ascii_strcasecmp(scheme.get(), "file") != 0) return std::nullopt;
    char* host = nullptr;
    CharPtr path(g_filename_from_uri(argument.c_str(), &host, nullptr));
    // Takes ownership of the host string so it is freed on every return.
    CharPtr hostName(host);
    if (!path || (host && *host && g_ascii_strcasecmp(host, "localhost") != 0)) return std::nullopt;
    return std::filesystem::path(path.get());
}

// Skips empty arguments and options that start with '-'. Relative names are joined to cwd.
// Arguments that match no existing file, either directly or as a URI, are dropped without an
// error.
std::vector<std::filesystem::path> commandLineFiles(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& cwd) {
    std::vector<std::filesystem::path> files;
    for (const auto& argument : arguments) {
        if (argument.empty() || argument[0] == '-') continue;
        std::filesystem::path path(argument);
        if (path.is_relative() && !cwd.empty()) path = cwd / path;
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            // Launchers pass URIs (Exec=quillmere %U); a relative name is not one.
            auto fromUri = commandLinePath(argument);
            if (!fromUri || fromUri->is_relative() || !std::filesystem::exists(*fromUri, error)) continue;
            path = *fromUri;
        }
        files.push_back(path);
    }
    return files;
}

// One application per process, made on first use.
Application& Application::shared() {
    static Application application;
    return application;
}

int Application::run(int argc, char** argv, ApplicationDelegate& delegate) {
    delegate_ = &delegate;
    std::string id = Bundle::applicationId();
    // Tests run several instances side by side under their own names.
    if (const char* override = std::getenv("QUILLMERE_APPLICATION_ID")) id = override;
    app_ = Gtk::Application::create(
        id, Gio::Application::Flags::HANDLES_COMMAND_LINE | Gio::Application::Flags::HANDLES_OPEN);
    // The hold keeps the application running with no window, so only quit() ends it.
    app_->signal_startup().connect([this] {
        adw_init();
        LaunchLog::step("toolkit started");
        // Windows come and go under our control; quitting is decided by frameDidClose().
        app_->hold();
        startup_.emit();
    });
    // Connected before the default handler, so this handler's result decides the exit status.
    app_->signal_command_line().connect(sigc::mem_fun(*this, &Application::onCommandLine), false);
    app_->signal_open().connect(sigc::mem_fun(*this, &Application::onOpen));
    app_->signal_activate().connect(sigc::mem_fun(*this, &Application::onActivate));
    return app_->run(argc, argv);
}

// The arguments exclude the program name. Only the first local invocation launches with its raw
// arguments; remote or later ones become open requests.
int Application::onCommandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& commandLine) {
    int argc = 0;
    char** argv = commandLine->get_arguments(argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    g_strfreev(argv);

    if (!commandLine->is_remote() && !launched_) {
        finishLaunching(arguments, true);
        return 0;
    }
    // A later invocation: its files are open requests, resolved against its own directory.
    const auto files = commandLineFiles(arguments, commandLine->get_cwd());
    if (!files.empty()) {
        delegate_->applicationOpenFiles(files);
    } else {
        onActivate();
    }
    return 0;
}

// Launches first without an untitled file. Only files with a local path are passed on.
void Application::onOpen(const std::vector<Glib::RefPtr<Gio::File>>& files, const Glib::ustring&) {
    if (!launched_) finishLaunching({}, false);
    std::vector<std::filesystem::path> paths;
    for (auto& file : files) {
        if (!file->get_path().empty()) paths.emplace_back(file->get_path());
    }
    if (!paths.empty()) delegate_->applicationOpenFiles(paths);
}

// The first activation launches. Later ones let the delegate decide, then bring the key window
// forward or offer an untitled file.
void Application::onActivate() {
    if (!launched_) {
        finishLaunching({}, true);
        return;
    }
    const bool visible = hasVisibleWindows();
    if (!delegate_->applicationShouldHandleReopen(visible)) return;
    if (visible) {
        if (auto* key = Window::keyWindow(); key && key->frame()) key->makeKeyAndOrderFront();
    } else {
        offerUntitledFile();
    }
}

void Application::finishLaunching(const std::vector<std::string>& arguments, bool askForUntitledFile) {
    launched_ = true;
    delegate_->applicationDidFinishLaunching(arguments);
    // A launch by an open request has its documents; any other may want an untitled one.
    if (askForUntitledFile) offerUntitledFile();
}

void Application::offerUntitledFile() {
    if (delegate_->applicationShouldOpenUntitledFile()) delegate_->applicationOpenUntitledFile();
}

// Counts both the platform's own windows and GTK's windows of the application.
bool Application::hasVisibleWindows() const {
    for (auto* window : Window::all()) {
        if (window->isVisible()) return true;
    }
    if (app_) {
        for (auto* window : app_->get_windows()) {
            if (window->get_visible()) return true;
        }
    }
    return false;
}

// With no delegate it quits at once. Otherwise the delegate answers now, cancels, or defers until
// replyToApplicationShouldTerminate().
void Application::terminate() {
    if (!delegate_) {
        quit();
        return;
    }
    if (waitingForReply_) {
        // A request while the last one waits for its reply changes nothing.
        delegate_->applicationShouldTerminate();
        return;
    }
    switch (delegate_->applicationShouldTerminate()) {
    case TerminateReply::now:
        terminateDecided_.emit(true);
        quit();
        break;
    case TerminateReply::cancel: terminateDecided_.emit(false); break;
    case TerminateReply::later: waitingForReply_ = true; break;
    }
}

// A reply that nobody waits for is ignored, so a late second reply cannot quit.
void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
    if (!waitingForReply_) return;
    waitingForReply_ = false;
    terminateDecided_.emit(shouldTerminate);
    if (shouldTerminate) quit();
}

// Setting terminating_ first stops windowsDidChange() from acting while the windows close.
void Application::quit() {
    terminating_ = true;
    if (app_) app_->quit();
}

// Beeps are counted even when there is no display to sound them.
void Application::beep() {
    ++beeps_;
    if (auto display = Gdk::Display::get_default()) display->beep();
}

// Records the error, then shows it with a single OK button that is both default and cancel. The
// answer is ignored.
void Application::presentError(const Error& error, Window* window) {
    presented_.push_back(error);
    AlertRequest request;
    request.heading = error.description;
    request.buttons = {{"ok", "OK", AlertRequest::Button::Style::suggested}};
    request.defaultId = "ok";
    request.cancelId = "ok";
    Alert::show(window, std::move(request), [](const std::string&) {});
}

// Quits after the last window only when the application has launched, is not terminating and is
// not opening files, and the delegate agrees.
void Application::windowsDidChange() {
    if (terminating_ || !delegate_ || !app_ || !launched_) return;
    // A later turn: a dialog that answered is still on screen while its handlers run.
    MainQueue::async([this] {
        if (terminating_ || !delegate_ || !app_ || delegate_->applicationIsOpeningFiles()) return;
        // Every toplevel counts, alerts and file panels too: they belong to no frame.
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0, count = g_list_model_get_n_items(toplevels); i < count; ++i) {
            // get_item returns a new reference, released before the visibility check returns.
            auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
            const bool visible = gtk_widget_get_visible(window);
            g_object_unref(window);
            if (visible) return;
        }
        if (delegate_->applicationShouldTerminateAfterLastWindowClosed()) quit();
    });
}

}  // namespace quillmere::platform
