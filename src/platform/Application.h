// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <giomm/file.h>
#include <gtkmm/application.h>
#include <sigc++/signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {

class Window;

enum class TerminateReply { cancel, now, later };

// The application delegate's hooks.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The first invocation; `arguments` are those after the program name, unparsed.
    virtual void applicationDidFinishLaunching(const std::vector<std::string>& arguments) = 0;
    // Files handed over by the desktop or a later invocation of the program.
    virtual void applicationOpenFiles(const std::vector<std::filesystem::path>& files) = 0;
    // A later invocation without files: answer whether the platform should do its usual thing.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) = 0;
    // Asked after a launch that opened no file, and after a reopen the delegate let through with
    // no window visible; true goes on to applicationOpenUntitledFile().
    virtual bool applicationShouldOpenUntitledFile() { return false; }
    virtual bool applicationOpenUntitledFile() { return false; }
    // True while open requests are being answered: the application does not end meanwhile.
    [[nodiscard]] virtual bool applicationIsOpeningFiles() const { return false; }
    virtual TerminateReply applicationShouldTerminate() = 0;
    virtual bool applicationShouldTerminateAfterLastWindowClosed() = 0;
};

// A command-line argument as a path: a "file:" URI percent-decoded, anything else as it is. An
// existing item of the argument's own name wins over its reading as a URI. Another scheme, or a
// file URI naming another host, gives none.
[[nodiscard]] std::optional<std::filesystem::path> commandLinePath(const std::string& argument);
// The files a command line names, in order: options are skipped, relative names resolved against
// `cwd` (when given), URIs read by commandLinePath(); only what exists counts (a folder too).
[[nodiscard]] std::vector<std::filesystem::path> commandLineFiles(const std::vector<std::string>& arguments,
                                                                  const std::filesystem::path& cwd = {});

// The process's application: single instance over D-Bus, launch, open requests, reopen,
// the terminate request with its reply, and quitting after the last window.
class Application final {
public:
    static Application& shared();

    // Runs the main loop; returns the exit status.
    int run(int argc, char** argv, ApplicationDelegate& delegate);
    // Set up for tests: a Gtk::Application that is registered but not run.
    [[nodiscard]] Glib::RefPtr<Gtk::Application> gtk() const { return app_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    // Emitted once the Gtk::Application has started up, before launching finishes: the place to
    // add application actions and accelerators.
    sigc::signal<void()>& signalStartup() { return startup_; }

    // Asks the delegate; quits now, never, or when replyToApplicationShouldTerminate(true) comes.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // Emitted when a terminate request is decided: true just before quitting, false when the
    // delegate cancelled it.
    sigc::signal<void(bool terminating)>& signalTerminateDecided() { return terminateDecided_; }
    [[nodiscard]] bool isTerminating() const { return terminating_; }

    void beep();
    // The standard error presentation: the error's sentence in an alert (plain text), as a sheet
    // of `window` when given.
    void presentError(const Error& error, Window* window = nullptr);

    // Called when a frame or a dialog went away, and when the last open request was answered:
    // with no window left and nothing being opened, the application ends as after its last
    // window (a launch whose files all failed does not stay behind unseen).
    void windowsDidChange();
    void frameDidClose() { windowsDidChange(); }
    [[nodiscard]] bool hasVisibleWindows() const;

    // Counts for tests.
    [[nodiscard]] int beepCount() const { return beeps_; }
    [[nodiscard]] const std::vector<Error>& presentedErrors() const { return presented_; }

private:
    Application() = default;
    int onCommandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& commandLine);
    void onOpen(const std::vector<Glib::RefPtr<Gio::File>>& files, const Glib::ustring& hint);
    void onActivate();
    void finishLaunching(const std::vector<std::string>& arguments, bool askForUntitledFile);
    void offerUntitledFile();
    void quit();

    Glib::RefPtr<Gtk::Application> app_;
    ApplicationDelegate* delegate_ = nullptr;
    bool launched_ = false;
    bool terminating_ = false;
    bool waitingForReply_ = false;
    int beeps_ = 0;
    std::vector<Error> presented_;
    sigc::signal<void()> startup_;
    sigc::signal<void(bool)> terminateDecided_;
};

}  // namespace quillmere::platform
