// SPDX-License-Identifier: GPL-3.0-or-later
// Tab groups in real document windows under a window manager: where files go, switching the
// window mode, the limit of 50 tabs, the strip's cooldown, scrolling and drags, and hidden tabs
// giving their pages back. Keys and the pointer come from xdotool; openbox manages the windows.
#include "app/AppDelegate.h"
#include "app/QuillmereApp.h"
#include "documents/DocumentActionHelper.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"
#include "tabs/CustomTabScrollBar.h"
#include "tabs/DocumentTab.h"
#include "tabs/DocumentTabBar.h"
#include "tabs/DocumentTabs.h"
#include "view/DocumentView.h"
#include "view/EmptyDocumentStateView.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace quillmere;
using namespace std::chrono_literals;
using platform::UserDefaults;
using test::spinFor;
using test::spinUntil;

namespace {

// A Markdown file nobody here wrote, when the system has one, else a made-up long one.
std::string realMarkdown(const char* path, int paragraphs) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return test::readFile(path);
    std::string text = "# Notes\n\n";
    for (int i = 0; i < paragraphs; ++i) text += "Paragraph " + std::to_string(i) + " of the notes, read slowly.\n\n";
    return text;
}

std::string xidOf(Gtk::Window& window) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return {};
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

// The window manager's stacking order of its clients, bottom first, as decimal X ids.
std::vector<std::string> stacking() {
    std::vector<std::string> ids;
    const auto line = test::commandOutput("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    const auto hash = line.find('#');
    if (hash == std::string::npos) return ids;
    std::stringstream list(line.substr(hash + 1));
    for (std::string item; std::getline(list, item, ',');) {
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        if (!item.empty()) ids.push_back(std::to_string(std::stoul(item, nullptr, 16)));
    }
    return ids;
}

// Where `id` stands in the stacking order, from the bottom; -1 when it is not managed.
int stackIndex(const std::string& id) {
    const auto order = stacking();
    const auto found = std::find(order.begin(), order.end(), id);
    return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The middle of a widget (or a point in it), in screen coordinates.
std::optional<std::pair<int, int>> onScreen(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5) {
    auto* native = gtk_widget_get_native(widget.gobj());
    if (!native) return std::nullopt;
    graphene_point_t point =
        GRAPHENE_POINT_INIT(static_cast<float>(widget.get_width() * fx), static_cast<float>(widget.get_height() * fy));
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &point, &inNative)) return std::nullopt;
    double sx = 0;
    double sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    const auto id = xidOf(*Glib::wrap(GTK_WINDOW(native)));
    const auto geometry = test::commandOutput("xdotool getwindowgeometry " + id + " 2>/dev/null");
    int x = 0;
    int y = 0;
    const auto at = geometry.find("Position: ");
    if (at == std::string::npos || std::sscanf(geometry.c_str() + at + 10, "%d,%d", &x, &y) != 2) return std::nullopt;
    return std::make_pair(x + static_cast<int>(inNative.x + sx), y + static_cast<int>(inNative.y + sy));
}

std::string mouseTo(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5) {
    const auto at = onScreen(widget, fx, fy);
    if (!at) return "false";
    return "xdotool mousemove --sync " + std::to_string(at->first) + " " + std::to_string(at->second);
}

class TabWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::hasDisplay() || !std::getenv("DISPLAY") || !test::hasProgram("openbox")) return;
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        if (g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &manager_,
                          nullptr))
            spinUntil([] { return !stacking().empty() || sh("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"); },
                      5s);
    }
    static void TearDownTestSuite() {
        if (!manager_) return;
        kill(manager_, SIGTERM);
        waitpid(manager_, nullptr, 0);
        g_spawn_close_pid(manager_);
        manager_ = 0;
    }

    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        QUILLMERE_REQUIRE_XDOTOOL();
        QUILLMERE_REQUIRE_PROGRAM("openbox");
        QUILLMERE_REQUIRE_PROGRAM("xprop");
        ASSERT_NE(manager_, 0) << "openbox runs";
        ASSERT_EQ(&platform::DocumentController::shared(), &delegate.documentController());
        platform::Alert::setResponder([this](const platform::AlertRequest& request) -> std::optional<std::string> {
            alerts.push_back(request.heading);
            return request.buttons.front().id;
        });
        UserDefaults::standard().set("hasSeenFirstLaunchWelcome", true);
        UserDefaults::standard().set(Settings::kWindowOpeningMode, "tabs");
        platform::Application::shared().setDelegate(&delegate);
        QuillmereApp::installDocumentActionRoutes();
        app = Gtk::Application::create(
            "app.quillmere.TabWindowsTest" + std::to_string(::getpid()) + "n" + std::to_string(serial_++),
            Gio::Application::Flags::NON_UNIQUE);
        ASSERT_TRUE(app->register_application());
        QuillmereApp::installCommands(*app, app.get());
    }

    void TearDown() override {
        if (!test::hasDisplay() || !manager_) return;
        if (settings) settings->set_visible(false);
        if (other) other->set_visible(false);
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (dynamic_cast<Gtk::Dialog*>(toplevel)) toplevel->close();
        }
        for (auto& document : std::vector(delegate.documentController().documents())) document->close();
        platform::MainQueue::drain();
        spinFor(100ms);
        for (auto* window : app->get_windows()) app->remove_window(*window);
        platform::Application::shared().setDelegate(nullptr);
        platform::Alert::setResponder({});
        ReadingView::setPageReleaseDelay(ReadingView::kPageReleaseDelay);
        UserDefaults::standard().remove(Settings::kWindowOpeningMode);
        UserDefaults::standard().remove("hasSeenFirstLaunchWelcome");
    }

    // Opens the files as one request from the desktop and waits until every one is answered.
    void request(const std::vector<std::filesystem::path>& paths) {
        delegate.applicationOpenFiles(paths);
        settle();
    }

    void settle() {
        spinUntil([] {
            for (auto* group : DocumentTabs::groups()) {
                if (!group->pendingOpens().empty()) return false;
            }
            return true;
        });
        spinFor(300ms);
        // The application's accelerators reach frames of its own.
        for (auto* window : platform::Window::all()) {
            auto* frame = window->frame();
            if (!frame) continue;
            auto windows = app->get_windows();
            if (std::find(windows.begin(), windows.end(), frame) == windows.end()) app->add_window(*frame);
        }
    }

    std::filesystem::path file(const std::string& name, const std::string& text = "# A note\n\nShort.\n") {
        return folder.write(name, text);
    }

    std::shared_ptr<platform::Document> documentFor(const std::filesystem::path& path) {
        return delegate.documentController().documentForURL(platform::DocumentController::canonicalURL(path));
    }

    static platform::Window* windowOf(const std::shared_ptr<platform::Document>& document) {
        if (!document || document->windowControllers().empty()) return nullptr;
        return document->windowControllers().front()->window();
    }

    static DocumentView& viewOf(platform::Window& window) {
        auto* content = window.page().get_first_child();
        auto* view = content ? dynamic_cast<DocumentView*>(content->get_first_child()) : nullptr;
        if (!view) view = dynamic_cast<DocumentView*>(content);
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // The strip of the window the group shows.
    static DocumentTabBar& shownStrip(DocumentTabs& group) { return viewOf(*group.selectedWindow()).tabStrip(); }

    // A non-document window in front, as the settings window is.
    Gtk::Window& showSettings() {
        settings = std::make_unique<Gtk::Window>();
        settings->set_title("Settings stand-in");
        settings->set_default_size(420, 300);
        platform::Window::trackNonDocumentWindow(*settings);
        settings->present();
        EXPECT_TRUE(spinUntil([&] { return settings->is_active() && stackIndex(xidOf(*settings)) >= 0; }, 5s));
        spinFor(300ms);
        return *settings;
    }

    static inline GPid manager_ = 0;
    static inline int serial_ = 0;
    test::TemporaryDirectory folder;
    AppDelegate delegate;
    Glib::RefPtr<Gtk::Application> app;
    std::vector<std::string> alerts;
    std::unique_ptr<Gtk::Window> settings;
    std::unique_ptr<Gtk::Window> other;
};

