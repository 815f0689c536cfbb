// SPDX-License-Identifier: GPL-3.0-or-later
// The menu commands, their menu, and the application run as a program.
#include "app/QuillmereApp.h"

#include "documents/Notifications.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "preferences/PreferencesWindow.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/window.h>
#include <gdk/x11/gdkx.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace quillmere {
namespace {
using namespace std::chrono_literals;

using platform::UserDefaults;

// The labels of a menu, depth first; a submenu's label is followed by its items in brackets.
void collectLabels(const Glib::RefPtr<Gio::MenuModel>& menu, std::vector<std::string>& labels) {
    // Sections are walked in place with no marker, so section boundaries leave no trace in the
    // list, while a submenu adds its own label and then its items between "[" and "]"; for example
    // the Tabs item yields "Tabs", "[", "Next Tab", …, "]".
    for (int index = 0; index < menu->get_n_items(); ++index) {
        // With an expected type given, the lookup yields an empty variant when the item has no
        // label or the label is not a string, which the next line's check skips.
        auto label = menu->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        if (label) labels.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
        if (auto section = menu->get_item_link(index, Gio::MenuModel::Link::SECTION)) collectLabels(section, labels);
        if (auto submenu = menu->get_item_link(index, Gio::MenuModel::Link::SUBMENU)) {
            labels.push_back("[");
            collectLabels(submenu, labels);
            labels.push_back("]");
        }
    }
}

// The menu model is read on each call, so every check below sees the menu as the current setting
// makes it.
std::vector<std::string> menuLabels() {
    std::vector<std::string> labels;
    collectLabels(QuillmereApp::menuModel(), labels);
    return labels;
}

// Removing the window opening mode after each test keeps a stored mode from one test out of the
// next, where the default is expected to mean window mode.
class QuillmereAppTest : public ::testing::Test {
protected:
    void TearDown() override { UserDefaults::standard().remove(Settings::kWindowOpeningMode); }
};

TEST_F(QuillmereAppTest, TheMenuShowsNewTabAndTheTabsMenuOnlyInTabModeAndFollowsTheSetting) {
    // No display is required here, so giomm is set up directly before the menu model is built.
    Gio::init();
    // Window mode: New Tab and the Tabs submenu are absent. The tab list below differs only by New
    // Tab after New Window and the bracketed Tabs submenu after Copy All Text.
    const std::vector<std::string> windows{"New Window",     "Open\u2026",
                                           "Close",          "Save",
                                           "Save As\u2026",  "Undo",
                                           "Redo",           "Toggle Edit Mode",
                                           "Copy All Text",  "Check for Updates\u2026",
                                           "Settings\u2026", "Quit"};
    const std::vector<std::string> tabs{"New Window",
                                        "New Tab",
                                        "Open\u2026",
                                        "Close",
                                        "Save",
                                        "Save As\u2026",
                                        "Undo",
                                        "Redo",
                                        "Toggle Edit Mode",
                                        "Copy All Text",
                                        "Tabs",
                                        "[",
                                        "Next Tab",
                                        "Previous Tab",
                                        "Close Tab",
                                        "]",
                                        "Check for Updates\u2026",
                                        "Settings\u2026",
                                        "Quit"};
    // With the key removed, the unset default must give the window-mode menu.
    UserDefaults::standard().remove(Settings::kWindowOpeningMode);
    EXPECT_EQ(menuLabels(), windows);

    struct Case {
        const char* stored;
        bool withTabs;
    };
    // Any other value, one in another letter case included, is window mode; changes apply at once.
    for (auto c : std::vector<Case>{
             {"tabs", true}, {"windows", false}, {"tabbed", true}, {"Tabs", false}, {"tabs", true}, {"", false}}) {
        UserDefaults::standard().set(Settings::kWindowOpeningMode, c.stored);
        // No main loop runs between storing and reading, so the menu must follow the setting at
        // once.
        EXPECT_EQ(menuLabels(), c.withTabs ? tabs : windows) << "\"" << c.stored << "\"";
    }
}

TEST_F(QuillmereAppTest, CommandsCarryTheirAcceleratorsAndTabCommandsFollowTheMode) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto app = Gtk::Application::create("app.quillmere.CommandTest");
    // Passing the application as the second argument registers the accelerators checked below on
    // it.
    QuillmereApp::installCommands(*app, app.get());

