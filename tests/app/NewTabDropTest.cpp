// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged onto a new tab of the running program with the pointer (xdotool), from a drag
// source window of this process.
#include "support/TestSupport.h"
#include "support/Waits.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Names = std::multiset<std::string>;

using quillmere::test::commandOutput;
using quillmere::test::hasProgram;

class NewTabDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) QUILLMERE_UNAVAILABLE("no session bus");
        executable_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "quillmere";
        ASSERT_TRUE(fs::exists(executable_)) << "build the quillmere target first";
        ASSERT_TRUE(hasProgram("xdotool") && hasProgram("xwininfo"))
            << "scripts/setup.sh installs xdotool and x11-utils";
        applicationId_ = "app.quillmere.DropTest" + std::to_string(::getpid()) + "x" + std::to_string(counter_++);
    }
    void TearDown() override {
        for (auto pid : children_) {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    GPid start() {
        gchar* argv[] = {const_cast<gchar*>(executable_.c_str()), nullptr};
        gchar** environment = g_get_environ();
        environment = g_environ_setenv(environment, "QUILLMERE_APPLICATION_ID", applicationId_.c_str(), TRUE);
        environment = g_environ_setenv(environment, "GSK_RENDERER", "cairo", TRUE);
        GPid pid = 0;
        const bool started = g_spawn_async(folder.path().c_str(), argv, environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                           nullptr, &pid, nullptr);
        g_strfreev(environment);
        EXPECT_TRUE(started);
        if (started) children_.push_back(pid);
        return pid;
    }

    // The names of the process's windows that are shown, with their ids.
    static std::map<std::string, std::string> shownWindows(GPid pid) {
        std::map<std::string, std::string> windows;
        std::istringstream ids(
            commandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
        for (std::string id; std::getline(ids, id);) {
            if (id.empty()) continue;
            auto name = commandOutput("xdotool getwindowname " + id + " 2>/dev/null");
            while (!name.empty() && name.back() == '\n') name.pop_back();
            if (!name.empty()) windows[id] = name;
        }
        return windows;
    }
    static Names names(GPid pid) {
        Names result;
        for (const auto& [id, name] : shownWindows(pid)) result.insert(name);
        return result;
    }

    // A small window offering the files as a file list, at the screen's top-left corner. It tells
    // when the pointer is over it, when its drag has begun, which action the target last offered
    // and when the drag has ended.
    struct Source {
        explicit Source(const std::vector<GFile*>& files) {
            window.set_title("Drag source");
            window.set_default_size(160, 100);
            label.set_text("Drag me");
            label.set_size_request(160, 100);
            window.set_child(label);
            GSList* list = nullptr;
            for (auto* file : files) list = g_slist_append(list, file);
            GdkFileList* fileList = gdk_file_list_new_from_list(list);
            g_slist_free(list);
            GValue value = G_VALUE_INIT;
            g_value_init(&value, GDK_TYPE_FILE_LIST);
            g_value_take_boxed(&value, fileList);
            GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
            g_value_unset(&value);
            auto source = Gtk::DragSource::create();
            source->set_actions(Gdk::DragAction::COPY);
            source->set_content(Glib::wrap(provider));
            source->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>& drag) {
                began = true;
                drag->property_selected_action().signal_changed().connect([this, weak = drag.get()] {
                    if (weak->get_selected_action() == Gdk::DragAction::COPY) offered = true;
                });
            });
            source->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) { ended = true; });
            label.add_controller(source);
            auto motion = Gtk::EventControllerMotion::create();
            motion->signal_enter().connect([this](double, double) { entered = true; });
            label.add_controller(motion);
            window.present();
        }
        ~Source() { window.close(); }

        // Presses on the source and drags to the point, each step waiting for what it causes:
        // the pointer over the source, the drag begun, the target's answer, the drag's end.
        void dragTo(int fromX, int fromY, int toX, int toY) {
            const auto move = [](int x, int y) {
                commandOutput("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
                // Lets the drag's motion reach the target before the next step.
                test::spinFor(std::chrono::milliseconds(30));
            };
            // The pointer comes in from outside, until the window under it has seen it.
            for (int attempt = 0; !entered && attempt < 60; ++attempt) {
                move(fromX + 200, fromY + 200);
                move(fromX, fromY);
                test::spinUntil([&] { return entered; }, std::chrono::milliseconds(500));
            }
            if (const char* shots = std::getenv("QUILLMERE_SHOT_DIR"); shots && !entered)
                commandOutput(std::string("import -window root ") + shots + "/source.png");
            ASSERT_TRUE(entered) << "pointer not on source";
            commandOutput("xdotool mousedown 1");
            for (int step = 1; step <= 4 && !began; ++step) {
                move(fromX + 6 * step, fromY + 6 * step);
                test::spinUntil([&] { return began; }, std::chrono::milliseconds(500));
            }
            ASSERT_TRUE(test::spinUntil([&] { return began; }, std::chrono::seconds(30))) << "drag did not begin";
            for (int step = 1; step <= 12; ++step)
                move(fromX + (toX - fromX) * step / 12, fromY + (toY - fromY) * step / 12);
            // The target has answered once it offers the copy (the first answer to any drag).
            for (int wiggle = 0; !offered && wiggle < 100; ++wiggle) {
                move(toX + wiggle % 2 * 2, toY + wiggle % 2 * 2);
                test::spinUntil([&] { return offered; }, std::chrono::milliseconds(300));
            }
            EXPECT_TRUE(offered) << "the new tab never answered the drag";
            move(toX + 3, toY + 3);
            // A picture of the view while the drag is over it, when asked for.
            if (const char* shots = std::getenv("QUILLMERE_SHOT_DIR"))
                commandOutput(std::string("import -window root ") + shots + "/drag.png");
            commandOutput("xdotool mouseup 1");
            ASSERT_TRUE(test::spinUntil([&] { return ended; }, std::chrono::seconds(30))) << "drag did not end";
        }

        Gtk::Window window;
        Gtk::Label label;
        bool entered = false;
        bool began = false;
        bool offered = false;
        bool ended = false;
    };

    test::TemporaryDirectory folder;
    fs::path executable_;
    std::string applicationId_;
    std::vector<GPid> children_;
    static inline int counter_ = 0;
};