// Window A brought forward by the window manager, Ctrl+N there, then a file from the desktop:
// it joins the new window, the one the user activated last.
TEST_F(TabWindowsTest, AfterNewWindowAFileGoesToTheWindowActivatedLast) {
    request({file("a.md")});
    DocumentTabs::newWindow();
    settle();
    auto* a = windowOf(documentFor(folder.path() / "a.md"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(DocumentTabs::groups().size(), 2u);

    ASSERT_TRUE(sh("xdotool windowactivate --sync " + xidOf(*a->frame())));
    ASSERT_TRUE(spinUntil([&] { return a->frame()->is_active(); }, 5s));
    ASSERT_TRUE(sh("xdotool key --clearmodifiers ctrl+n"));
    ASSERT_TRUE(spinUntil([] { return DocumentTabs::groups().size() == 3; }, 5s));
    auto* made = DocumentTabs::groups().back();
    ASSERT_EQ(made->windows().size(), 1u);
    auto* fresh = made->windows().front();
    ASSERT_TRUE(spinUntil([&] { return fresh->frame() && fresh->frame()->is_active(); }, 5s)) << "it has the focus";
    spinFor(300ms);
    EXPECT_EQ(platform::Window::keyWindow(), fresh);
    // A key still on its way to A when the new window took the focus (a loaded machine delivers
    // it late) does not make A key again.
    ASSERT_TRUE(sh("xdotool key --window " + xidOf(*a->frame()) + " shift"));
    spinFor(300ms);
    EXPECT_EQ(platform::Window::keyWindow(), fresh);

    request({file("vm.md")});
    auto* vm = windowOf(documentFor(folder.path() / "vm.md"));
    ASSERT_NE(vm, nullptr);
    EXPECT_TRUE(made->contains(*vm)) << "into the window activated last";
    EXPECT_FALSE(DocumentTabs::shared().contains(*vm));
    EXPECT_EQ(vm->frame(), fresh->frame());
}

// "windows" and back to "tabs" written into the settings file while running: every document can
// be reached, the edited one too, as when the settings window switches.
TEST_F(TabWindowsTest, AWindowModeWrittenIntoTheSettingsFileRearrangesTheWindows) {
    const auto following = DocumentTabs::followStoredMode();
    request({file("a.md"), file("b.md"), file("c.md")});
    auto& group = DocumentTabs::shared();
    ASSERT_EQ(group.windows().size(), 3u);
    auto edited = std::static_pointer_cast<NativeMarkdownDocument>(documentFor(folder.path() / "a.md"));
    edited->replaceText("# A note\n\nEdited.\n", "Typing");
    const auto write = [](const char* mode) {
        const auto path = UserDefaults::standard().file();
        auto stored = nlohmann::json::parse(test::readFile(path));
        stored["windowOpeningMode"] = mode;
        const auto temporary = path.string() + ".edit";
        std::ofstream(temporary) << stored.dump(2);
        std::filesystem::rename(temporary, path);
    };

    write("windows");
    const auto separate = [&] {
        std::set<platform::WindowFrame*> frames;
        for (const auto* name : {"a.md", "b.md", "c.md"}) {
            auto* window = windowOf(documentFor(folder.path() / name));
            if (!window || !window->isVisible()) return false;
            frames.insert(window->frame());
        }
        return frames.size() == 3;
    };
    ASSERT_TRUE(spinUntil(separate, 10s)) << "three windows of their own, each shown";
    EXPECT_FALSE(Settings::usesTabs());
    EXPECT_TRUE(group.windows().empty());
    EXPECT_TRUE(windowOf(edited)->isVisible());
    EXPECT_TRUE(edited->isDocumentEdited());

    write("tabs");
    ASSERT_TRUE(spinUntil([&] { return group.windows().size() == 3; }, 10s)) << "gathered again";
    spinFor(300ms);
    EXPECT_EQ(group.windows().size(), 3u);
    const auto* frame = group.selectedWindow()->frame();
    for (auto* window : group.windows()) EXPECT_EQ(window->frame(), frame);
    EXPECT_EQ(viewOf(*group.selectedWindow()).tabStrip().tabWidgets().size(), 3u) << "the strip shows";
}

// 48 tabs, then four files at once: two join, one is open already and comes forward, one is
// refused. One alert tells of it; it is neither open nor recent.
TEST_F(TabWindowsTest, FilesRefusedAtTheLimitAreToldOfInOneAlertAndNotRecorded) {
    std::vector<std::filesystem::path> first;
    for (int index = 0; index < 48; ++index) first.push_back(file("t" + std::to_string(index) + ".md", "# Tab\n"));
    request(first);
    auto& group = DocumentTabs::shared();
    ASSERT_EQ(group.windows().size(), 48u);
    std::vector<std::filesystem::path> recorded;
    platform::DocumentController::setRecentDocumentsRegistrar(
        [&](const std::filesystem::path& url) { recorded.push_back(url); });

    request({file("x1.md"), file("x2.md"), file("x3.md"), first[3]});
    EXPECT_TRUE(spinUntil([&] { return !alerts.empty(); }, 5s));
    spinFor(500ms);
    QuillmereApp::installLayerHooks();
    EXPECT_EQ(group.windows().size(), 50u);
    EXPECT_EQ(group.selectedWindow(), windowOf(documentFor(first[3]))) << "the open one came forward";
    EXPECT_EQ(alerts, std::vector<std::string>{"1 file was not opened"});
    EXPECT_FALSE(documentFor(folder.path() / "x3.md"));
    const auto x3 = platform::DocumentController::canonicalURL(folder.path() / "x3.md");
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), x3), 0) << "not recent";
    for (auto* window : platform::Window::all()) {
        if (!window->isClosed()) {
            EXPECT_TRUE(group.contains(*window));
        }
    }

    // A later request of two more: one alert for both.
    alerts.clear();
    request({file("y1.md"), file("y2.md")});
    EXPECT_TRUE(spinUntil([&] { return !alerts.empty(); }, 5s));
    spinFor(500ms);
    EXPECT_EQ(alerts, std::vector<std::string>{"2 files were not opened"});
}

