// SPDX-License-Identifier: GPL-3.0-or-later
// The title button in a real document window: clicks and keys from xdotool, the real move panel
// and the real alert.
#include "documents/NativeMarkdownDocument.h"
#include "app/QuillmereApp.h"
#include "app/QuillmereDocumentController.h"
#include "documents/DocumentActionHelper.h"
#include "platform/Alert.h"
#include "platform/FilePanel.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/Settings.h"
#include "tabs/DocumentTabs.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "support/Unprivileged.h"
#include "view/DocumentTitleMenuButton.h"
#include "view/DocumentView.h"

#include <adwaita.h>
#include <gdk/x11/gdkx.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>

using namespace quillmere;
using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

namespace {

// Each test gets its own temporary folder and document controller. TearDown closes leftover
// dialogs and documents and resets the panel and alert responders and the window opening mode, so
// nothing set by one test reaches the next.
class TitleButtonWindowTest : public ::testing::Test {
protected:
    // Requires a display, checks that the shell finds xdotool and that DISPLAY is set, since every
    // click and key here goes through X, and installs the document action routes before any
    // document opens.
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        ASSERT_EQ(std::system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is installed by setup.sh";
        ASSERT_TRUE(std::getenv("DISPLAY")) << "these tests drive an X display";
        QuillmereApp::installDocumentActionRoutes();
    }

    void TearDown() override {
        // Dialogs and message dialogs are closed first, so a panel or alert left open by a failed
        // assertion does not keep a window on screen.
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (dynamic_cast<Gtk::Dialog*>(toplevel) || ADW_IS_MESSAGE_DIALOG(toplevel->gobj())) toplevel->close();
        }
        // Iterates over a copy of the document list, because closing a document can change
        // controller.documents() while the loop runs.
        for (auto& document : std::vector(controller.documents())) document->close();
        // Queued work runs before the wait, so closes posted to the main queue take effect; the
        // wait then allows up to five seconds for every window to go away.
        platform::MainQueue::drain();
        test::waitUntilNoWindowShown(5s);
        platform::Alert::setResponder({});
        platform::FilePanel::setTestResponder({});
        platform::UserDefaults::standard().remove(Settings::kWindowOpeningMode);
    }

    // Opens and displays a file through the fixture's controller, spinning the main loop until the
    // completion handler has answered and expecting no error. It returns an empty pointer if
    // nothing was opened.
    std::shared_ptr<NativeMarkdownDocument> open(const std::filesystem::path& path) {
        std::shared_ptr<platform::Document> opened;
        bool answered = false;
        controller.openDocument(path, true, [&](auto document, bool, auto error) {
            EXPECT_FALSE(error) << error->description;
            opened = document;
            answered = true;
        });
        EXPECT_TRUE(spinUntil([&] { return answered; }));
        // Waits two frames only when a window with a frame exists, so its widgets have sizes
        // before a click computes their middle.
        if (opened && !opened->windowControllers().empty() && windowOf(*opened).frame())
            test::waitForFrames(GTK_WIDGET(windowOf(*opened).frame()->gobj()), 2);
        return std::static_pointer_cast<NativeMarkdownDocument>(opened);
    }

    // Takes the first window controller, so the document must have at least one.
    static platform::Window& windowOf(platform::Document& document) {
        return *document.windowControllers().front()->window();
    }