TEST_F(NewTabDropTest, TheFirstFileGoesIntoTheNewTabAndTheOthersOpenAsDocuments) {
    const auto a = folder.write("a.md", "# A\n");
    const auto b = folder.write("b.md", "# B\n");
    const auto c = folder.write("c.md", "# C\n");
    const auto pid = start();
    ASSERT_TRUE(test::spinUntil([&] { return names(pid) == Names{"New Tab"}; }, std::chrono::seconds(60)));

    std::vector<GFile*> files{g_file_new_for_path(a.c_str()), g_file_new_for_path(b.c_str()),
                              g_file_new_for_path(c.c_str()), g_file_new_for_path(a.c_str())};
    Source source(files);
    for (auto* file : files) g_object_unref(file);
    ASSERT_TRUE(test::spinUntil([&] { return source.window.get_mapped(); }));

    // The hero column of the 1040-pixel window lies left of its 410-pixel recents panel.
    source.dragTo(80, 50, 420, 420);
    EXPECT_TRUE(test::spinUntil(
        [&] {
            return names(pid) == Names{"a.md", "b.md", "c.md"};
        },
        std::chrono::seconds(60)))
        << names(pid).size() << " windows";
}

// The first file replaces the new tab with the reader while the drop is under way; the next drops,
// on the reader and on a new tab, find the program still there and taking files.
TEST_F(NewTabDropTest, DropsAfterAnInPlaceDropKeepTheProgramAlive) {
    const auto a = folder.write("a.md", "# A\n\nThe first file.\n");
    const auto b = folder.write("b.md", "# B\n");
    const auto c = folder.write("c.md", "# C\n");
    const auto pid = start();
    ASSERT_TRUE(test::spinUntil([&] { return names(pid) == Names{"New Tab"}; }, std::chrono::seconds(60)));
    const auto alive = [&] { return ::waitpid(pid, nullptr, WNOHANG) == 0; };
    const auto dropFile = [&](const fs::path& path) {
        GFile* file = g_file_new_for_path(path.c_str());
        Source source({file});
        g_object_unref(file);
        ASSERT_TRUE(test::spinUntil([&] { return source.window.get_mapped(); }));
        source.dragTo(80, 50, 420, 420);
    };
    dropFile(a);
    ASSERT_TRUE(test::spinUntil([&] { return names(pid) == Names{"a.md"}; }, std::chrono::seconds(60)));
    // The reader has settled under the pointer.
    test::spinFor(std::chrono::seconds(3));
    ASSERT_TRUE(alive());

    // On the reader: the page is no drop target of ours, and the program stays.
    {
        GFile* file = g_file_new_for_path(b.c_str());
        Source source({file});
        g_object_unref(file);
        ASSERT_TRUE(test::spinUntil([&] { return source.window.get_mapped(); }));
        source.offered = true;  // the page may refuse it
        source.dragTo(80, 50, 420, 420);
    }
    test::spinFor(std::chrono::seconds(2));
    ASSERT_TRUE(alive()) << "the drop on the reader ended the program";

    // On the new tab of a new window, over the first.
    const auto id = shownWindows(pid).begin()->first;
    commandOutput("xdotool windowfocus --sync " + id + " key ctrl+n");
    ASSERT_TRUE(test::spinUntil([&] { return names(pid).count("New Tab") == 1; }, std::chrono::seconds(30)))
        << names(pid).size() << " windows";
    dropFile(c);
    EXPECT_TRUE(alive()) << "the drop on the new tab ended the program";
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const auto shown = names(pid);
            return shown.count("c.md") == 1;
        },
        std::chrono::seconds(60)))
        << names(pid).size() << " windows";
}