// The rename cooldown through the window's own strip: clicks 0.7 s apart and a double click do
// not rename; the highlight comes after 2 s under the resting pointer, and then a click renames.
TEST_F(TabWindowsTest, TheRenameCooldownRunsInTheStripThatShowsTheSelectedTab) {
    int renames = 0;
    const auto previous = DocumentTabBar::setDocumentActions(
        {.renameOrSave = [&](platform::Window&, const std::optional<std::filesystem::path>&) { ++renames; }});
    request({file("one.md"), file("two.md"), file("three.md")});
    auto& group = DocumentTabs::shared();
    ASSERT_EQ(group.windows().size(), 3u);
    const auto tab = [&](std::size_t index) -> DocumentTab& { return *shownStrip(group).tabWidgets().at(index); };
    ASSERT_TRUE(spinUntil([&] { return shownStrip(group).tabWidgets().size() == 3; }));

    // Select the first tab, then click its title again 0.7 s later. A loaded machine may take
    // the 2 s over the clicks themselves: what it checks then is left out.
    const auto within = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::steady_clock::now() - since < 1800ms;
    };
    auto at = mouseTo(tab(0), 0.3);
    ASSERT_TRUE(sh(at + " click 1"));
    auto selected = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return group.selectedWindow() == group.windows()[0]; }, 3s));
    spinFor(50ms);
    EXPECT_TRUE(tab(0).isRenameCooldownActive()) << "the shown strip knows the cooldown runs";
    at = mouseTo(tab(0), 0.3);
    spinFor(700ms);
    ASSERT_TRUE(sh(at + " click 1"));
    const bool quick = within(selected);
    spinFor(300ms);
    if (quick) {
        EXPECT_EQ(renames, 0);
        EXPECT_FALSE(tab(0).isTitleHovering()) << "no highlight during the cooldown";
    }
    // A double click on an unselected tab selects it and does nothing more.
    ASSERT_TRUE(spinUntil([&] { return !tab(0).isRenameCooldownActive(); }, 3s));
    const int before = renames;
    at = mouseTo(tab(1), 0.3);
    selected = std::chrono::steady_clock::now();
    ASSERT_TRUE(sh(at + " click --repeat 2 --delay 120 1"));
    const bool quickly = within(selected);
    spinFor(300ms);
    EXPECT_EQ(group.selectedWindow(), group.windows()[1]);
    if (quickly) {
        EXPECT_EQ(renames, before);
        EXPECT_FALSE(tab(1).isTitleHovering());
    }

    // The pointer rests on the title: the highlight comes when the 2 s pass, then a click renames.
    EXPECT_TRUE(spinUntil([&] { return tab(1).isTitleHovering(); }, 3s));
    EXPECT_FALSE(tab(1).isRenameCooldownActive());
    const int settled = renames;
    ASSERT_TRUE(sh(mouseTo(tab(1), 0.3) + " click 1"));
    EXPECT_TRUE(spinUntil([&] { return renames == settled + 1; }, 2s));
    DocumentTabBar::setDocumentActions(previous);
}