    static DocumentView& viewOf(platform::Window& window) {
        // The DocumentView is looked for as the first child of the page's first child; an EXPECT
        // failure is recorded if it is not there.
        auto* content = window.page().get_first_child();
        auto* view = content ? dynamic_cast<DocumentView*>(content->get_first_child()) : nullptr;
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Runs xdotool with the toplevel focused; "%1" in the command is its X window.
    static bool xdotool(Gtk::Window& toplevel, std::string command) {
        // Only a realized X11 surface has an XID, so on any other backend, or before the window is
        // realized, nothing runs and the result is false.
        auto* surface = toplevel.get_surface() ? toplevel.get_surface()->gobj() : nullptr;
        if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
        const auto id = std::to_string(gdk_x11_surface_get_xid(surface));
        // Every "%1" is replaced, for example "mousemove --window %1 60 15 click 1" becomes the
        // same text with the window's XID in place of "%1".
        for (auto at = command.find("%1"); at != std::string::npos; at = command.find("%1")) command.replace(at, 2, id);
        // windowfocus --sync waits until the window has focus before the rest of the command runs,
        // and all output is discarded.
        const std::string line = "xdotool windowfocus --sync " + id + " " + command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        // Waits on the toplevel before returning, so the caller looks at the state after the keys
        // or click; the result is whether the shell command exited with 0.
        test::waitForInput(GTK_WIDGET(toplevel.gobj()));
        return ran;
    }

    // Clicks the middle of a widget of the window's frame.
    static bool click(platform::Window& window, Gtk::Widget& widget) {
        auto* frame = window.frame();
        if (!frame) return false;
        // The middle in the widget's own coordinates, for example (60, 15) for a 120 by 30 widget.
        graphene_point_t middle = GRAPHENE_POINT_INIT(static_cast<float>(widget.get_width()) / 2,
                                                      static_cast<float>(widget.get_height()) / 2);
        graphene_point_t inFrame;
        // Fails when the widget cannot be mapped into the frame's coordinates.
        if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(frame->gobj()), &middle, &inFrame)) return false;
        double x = 0;
        double y = 0;
        // The surface transform is the offset from the frame widget's origin to its surface, which
        // xdotool's window coordinates are relative to. A point at (200, 18) with a transform of
        // (12, 12) is sent as "212 30", and fractions are truncated.
        gtk_native_get_surface_transform(GTK_NATIVE(frame->gobj()), &x, &y);
        const auto at =
            std::to_string(static_cast<int>(inFrame.x + x)) + " " + std::to_string(static_cast<int>(inFrame.y + y));
        return xdotool(*frame, "mousemove --window %1 " + at + " click 1");
    }

    template <typename T>
    static T* toplevelTitled(const std::string& title) {
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (toplevel->get_visible() && std::string(toplevel->get_title()) == title) {
                if (auto* typed = dynamic_cast<T*>(toplevel)) return typed;
            }
        }
        return nullptr;
    }

    static Gtk::FileChooserDialog* waitForMovePanel() {
        Gtk::FileChooserDialog* panel = nullptr;
        // Allows five seconds for the chooser to appear, then two frames so it is drawn and can
        // take keys before xdotool types into it.
        spinUntil([&] { return (panel = toplevelTitled<Gtk::FileChooserDialog>("Move or Rename Document")); }, 5s);
        if (panel) test::waitForFrames(GTK_WIDGET(panel->gobj()), 2);
        return panel;
    }

    // The first visible Adwaita message dialog, or null if none is shown.
    static GtkWidget* visibleAlert() {
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (toplevel->get_visible() && ADW_IS_MESSAGE_DIALOG(toplevel->gobj())) return GTK_WIDGET(toplevel->gobj());
        }
        return nullptr;
    }

    test::TemporaryDirectory folder;
    QuillmereDocumentController controller;
};