    const std::map<std::string, std::string> expected{
        {"new-window", "<Control>n"},
        {"new-tab", "<Control>t"},
        {"open", "<Control>o"},
        {"close", "<Control>w"},
        {"save", "<Control>s"},
        {"save-as", "<Shift><Control>s"},
        {"undo", "<Control>z"},
        {"redo", "<Shift><Control>z"},
        {"toggle-edit-mode", "<Control>e"},
        {"copy-all-text", "<Shift><Control>c"},
        {"next-tab", "<Shift><Control>bracketright"},
        {"previous-tab", "<Shift><Control>bracketleft"},
        {"settings", "<Control>comma"},
        {"quit", "<Control>q"},
    };
    // Only the first accelerator is compared, because next-tab and previous-tab carry a second
    // one, checked just below.
    for (auto& [name, accelerator] : expected) {
        auto accels = app->get_accels_for_action("app." + name);
        ASSERT_FALSE(accels.empty()) << name;
        EXPECT_EQ(accels.front().raw(), accelerator) << name;
    }
    // Shift+] arrives as "braceright" on common layouts.
    EXPECT_EQ(app->get_accels_for_action("app.next-tab").back().raw(), "<Control>braceright");
    EXPECT_EQ(app->get_accels_for_action("app.previous-tab").back().raw(), "<Control>braceleft");
    // "Close Tab" has no shortcut.
    EXPECT_TRUE(app->get_accels_for_action("app.close-tab").empty());
    // The action exists, so the empty accelerator list above is not caused by a missing action.
    EXPECT_TRUE(app->lookup_action("close-tab"));

    // Window mode first, then tab mode, so the tab commands are seen disabled and then enabled on
    // the same installed actions without installing them again.
    for (const char* stored : {"windows", "tabs"}) {
        UserDefaults::standard().set(Settings::kWindowOpeningMode, stored);
        const bool withTabs = std::string(stored) == "tabs";
        // False both when the action is missing and when it is not a simple action, so a missing
        // tab action would still fail in tab mode.
        auto enabled = [&](const char* name) {
            auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(app->lookup_action(name));
            return action && action->get_enabled();
        };
        for (const char* name : {"new-tab", "next-tab", "previous-tab", "close-tab"})
            EXPECT_EQ(enabled(name), withTabs) << name << " with " << stored;
        EXPECT_TRUE(enabled("new-window"));
    }
}

// Counts close requests and refuses each one, so the window stays open until the test closes it
// itself; undo and redo go to its own undo manager.
class RecordingDelegate final : public platform::WindowDelegate {
public:
    platform::UndoManager undoManager;
    int closeRequests = 0;
    bool windowShouldClose(platform::Window&) override {
        ++closeRequests;
        return false;
    }
    platform::UndoManager* windowWillReturnUndoManager(platform::Window&) override { return &undoManager; }
};