// Switching to separate windows with the settings window in front: the window being read stands
// just below it, in front of the others.
TEST_F(TabWindowsTest, SwitchingToSeparateWindowsKeepsTheTabBeingReadInFront) {
    request({file("a.md"), file("b.md"), file("c.md")});
    auto& group = DocumentTabs::shared();
    group.select(group.items().at(1));
    auto* reading = group.selectedWindow();
    auto& front = showSettings();
    UserDefaults::standard().set(Settings::kWindowOpeningMode, "windows");
    group.changeMode(WindowOpeningMode::separateWindows);
    std::vector<std::string> documents;
    for (const auto* name : {"a.md", "b.md", "c.md"})
        documents.push_back(xidOf(*windowOf(documentFor(folder.path() / name))->frame()));
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(documents.begin(), documents.end(), [](auto& id) { return stackIndex(id) >= 0; }); },
        5s));
    spinFor(500ms);
    const int settingsAt = stackIndex(xidOf(front));
    EXPECT_EQ(stackIndex(xidOf(*reading->frame())), settingsAt - 1) << "just below the settings window";
    EXPECT_TRUE(front.is_active());
    EXPECT_EQ(platform::Window::keyNonDocumentWindow(), &front);
}

// With the settings window in front (the request itself typed elsewhere), a file from the desktop
// opens just below it; the settings window keeps its place.
TEST_F(TabWindowsTest, AnOpenRequestOrdersTheTabBelowTheSettingsWindow) {
    auto& front = showSettings();
    // The terminal that runs the request has the focus meanwhile.
    other = std::make_unique<Gtk::Window>();
    other->set_title("Terminal stand-in");
    other->set_default_size(300, 200);
    other->present();
    ASSERT_TRUE(spinUntil([&] { return other->is_active(); }, 5s));
    ASSERT_TRUE(sh("xdotool windowactivate --sync " + xidOf(front)));
    ASSERT_TRUE(spinUntil([&] { return front.is_active(); }, 5s));
    spinFor(300ms);

    request({file("path.md")});
    auto* opened = windowOf(documentFor(folder.path() / "path.md"));
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(spinUntil([&] { return stackIndex(xidOf(*opened->frame())) >= 0; }, 5s));
    spinFor(500ms);
    EXPECT_LT(stackIndex(xidOf(*opened->frame())), stackIndex(xidOf(front))) << "below the settings window";
    EXPECT_TRUE(front.is_active());

    // A second file joins the shown group, still below.
    request({file("second.md")});
    spinFor(300ms);
    EXPECT_EQ(DocumentTabs::shared().selectedWindow(), windowOf(documentFor(folder.path() / "second.md")));
    EXPECT_EQ(stackIndex(xidOf(*opened->frame())), stackIndex(xidOf(front)) - 1);
    EXPECT_TRUE(front.is_active());
}