// Clicks the title of a saved note, checks how the move panel is set up, types a new name and
// checks the file on disk and every title; then moves onto a file that already exists.
TEST_F(TitleButtonWindowTest, ClickingTheTitleMovesTheFileThroughTheRealPanel) {
    const auto file = folder.write("notes.md", "# Notes\n\nSome text.\n");
    auto document = open(file);
    auto& window = windowOf(*document);
    auto& title = viewOf(window).titleButton();
    ASSERT_TRUE(title.isButton());
    EXPECT_EQ(title.titleLabel().get_text(), "notes.md");

    ASSERT_TRUE(click(window, title.button()));
    auto* panel = waitForMovePanel();
    ASSERT_NE(panel, nullptr) << "the move panel opened";
    EXPECT_EQ(panel->get_transient_for(), window.frame()) << "a sheet of its window";
    EXPECT_TRUE(panel->get_modal());
    EXPECT_EQ(panel->get_current_name(), "notes.md");
    ASSERT_TRUE(panel->get_current_folder());
    EXPECT_EQ(panel->get_current_folder()->get_path(), folder.path().string());
    EXPECT_TRUE(panel->get_create_folders());
    auto* accept = dynamic_cast<Gtk::Button*>(panel->get_widget_for_response(Gtk::ResponseType::ACCEPT));
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->get_label(), "_Move");

    // ctrl+a selects the whole name field so the typed name replaces it; --delay 20 spaces the
    // keystrokes 20 ms apart.
    ASSERT_TRUE(xdotool(*panel, "key ctrl+a type --delay 20 renamed.md"));
    ASSERT_TRUE(xdotool(*panel, "key Return"));
    const auto target = folder.path() / "renamed.md";
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(target); }, 5s));
    // This wait's result is not asserted; the expectations below report any title that did not
    // follow.
    spinUntil([&] { return title.titleLabel().get_text() == "renamed.md" && window.title() == "renamed.md"; }, 5s);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(test::readFile(target), "# Notes\n\nSome text.\n");
    EXPECT_EQ(title.titleLabel().get_text(), "renamed.md");
    EXPECT_EQ(window.title(), "renamed.md");
    EXPECT_EQ(window.frame()->get_title(), "renamed.md");
    // Compared with the canonical URL of the target, as the window stores it.
    EXPECT_EQ(window.representedFile(), platform::DocumentController::canonicalURL(target));

    // Onto a file that is there: the panel asks, the answer replaces it.
    const auto existing = folder.write("existing.md", "old\n");
    ASSERT_TRUE(click(window, title.button()));
    panel = waitForMovePanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(xdotool(*panel, "key ctrl+a type --delay 20 existing.md"));
    ASSERT_TRUE(xdotool(*panel, "key Return"));
    Gtk::Window* confirm = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            // Keeps the last visible MessageDialog it finds, which is the chooser's replace
            // question.
            for (auto* toplevel : Gtk::Window::list_toplevels()) {
                if (toplevel->get_visible() && dynamic_cast<Gtk::MessageDialog*>(toplevel)) confirm = toplevel;
            }
            return confirm != nullptr;
        },
        5s))
        << "the chooser asks before replacing";
    test::waitForFrames(GTK_WIDGET(confirm->gobj()), 2);
    // Return takes the chooser's default answer, Replace.
    ASSERT_TRUE(xdotool(*confirm, "key Return"));
    // The moved document leaves renamed.md, so its absence shows the move went through.
    ASSERT_TRUE(spinUntil([&] { return !std::filesystem::exists(target); }, 5s));
    spinUntil([&] { return title.titleLabel().get_text() == "existing.md" && window.title() == "existing.md"; }, 5s);
    // The note's text has replaced the old "old\n" content.
    EXPECT_EQ(test::readFile(existing), "# Notes\n\nSome text.\n");
    EXPECT_EQ(title.titleLabel().get_text(), "existing.md");
    EXPECT_EQ(window.title(), "existing.md");
}

// The move target is in a folder without write permission and the click runs without root, so the
// move fails; the test checks the alert and that file, URL and titles are unchanged.
TEST_F(TitleButtonWindowTest, AFailedMoveShowsTheAlertAsASheetAndChangesNothing) {
    const auto file = folder.write("notes.md", "# Notes\n");
    const auto locked = folder.path() / "locked";
    std::filesystem::create_directories(locked);
    for (const auto& path : {folder.path(), file, locked}) test::Unprivileged::handOver(path);
    // Others get execute on the parent directory so a process running as another user can reach
    // the folder.
    std::filesystem::permissions(folder.path().parent_path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // The locked folder keeps owner read and execute but loses write, so no file can be created in
    // it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto document = open(file);
    auto& window = windowOf(*document);
    auto& title = viewOf(window).titleButton();
    const auto windowTitle = window.title();

    // A stand-in answers the panel; the alert is the real one.
    platform::FilePanel::setTestResponder([&](bool) {
        platform::FilePanel::TestAnswer answer;
        answer.file = locked / "notes.md";
        return answer;
    });
    GtkWidget* alert = nullptr;
    // The window's web process starts before the test gives up root: one launched as nobody fails.
    ASSERT_TRUE(spinUntil([] { return !test::webProcesses().empty(); }, 20s));
    {
        test::Unprivileged unprivileged;
        ASSERT_TRUE(click(window, title.button()));
        spinUntil([&] { return (alert = visibleAlert()) != nullptr; }, 5s);
    }
    ASSERT_NE(alert, nullptr) << "the alert shows";
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), GTK_WINDOW(window.frame()->gobj()));
    // The alert is both transient for the frame and the window's attached sheet.
    EXPECT_EQ(window.attachedSheet() ? window.attachedSheet()->gobj() : nullptr, GTK_WINDOW(alert));
    EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(alert)),
                 "\u201Cnotes.md\u201D couldn\u2019t be moved because you don\u2019t have permission to access "
                 "\u201Clocked\u201D.");
    // Answering "ok" dismisses the alert, and two frames let the window settle before the checks.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(alert), "ok");
    test::waitForFrames(GTK_WIDGET(window.frame()->gobj()), 2);
    EXPECT_EQ(test::readFile(file), "# Notes\n");
    EXPECT_FALSE(std::filesystem::exists(locked / "notes.md"));
    EXPECT_EQ(title.titleLabel().get_text(), "notes.md");
    EXPECT_EQ(window.title(), windowTitle);
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(file));
}