TEST_F(QuillmereAppTest, CommandsActOnTheKeyWindowAndPostTheirNotifications) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto actions = Gio::SimpleActionGroup::create();
    // No application is given here: the commands are installed on a plain action group and
    // activated on it directly.
    QuillmereApp::installCommands(*actions, nullptr);

    int toggles = 0;
    int copies = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each observer only counts how many times its notification is posted.
    auto toggleObserver = center.addObserver(notifications::kToggleEditMode, [&] { ++toggles; });
    auto copyObserver = center.addObserver(notifications::kCopyAllDocumentText, [&] { ++copies; });

    // Without any window: the notifications are still posted; undo and close do nothing.
    ASSERT_EQ(platform::Window::keyWindow(), nullptr);
    // With no key window, every command below is activated; only the two notification counts are
    // checked, each expected to be exactly one.
    actions->activate_action("toggle-edit-mode");
    actions->activate_action("copy-all-text");
    actions->activate_action("undo");
    actions->activate_action("close");
    actions->activate_action("save");
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(copies, 1);

    platform::Window window("QuillmereDocument");
    RecordingDelegate delegate;
    window.setDelegate(&delegate);
    // The commands act on the key window, so it must be key before undo, redo and close are
    // activated.
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(window.isKeyWindow());
    std::vector<std::string> done;
    // Running the undo registers the redo, so "undo" then "redo" in the log shows both commands
    // reached this delegate's undo manager.
    delegate.undoManager.registerUndo([&] {
        done.push_back("undo");
        delegate.undoManager.registerUndo([&] { done.push_back("redo"); });
    });
    actions->activate_action("undo");
    actions->activate_action("redo");
    EXPECT_EQ(done, (std::vector<std::string>{"undo", "redo"}));
    // Close only asks the delegate, which refuses, so the window is still open and must be closed
    // directly afterwards.
    actions->activate_action("close");
    EXPECT_EQ(delegate.closeRequests, 1);
    window.close();
    // Lets the frame go while its own events are still handled here: GTK 4.8 reads a freed
    // window when the X events of a window destroyed right after showing it come later.
    platform::MainQueue::drain();
    test::syncWithDisplay();
}

// Types keys into the window with xdotool while the main loop turns. False when it could not.
bool typeInto(Gtk::Window& window, const std::string& keys) {
    // An unrealized window has no surface and so no X id to focus.
    auto surface = window.get_surface();
    if (!surface) return false;
    // The window is focused with --sync before the keys are sent, and xdotool's output is
    // discarded.
    const std::string line = "xdotool windowfocus --sync " + std::to_string(gdk_x11_surface_get_xid(surface->gobj())) +
                             " " + keys + " >/dev/null 2>&1";
    std::atomic<bool> done{false};
    int result = -1;
    // xdotool runs on another thread so the main loop keeps turning and handles the focus change
    // and the keys while it runs.
    std::thread runner([&] {
        result = std::system(line.c_str());
        done = true;
    });
    // The join below still waits for xdotool even if the 30 s wait ran out.
    test::spinUntil([&] { return done.load(); }, 30s);
    runner.join();
    test::waitForInput(GTK_WIDGET(window.gobj()));
    // std::system gives 0 only when the command exited with status 0.
    return result == 0;
}

// The settings command through its accelerator, typed into a window of the application.
TEST(SettingsCommandTest, CtrlCommaTwiceGivesOneWindow) {
    QUILLMERE_REQUIRE_DISPLAY();
    QUILLMERE_REQUIRE_XDOTOOL();
    // An application already made default in this process is reused; otherwise a NON_UNIQUE one is
    // made so registering does not collide with another running instance of the same id.
    auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (!app) {
        app = Gtk::Application::create("app.quillmere.PreferencesTest", Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
        Gio::Application::set_default(app);
    }
    QuillmereApp::installCommands(*app, app.get());
    Gtk::Window document;
    document.set_title("quillmere-preferences-keys-test");
    document.set_default_size(300, 200);
    app->add_window(document);
    document.present();
    // Mapped and two frames drawn, so the window can take the focus before the keys are typed.
    ASSERT_TRUE(test::spinUntil([&] { return document.get_mapped(); }, 5s));
    test::waitForFrames(GTK_WIDGET(document.gobj()), 2);
    if (!typeInto(document, "key --clearmodifiers ctrl+comma"))
        QUILLMERE_UNAVAILABLE("another window took the keyboard");
    ASSERT_TRUE(test::spinUntil(
        [] { return PreferencesWindow::existing() && PreferencesWindow::existing()->get_mapped(); }, 5s));
    auto* first = PreferencesWindow::existing();
    test::waitForFrames(GTK_WIDGET(first->gobj()), 2);
    // The second Ctrl+comma is typed into the settings window itself.
    if (!typeInto(*first, "key --clearmodifiers ctrl+comma")) QUILLMERE_UNAVAILABLE("another window took the keyboard");
    // Queued main-queue work runs first, so a second window, if one were made, would exist before
    // counting.
    platform::MainQueue::drain();
    EXPECT_EQ(PreferencesWindow::existing(), first);
    int settingsWindows = 0;
    // Every window of the application is checked, so a second settings window would count even
    // when existing() still names the first.
    for (auto* window : app->get_windows()) settingsWindows += dynamic_cast<PreferencesWindow*>(window) != nullptr;
    EXPECT_EQ(settingsWindows, 1);
    EXPECT_TRUE(first->get_visible());
    // Closed, it is presented again by the next Ctrl+comma.
    first->close();
    test::spinUntil([&] { return !first->get_visible(); }, 5s);
    EXPECT_FALSE(first->get_visible());
    // The settings window is hidden now, so the key goes to the document window.
    if (!typeInto(document, "key --clearmodifiers ctrl+comma"))
        QUILLMERE_UNAVAILABLE("another window took the keyboard");
    // The same window must come back, so closing hid it rather than making a new one for the next
    // command.
    ASSERT_TRUE(test::spinUntil([&] { return first->get_visible(); }, 5s));
    EXPECT_EQ(PreferencesWindow::existing(), first);
    // The document window lives on the stack; it leaves the application before it is destroyed.
    app->remove_window(document);
}

TEST_F(QuillmereAppTest, TheMenuButtonShowsTheCommandMenu) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto* button = QuillmereApp::makeMenuButton();
    EXPECT_EQ(button->get_menu_model(), QuillmereApp::menuModel());
    EXPECT_EQ(button->get_icon_name(), "open-menu-symbolic");
    Gtk::Box header;
    // Appended to a box, as a header bar would hold it.
    header.append(*button);
}