// The new tab's Open… of a file that another window shows: that window comes forward.
TEST_F(TabWindowsTest, OpeningAFileOfAnotherWindowFromAnEmptyTabBringsThatWindowForward) {
    const auto shownElsewhere = file("elsewhere.md");
    request({shownElsewhere});
    auto* elsewhere = windowOf(documentFor(shownElsewhere));
    DocumentTabs::newWindow();
    settle();
    auto* empty = DocumentTabs::groups().back()->selectedWindow();
    ASSERT_NE(empty, nullptr);
    // The user is in the new window.
    ASSERT_TRUE(sh("xdotool windowactivate --sync " + xidOf(*empty->frame())));
    ASSERT_TRUE(spinUntil([&] { return empty->frame()->is_active(); }, 5s));
    auto* view = viewOf(*empty).readingView().emptyState();
    ASSERT_NE(view, nullptr);

    ASSERT_TRUE(sh(mouseTo(view->openButton()) + " click 1"));
    Gtk::FileChooserDialog* panel = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (auto* toplevel : Gtk::Window::list_toplevels())
                if (auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(toplevel); dialog && dialog->get_visible())
                    panel = dialog;
            return panel != nullptr;
        },
        5s));
    spinFor(500ms);
    // The file chosen in the panel, then its Open button, as a user would.
    GFile* chosen = g_file_new_for_path(shownElsewhere.c_str());
    ASSERT_TRUE(gtk_file_chooser_set_file(GTK_FILE_CHOOSER(panel->gobj()), chosen, nullptr));
    g_object_unref(chosen);
    // The folder loads first; then the file is selected.
    ASSERT_TRUE(spinUntil(
        [&] {
            GFile* selected = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel->gobj()));
            if (!selected) return false;
            char* path = g_file_get_path(selected);
            const bool same = path && shownElsewhere == path;
            g_free(path);
            g_object_unref(selected);
            return same;
        },
        5s));
    spinFor(300ms);
    const std::function<GtkWidget*(GtkWidget*)> openButton = [&](GtkWidget* widget) -> GtkWidget* {
        if (GTK_IS_BUTTON(widget)) {
            const char* label = gtk_button_get_label(GTK_BUTTON(widget));
            if (label && std::string(label) == "_Open") return widget;
        }
        for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            if (auto* found = openButton(child)) return found;
        return nullptr;
    };
    auto* open = openButton(GTK_WIDGET(panel->gobj()));
    ASSERT_NE(open, nullptr);
    g_signal_emit_by_name(open, "clicked");
    ASSERT_TRUE(spinUntil([&] { return !panel->get_visible(); }, 5s));
    spinFor(800ms);
    EXPECT_TRUE(empty->isClosed()) << "the empty tab gave way";
    EXPECT_TRUE(elsewhere->frame()->is_active()) << "the file's window has the focus";
    const auto order = stacking();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), xidOf(*elsewhere->frame())) << "and is in front";
}

// Thirty tabs: the thin bar's thumb dragged 40 px moves the row, not the window; a click on a
// tab leaves the row where it was in the strip that shows next.
TEST_F(TabWindowsTest, TheThumbDragsTheRowAndTheStripsAgreeOnTheScroll) {
    std::vector<std::filesystem::path> paths;
    for (int index = 0; index < 30; ++index) paths.push_back(file("row" + std::to_string(index) + ".md"));
    request(paths);
    auto& group = DocumentTabs::shared();
    auto* frame = group.selectedWindow()->frame();
    const auto framePosition = [&] { return onScreen(*frame, 0, 0); };
    const auto before = framePosition();
    ASSERT_TRUE(before);
    auto& strip = shownStrip(group);
    ASSERT_TRUE(spinUntil([&] { return strip.scrollBar().layout().overflow; }));

    // Hovering the strip shows the bar; the thumb is pressed and dragged.
    ASSERT_TRUE(sh(mouseTo(strip, 0.5, 0.3)));
    spinFor(300ms);
    const auto layout = strip.scrollBar().layout();
    const double offset = strip.scrollController().scrollOffset();
    const double thumbMiddle = (layout.thumbX + layout.thumbLength / 2) / strip.scrollBar().get_width();
    const auto thumb = onScreen(strip.scrollBar(), thumbMiddle, 0.8);
    ASSERT_TRUE(thumb);
    std::string drag = "xdotool mousemove --sync " + std::to_string(thumb->first) + " " +
                       std::to_string(thumb->second) + " mousedown 1";
    for (int step = 1; step <= 4; ++step)
        drag += " sleep 0.05 mousemove --sync " + std::to_string(thumb->first - step * 10) + " " +
                std::to_string(thumb->second);
    drag += " sleep 0.1 mouseup 1";
    ASSERT_TRUE(sh(drag));
    spinFor(400ms);
    EXPECT_EQ(framePosition(), before) << "the window stays where it was";
    EXPECT_NEAR(strip.scrollController().scrollOffset() - offset, -40 / layout.track * layout.maxOffset, 3);

    // A tab in the middle of the view is clicked: the row does not move.
    const double scrolled = strip.scrollController().scrollOffset();
    DocumentTab* target = nullptr;
    for (auto* candidate : strip.tabWidgets()) {
        const auto at = onScreen(*candidate);
        const auto stripAt = onScreen(strip);
        if (at && stripAt && std::abs(at->first - stripAt->first) < 150 && !candidate->item().isSelected)
            target = candidate;
    }
    ASSERT_NE(target, nullptr);
    const auto id = target->item().id;
    const auto where = onScreen(*target);
    ASSERT_TRUE(sh(mouseTo(*target, 0.3) + " click 1"));
    ASSERT_TRUE(spinUntil([&] { return group.selectedWindow() && group.selectedWindow()->id() == id; }, 3s));
    spinFor(400ms);
    auto& shown = shownStrip(group);
    EXPECT_NE(&shown, &strip);
    EXPECT_NEAR(shown.scrollController().scrollOffset(), scrolled, 1);
    DocumentTab* same = nullptr;
    for (auto* candidate : shown.tabWidgets())
        if (candidate->item().id == id) same = candidate;
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(onScreen(*same), where) << "the clicked tab stays in its place";
}