// Ctrl+O on a new tab is the view's own Open…, with its Markdown filter and message.
TEST_F(NewTabDropTest, CtrlOnANewTabOpensItsOwnPanel) {
    // The window the user types into is the active one, as a window manager makes it.
    const auto manager = test::startWindowManager();
    ASSERT_TRUE(manager);
    const auto pid = start();
    ASSERT_TRUE(test::spinUntil([&] { return names(pid) == Names{"New Tab"}; }, std::chrono::seconds(60)));
    const auto id = shownWindows(pid).begin()->first;
    commandOutput("xdotool windowactivate --sync " + id + " key ctrl+o");
    EXPECT_TRUE(test::spinUntil([&] { return names(pid).count("Choose a Markdown file from your computer") == 1; },
                                std::chrono::seconds(30)))
        << names(pid).size() << " windows";
    if (const char* shots = std::getenv("QUILLMERE_SHOT_DIR"))
        commandOutput(std::string("import -window root ") + shots + "/open-panel.png");
}

// Refused: no document and no error alert. A file dropped next shows that the program is past
// the link: it goes into the same new tab, and nothing else has appeared.
TEST_F(NewTabDropTest, AWebLinkAloneIsRefused) {
    const auto a = folder.write("a.md", "# A\n");
    const auto pid = start();
    ASSERT_TRUE(test::spinUntil([&] { return names(pid) == Names{"New Tab"}; }, std::chrono::seconds(60)));
    {
        GFile* link = g_file_new_for_uri("https://example.org/notes.md");
        Source source({link});
        g_object_unref(link);
        ASSERT_TRUE(test::spinUntil([&] { return source.window.get_mapped(); }));
        source.dragTo(80, 50, 420, 420);
    }
    GFile* file = g_file_new_for_path(a.c_str());
    Source source({file});
    g_object_unref(file);
    ASSERT_TRUE(test::spinUntil([&] { return source.window.get_mapped(); }));
    source.dragTo(80, 50, 420, 420);
    EXPECT_TRUE(test::spinUntil([&] { return names(pid) == Names{"a.md"}; }, std::chrono::seconds(60)))
        << names(pid).size() << " windows";
    EXPECT_EQ(shownWindows(pid).size(), 1u);
}

}  // namespace
}  // namespace quillmere