// Editing sets the title's edited mark and undo clears it; 50 ms of spinning lets the title
// update. An untitled document's title is a plain label, but it still shows the edited mark.
TEST_F(TitleButtonWindowTest, AnEditedDocumentShowsTheMarkAndAnUntitledOneIsNoButton) {
    auto document = open(folder.write("notes.md", "# Notes\n"));
    auto& title = viewOf(windowOf(*document)).titleButton();
    EXPECT_FALSE(title.isEdited());
    document->replaceText("# Notes\nmore\n", "Edit");
    spinFor(50ms);
    EXPECT_TRUE(title.isEdited());
    document->undoManager().undo();
    spinFor(50ms);
    EXPECT_FALSE(title.isEdited());

    std::optional<platform::Error> error;
    // Errors would go to the error out parameter; the test only asserts that a document came back.
    auto untitled =
        std::static_pointer_cast<NativeMarkdownDocument>(controller.openUntitledDocumentAndDisplay(true, &error));
    ASSERT_TRUE(untitled);
    untitled->replaceText("# Draft\n", "Edit");
    if (windowOf(*untitled).frame()) test::waitForFrames(GTK_WIDGET(windowOf(*untitled).frame()->gobj()), 2);
    auto& plain = viewOf(windowOf(*untitled)).titleButton();
    EXPECT_FALSE(plain.isButton());
    EXPECT_TRUE(plain.isEdited());
    EXPECT_EQ(plain.titleLabel().get_text(), "New Tab");
}

TEST_F(TitleButtonWindowTest, InTabModeADuplicateJoinsItsWindowsGroupAndAMovedTabFollows) {
    // Tab mode is removed again in TearDown.
    platform::UserDefaults::standard().set(Settings::kWindowOpeningMode, "tabs");
    auto& group = DocumentTabs::shared();
    // Opens through the shared tab group instead of the controller, waits as open does but does
    // not check the error.
    const auto openInGroup = [&](const std::filesystem::path& path) {
        std::shared_ptr<platform::Document> opened;
        group.openDocument(path, true, [&](auto document, bool, auto) { opened = document; });
        EXPECT_TRUE(spinUntil([&] { return opened != nullptr; }));
        if (opened && !opened->windowControllers().empty() && windowOf(*opened).frame())
            test::waitForFrames(GTK_WIDGET(windowOf(*opened).frame()->gobj()), 2);
        return opened;
    };
    auto first = openInGroup(folder.write("first.md", "# First\n"));
    auto second = openInGroup(folder.write("second.md", "# Second\n"));
    ASSERT_TRUE(first && second);
    auto& background = windowOf(*first);
    ASSERT_TRUE(group.contains(background));
    // Opening the second file selects its tab, which leaves the first as a background tab.
    ASSERT_EQ(group.selectedWindow(), &windowOf(*second)) << "the first is a background tab";

    // Duplicates from the background window, so the copy must join that window's group even though
    // it is not selected.
    DocumentActionHelper::triggerDuplicate(&background, first->fileURL());
    spinUntil([&] { return controller.documents().size() == 3u; }, 5s);
    ASSERT_EQ(controller.documents().size(), 3u);
    // The copy is taken to be the last document in the controller's list.
    auto copy = std::static_pointer_cast<NativeMarkdownDocument>(controller.documents().back());
    EXPECT_EQ(copy->content().text, "# First\n");
    EXPECT_TRUE(group.contains(windowOf(*copy))) << "a tab of the same group";
    EXPECT_EQ(group.items().size(), 3u);

    platform::FilePanel::setTestResponder([&](bool) {
        platform::FilePanel::TestAnswer answer;
        answer.file = folder.path() / "moved.md";
        return answer;
    });
    // Renames the background tab; the test passes once any tab in the group shows moved.md within
    // five seconds.
    DocumentActionHelper::triggerRenameOrSave(&background, first->fileURL());
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& items = group.items();
            return std::any_of(items.begin(), items.end(), [](const auto& item) { return item.title == "moved.md"; });
        },
        5s))
        << "the tab's title follows the move";
}

}  // namespace