// A duplicate's tab has the name its save review uses; a tab's tooltip gives way to its menu.
TEST_F(TabWindowsTest, ADuplicatesTabIsNamedAsItsReviewAndTheMenuHidesTheTooltip) {
    request({file("draft.md"), file("other.md")});
    auto& group = DocumentTabs::shared();
    // A new tab first, so the duplicate is a numbered untitled document ("Untitled 2").
    ASSERT_TRUE(group.newTab());
    auto draft = documentFor(folder.path() / "draft.md");
    DocumentActionHelper::triggerDuplicate(windowOf(draft), draft->fileURL());
    ASSERT_TRUE(spinUntil([&] { return group.windows().size() == 4; }, 5s));
    std::shared_ptr<platform::Document> copy;
    for (auto& document : delegate.documentController().documents())
        if (!document->fileURL() && document->isDocumentEdited()) copy = document;
    ASSERT_TRUE(copy);
    const auto item = std::find_if(group.items().begin(), group.items().end(),
                                   [&](auto& item) { return item.window == windowOf(copy); });
    ASSERT_NE(item, group.items().end());
    EXPECT_EQ(item->title, copy->displayName());
    EXPECT_NE(item->title, "New Tab");

    // The pointer rests on an unselected tab until its tooltip shows, then the menu opens.
    spinFor(300ms);
    auto& strip = shownStrip(group);
    DocumentTab* unselected = nullptr;
    for (auto* tab : strip.tabWidgets())
        if (!tab->item().isSelected) unselected = tab;
    ASSERT_NE(unselected, nullptr);
    // GTK 4 parents a tooltip's window to the widget it is for.
    const auto tooltipShown = [frame = group.selectedWindow()->frame()] {
        const std::function<bool(GtkWidget*)> find = [&](GtkWidget* widget) {
            if (std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkTooltipWindow" && gtk_widget_get_mapped(widget))
                return true;
            for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
                if (find(child)) return true;
            return false;
        };
        return find(GTK_WIDGET(frame->gobj()));
    };
    ASSERT_TRUE(sh(mouseTo(*unselected, 0.4) + " mousemove_relative --sync 1 0"));
    ASSERT_TRUE(spinUntil(tooltipShown, 5s)) << "the tab's tooltip";
    ASSERT_TRUE(sh("xdotool click 3"));
    ASSERT_TRUE(spinUntil([&] { return unselected->isMenuShown(); }, 3s));
    EXPECT_TRUE(spinUntil([&] { return !tooltipShown(); }, 2s)) << "no tooltip over the menu";
    spinFor(1500ms);
    EXPECT_FALSE(tooltipShown());
    sh("xdotool key Escape");
}

// A tab out of sight gives its page back after a while (at once under memory pressure) and,
// selected again, renders within 300 ms where it was, with its edits and its find.
TEST_F(TabWindowsTest, AHiddenTabGivesItsPageBackAndComesBackWhereItWas) {
    ReadingView::setPageReleaseDelay(1500ms);
    // About 100 KB each, cut at a line's end.
    const auto cut = [](std::string text) {
        if (text.size() > 100 * 1024) text.resize(text.rfind('\n', 100 * 1024) + 1);
        return text;
    };
    const auto long1 = file("fs.md", cut(realMarkdown("/usr/share/doc/nodejs/api/fs.md", 3000)));
    const auto long2 = file("http.md", cut(realMarkdown("/usr/share/doc/nodejs/api/http.md", 3000)));
    request({long1, long2});
    auto& group = DocumentTabs::shared();
    auto* first = windowOf(documentFor(long1));
    auto* second = windowOf(documentFor(long2));
    group.select(*std::find_if(group.items().begin(), group.items().end(), [&](auto& i) { return i.window == first; }));
    auto& reading = viewOf(*first).readingView();
    ASSERT_TRUE(spinUntil([&] { return reading.reader() && reading.reader()->coordinator().renderedCurrent(); }, 30s));
    spinFor(500ms);
    // A find first (its match is near the top), then scrolled down by the mouse wheel.
    auto& find = viewOf(*first).findController();
    find.setQuery("fs");
    find.show();
    ASSERT_TRUE(spinUntil([&] { return find.matchCount() > 0 && !find.isSearching(); }, 10s));
    const int matches = find.matchCount();
    const int current = find.currentMatch();
    ASSERT_TRUE(sh(mouseTo(reading, 0.5, 0.6) + " click --repeat 12 --delay 40 5"));
    spinFor(800ms);
    std::optional<double> scrolled;
    reading.reader()->webView().callAsyncFunction(
        "return window.scrollY;", {}, [&](auto result, auto) { scrolled = result ? std::stod(*result) : -1; });
    ASSERT_TRUE(spinUntil([&] { return scrolled.has_value(); }));
    ASSERT_GT(*scrolled, 500);

    group.select(
        *std::find_if(group.items().begin(), group.items().end(), [&](auto& i) { return i.window == second; }));
    auto edited = std::static_pointer_cast<NativeMarkdownDocument>(documentFor(long1));
    const auto text = edited->content().text + "\nAdded while hidden.\n";
    edited->replaceText(text, "Typing");
    ASSERT_TRUE(spinUntil([&] { return reading.reader() == nullptr; }, 10s)) << "the page went back";
    EXPECT_TRUE(reading.hasReleasedPage());

    const auto selected = std::chrono::steady_clock::now();
    group.select(*std::find_if(group.items().begin(), group.items().end(), [&](auto& i) { return i.window == first; }));
    ASSERT_TRUE(spinUntil([&] { return reading.reader() && reading.reader()->coordinator().renderedCurrent(); }, 10s));
    const auto took = std::chrono::steady_clock::now() - selected;
    // Timed only on a machine that is not overloaded.
    double load = 0;
    if (getloadavg(&load, 1) == 1 && load < static_cast<double>(std::thread::hardware_concurrency())) {
        EXPECT_LT(took, 300ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    std::fprintf(stderr, "shown again in %lld ms (load %.1f)\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), load);
    ASSERT_TRUE(spinUntil([&] { return !reading.hasReleasedPage(); }, 3s));
    spinFor(1000ms);
    std::optional<double> restored;
    reading.reader()->webView().callAsyncFunction(
        "return window.scrollY;", {}, [&](auto result, auto) { restored = result ? std::stod(*result) : -1; });
    ASSERT_TRUE(spinUntil([&] { return restored.has_value(); }));
    EXPECT_NEAR(*restored, *scrolled, 2) << "where it was";
    EXPECT_EQ(*reading.reader()->coordinator().lastSubmittedPayload()->source, text) << "with the edit";
    EXPECT_TRUE(find.isVisible());
    EXPECT_EQ(find.query(), "fs");
    EXPECT_EQ(find.matchCount(), matches);
    EXPECT_EQ(find.currentMatch(), current);

    // Short of memory: the hidden tab's page goes at once.
    ReadingView::setPageReleaseDelay(std::chrono::hours(1));
    group.select(
        *std::find_if(group.items().begin(), group.items().end(), [&](auto& i) { return i.window == second; }));
    spinFor(300ms);
    ASSERT_NE(reading.reader(), nullptr);
    GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    ASSERT_NE(monitor, nullptr);
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
    g_object_unref(monitor);
    EXPECT_TRUE(spinUntil([&] { return reading.reader() == nullptr; }, 5s));
}

}  // namespace