// The program itself, run as separate processes on the test's display and session bus.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) QUILLMERE_UNAVAILABLE("no session bus");
        // The program is looked for in src beside the test binary's folder; a test binary at
        // /b/tests/app_tests gives /b/src/quillmere.
        executable_ = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "quillmere";
        if (!std::filesystem::exists(executable_)) QUILLMERE_UNAVAILABLE("build the quillmere target first");
        QUILLMERE_REQUIRE_PROGRAM("xdotool");
        // xwininfo and xprop list the windows.
        QUILLMERE_REQUIRE_PROGRAM("xwininfo");
        QUILLMERE_REQUIRE_PROGRAM("xprop");
        // Process id and a counter that grows with each test give every test its own bus name, for
        // example "app.quillmere.ProgramTest4242x0", so an instance left from one test cannot
        // receive another test's invocation.
        applicationId_ = "app.quillmere.ProgramTest" + std::to_string(::getpid()) + "x" + std::to_string(counter_++);
        // The first-launch welcome is its own test's; here it would be one more window.
        platform::UserDefaults::standard().set("hasSeenFirstLaunchWelcome", true);
    }

    // waitpid with WNOHANG returns 0 only for a child still running; that one is killed and then
    // reaped, while children already reaped by waitForExit are left alone.
    void TearDown() override {
        for (auto pid : children_) {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    // Starts the program in `folder` with the arguments, under the test's application id.
    GPid start(const std::vector<std::string>& arguments) {
        // Program path first, then the arguments, ended by a null pointer as g_spawn_async needs.
        std::vector<gchar*> argv{const_cast<gchar*>(executable_.c_str())};
        for (auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
        argv.push_back(nullptr);
        gchar** environment = g_get_environ();
        // The program runs under the test's application id, and GSK_RENDERER=cairo makes GTK draw
        // with cairo.
        environment = g_environ_setenv(environment, "QUILLMERE_APPLICATION_ID", applicationId_.c_str(), TRUE);
        environment = g_environ_setenv(environment, "GSK_RENDERER", "cairo", TRUE);
        GPid pid = 0;
        GError* error = nullptr;
        // The working folder is the test's temporary folder, so relative names such as "a.md" are
        // found there; the child is not reaped automatically, so waitpid can collect its status.
        const bool started = g_spawn_async(folder.path().c_str(), argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD,
                                           nullptr, nullptr, &pid, &error);
        g_strfreev(environment);
        EXPECT_TRUE(started) << (error ? error->message : "");
        g_clear_error(&error);
        // Only started processes are kept for TearDown; a failed start returns pid 0.
        if (started) children_.push_back(pid);
        return pid;
    }

    // Waits for the process to end; its exit status, or -1 on timeout.
    static int waitForExit(GPid pid, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        int status = 0;
        const bool ended = test::spinUntil(
            [&] {
                // Polled without blocking while spinUntil turns the main loop; a return of pid
                // means the child ended and is now reaped.
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                return done == pid;
            },
            timeout);
        if (!ended) return -1;
        // An exit gives its code, a signal gives 128 plus its number as a shell does; SIGKILL
        // gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The X ids of the process's top-level windows that are shown, named or not.
    static std::vector<std::string> shownWindowIds(GPid pid) {
        std::vector<std::string> ids;
        std::istringstream lines(test::commandOutput("xwininfo -root -children 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line)) {
            const auto idStart = line.find("0x");
            // A listed window's line has either a quoted name followed by its geometry or "(has no
            // name)"; the id runs from "0x" to the next space.
            const bool listed =
                line.find("\": (") != std::string::npos || line.find("(has no name)") != std::string::npos;
            if (idStart == std::string::npos || !listed) continue;
            const auto id = line.substr(idStart, line.find(' ', idStart) - idStart);
            // Windows whose _NET_WM_PID is not the process's are skipped, and so are those
            // xwininfo does not report viewable.
            if (test::commandOutput("xprop -id " + id + " _NET_WM_PID 2>/dev/null").find("= " + std::to_string(pid)) ==
                std::string::npos)
                continue;
            if (test::commandOutput("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") == std::string::npos)
                continue;
            ids.push_back(id);
        }
        return ids;
    }

    // The window's title as UTF-8; empty when it has none.
    static std::string windowName(const std::string& id) {
        // The UTF-8 locale lets xprop print titles such as the ü and ß names below unescaped.
        const auto line = test::commandOutput("LC_ALL=C.UTF-8 xprop -id " + id + " _NET_WM_NAME 2>/dev/null");
        const auto start = line.find(" = \"");
        const auto end = line.rfind('"');
        // The title lies between the four characters ` = "` and the last quote; a missing quote or
        // an empty title gives "".
        if (start == std::string::npos || end <= start + 4) return {};
        return line.substr(start + 4, end - start - 4);
    }

    // The names of the process's top-level windows that are shown and named.
    static std::multiset<std::string> shownWindowNames(GPid pid) {
        // A multiset, so two windows with the same title count twice.
        std::multiset<std::string> names;
        for (const auto& id : shownWindowIds(pid)) {
            if (auto name = windowName(id); !name.empty()) names.insert(std::move(name));
        }
        return names;
    }

    static bool waitForWindows(GPid pid, const std::function<bool(const std::multiset<std::string>&)>& expected) {
        // Each poll runs xwininfo and xprop again, for up to 30 s.
        return test::spinUntil([&] { return expected(shownWindowNames(pid)); }, std::chrono::seconds(30));
    }

    // Activates an application action of the running instance over the session bus.
    void activate(const std::string& action) {
        // gapplication reaches the running instance by the test's application id over the session
        // bus; its exit status must be 0.
        const auto command = "gapplication action " + applicationId_ + " " + action + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    test::TemporaryDirectory folder;
    std::filesystem::path executable_;
    std::string applicationId_;
    std::vector<GPid> children_;
    // Shared by all tests in the process, so application ids do not repeat.
    static inline int counter_ = 0;
};

TEST_F(ProgramTest, ASecondInvocationOpensItsFileInTheRunningInstance) {
    folder.write("a.md", "# A\n");
    folder.write("b.md", "# B\n");
    folder.write("c.md", "# C\n");
    using Names = std::multiset<std::string>;
    // Expected: only a.md and b.md get windows, so the unknown option and the missing file make no
    // window and do not stop the others.
    const auto first = start({"a.md", "-x", "missing.md", "b.md"});
    ASSERT_TRUE(waitForWindows(first, [](const Names& names) { return names == Names{"a.md", "b.md"}; }));

    const auto second = start({"c.md"});
    // The second invocation hands its file over and exits with 0 while the first instance shows
    // it.
    EXPECT_EQ(waitForExit(second), 0);
    EXPECT_TRUE(waitForWindows(first, [](const Names& names) { return names == Names{"a.md", "b.md", "c.md"}; }));
    // waitpid with WNOHANG returns 0 only while the first process is still running.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first instance is still running";

    // Quitting with nothing edited ends the program.
    activate("quit");
    EXPECT_EQ(waitForExit(first), 0);
}

TEST_F(ProgramTest, ALaunchWithoutFilesShowsOneEmptyWindowAndClosingItQuits) {
    const auto pid = start({});
    ASSERT_TRUE(waitForWindows(pid, [](const std::multiset<std::string>& names) { return names.size() == 1; }));
    // Still one a moment later: the launch makes no second empty window. The other process tells
    // nothing when its launch is over, so this waits a while.
    test::spinFor(std::chrono::milliseconds(500));
    // Exactly one window half a second on.
    EXPECT_EQ(shownWindowNames(pid).size(), 1u);
    activate("close");
    EXPECT_EQ(waitForExit(pid), 0);
}

TEST_F(ProgramTest, ALaunchWhoseOnlyFileFailsEndsOnceTheErrorIsAnswered) {
    folder.write("not-utf8.md", "caf\xe9 au lait\n");
    const auto pid = start({"not-utf8.md"});
    std::vector<std::string> shown;
    // Counted by ids, since this waits for any shown window; the name check next rules out a
    // document window.
    ASSERT_TRUE(test::spinUntil([&] { return (shown = shownWindowIds(pid)).size() == 1; }, std::chrono::seconds(30)))
        << "the error alert, alone";
    EXPECT_EQ(shownWindowNames(pid).count("not-utf8.md"), 0u) << "no document window";
    // Answered with the keyboard, as a user would.
    test::commandOutput("xdotool windowfocus --sync " + shown.front() + " key Return");
    EXPECT_EQ(waitForExit(pid, std::chrono::seconds(10)), 0) << "nothing is left to show";

    // The next launch is an instance of its own and shows its file.
    folder.write("good.md", "# Good\n");
    // The same application id is used again; with the first process gone, this launch becomes the
    // running instance.
    const auto next = start({"good.md"});
    EXPECT_TRUE(waitForWindows(
        next, [](const std::multiset<std::string>& names) { return names == std::multiset<std::string>{"good.md"}; }));
    activate("quit");
    EXPECT_EQ(waitForExit(next), 0);
}

TEST_F(ProgramTest, FileUrisOpenAtLaunchAndFromALaterInvocation) {
    const auto draft = folder.write("notes draft \u00fc.md", "# Draft\n");
    const auto second = folder.write("zweite Fassung \u00df.md", "# Zweite\n");
    auto uri = [](const std::filesystem::path& path) {
        // The path is percent-encoded in the URI; a failed conversion gives an empty string.
        gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    };
    // The space in the name must come out as %20, so the program has to decode the URI to find the
    // file.
    ASSERT_NE(uri(draft).find("%20"), std::string::npos);
    using Names = std::multiset<std::string>;
    // Other schemes and other hosts name no file here and are passed over.
    const auto pid = start({uri(draft), "https://example.org/notes.md", "file://elsewhere.example/notes.md"});
    ASSERT_TRUE(waitForWindows(pid, [](const Names& names) { return names == Names{"notes draft \u00fc.md"}; }))
        << "the file, not an empty window";

    const auto later = start({uri(second)});
    // The later invocation exits with 0 once the running instance has taken its file.
    EXPECT_EQ(waitForExit(later), 0);
    EXPECT_TRUE(waitForWindows(pid, [](const Names& names) {
        return names == Names{"notes draft \u00fc.md", "zweite Fassung \u00df.md"};
    }));
    activate("quit");
    EXPECT_EQ(waitForExit(pid), 0);
}

}  // namespace
}  // namespace quillmere
