// SPDX-License-Identifier: GPL-3.0-or-later
// Two windows never hold one file: a move or Save As onto a file another window has open, through
// the real file chooser, its Replace question and the real alert, with keys from xdotool.
#include "app/QuillmereApp.h"
#include "app/QuillmereDocumentController.h"
#include "documents/DocumentActionHelper.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <adwaita.h>

// After gtest: X11's macros (None, Bool) clash with its names.
#include <gdk/x11/gdkx.h>

#include <cstdlib>
#include <functional>

using namespace quillmere;
using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

namespace {

// Exercises the document controller against the real file chooser, its Replace question and the
// alert, with keys sent by xdotool to each dialog's X11 window id. open() loads a document through
// the controller, keys() focuses a toplevel and types into it, and waitFor() polls the visible
// toplevels for the first one a predicate accepts. Each step starts a Move or a Save As on one
// document, picks the file that another window holds, confirms Replace, and then checks that an
// alert on the asking window refused it and that nothing changed. TearDown closes leftover dialogs
// and documents and drains the main queue, so each test starts with no windows.
class OpenElsewhereWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        QUILLMERE_REQUIRE_XDOTOOL();
        QuillmereApp::installDocumentActionRoutes();
    }

    void TearDown() override {
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (dynamic_cast<Gtk::Dialog*>(toplevel) || ADW_IS_MESSAGE_DIALOG(toplevel->gobj())) toplevel->close();
        }
        // Walks a copy of the list, so closing documents cannot disturb the container being
        // iterated.
        for (auto& document : std::vector(controller.documents())) document->close();
        // Runs queued main-queue work and spins briefly, so the closes finish before the next
        // test.
        platform::MainQueue::drain();
        spinFor(100ms);
    }

    std::shared_ptr<NativeMarkdownDocument> open(const std::filesystem::path& path) {
        std::shared_ptr<platform::Document> opened;
        controller.openDocument(path, true, [&](auto document, bool, auto error) {
            // The text after EXPECT_FALSE is built only when the check fails, so
            // error->description is read only when an error was reported.
            EXPECT_FALSE(error) << error->description;
            opened = document;
        });
        EXPECT_TRUE(spinUntil([&] { return opened != nullptr; }));
        // Gives the new document's window time to come up before the test sends it keys.
        spinFor(300ms);
        return std::static_pointer_cast<NativeMarkdownDocument>(opened);
    }

    static platform::Window& windowOf(platform::Document& document) {
        // Requires at least one window controller, because front() on an empty list is undefined.
        return *document.windowControllers().front()->window();
    }

    // Keys from xdotool to the toplevel, focused first.
    static bool keys(Gtk::Window& toplevel, const std::string& command) {
        auto* surface = toplevel.get_surface() ? toplevel.get_surface()->gobj() : nullptr;
        // Only a realized X11 surface has an XID that xdotool can address, so anything else
        // returns false without running a command.
        if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
        const auto id = std::to_string(gdk_x11_surface_get_xid(surface));
        const std::string line = "xdotool windowfocus --sync " + id + " " + command + " >/dev/null 2>&1";
        // The result is true only when the shell command exits with 0. The spin afterwards lets
        // GTK process the injected keys.
        const bool ran = std::system(line.c_str()) == 0;
        spinFor(150ms);
        return ran;
    }

    template <typename Found>
    static Found* waitFor(const std::function<Found*(Gtk::Window*)>& match) {
        Found* found = nullptr;
        spinUntil(
            [&] {
                for (auto* toplevel : Gtk::Window::list_toplevels()) {
                    // found keeps the first visible match. If nothing matches within 5s, found
                    // stays null and the caller gets nullptr.
                    if (toplevel->get_visible() && (found = match(toplevel))) return true;
                }
                return false;
            },
            5s);
        spinFor(300ms);
        return found;
    }

    static Gtk::FileChooserDialog* chooserTitled(const std::string& title) {
        return waitFor<Gtk::FileChooserDialog>([&](Gtk::Window* toplevel) {
            auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(toplevel);
            // Matching on the exact title picks the chooser this step opened, not some other file
            // chooser.
            return chooser && std::string(chooser->get_title()) == title ? chooser : nullptr;
        });
    }

    // Types the name into the chooser, accepts, and takes the chooser's Replace.
    static void chooseExisting(Gtk::FileChooserDialog& chooser, const std::string& name) {
        // ctrl+a selects the proposed name, so the typed name replaces it instead of being
        // appended.
        ASSERT_TRUE(keys(chooser, "key ctrl+a type --delay 20 " + name));
        ASSERT_TRUE(keys(chooser, "key Return"));
        auto* replace = waitFor<Gtk::Window>(
            [](Gtk::Window* toplevel) { return dynamic_cast<Gtk::MessageDialog*>(toplevel) ? toplevel : nullptr; });
        ASSERT_NE(replace, nullptr) << "the chooser asks before replacing";
        ASSERT_TRUE(keys(*replace, "key Return"));
    }

    static AdwMessageDialog* waitForAlert() {
        auto* window = waitFor<Gtk::Window>(
            [](Gtk::Window* toplevel) { return ADW_IS_MESSAGE_DIALOG(toplevel->gobj()) ? toplevel : nullptr; });
        return window ? ADW_MESSAGE_DIALOG(window->gobj()) : nullptr;
    }

    test::TemporaryDirectory folder;
    QuillmereDocumentController controller;
};

TEST_F(OpenElsewhereWindowTest, MoveAndSaveAsOntoAFileOpenInAnotherWindowAreRefused) {
    const auto file = folder.write("notes.md", "# Notes\n");
    const auto target = folder.write("target.md", "# Target\n");
    auto mine = open(file);
    auto theirs = open(target);
    auto& window = windowOf(*mine);
    const auto title = window.title();
    window.makeKeyAndOrderFront();
    spinFor(200ms);

    struct Step {
        const char* chooser;
        std::function<void()> start;
        const char* heading;
    };
    // The headings use escaped curly quotes and an apostrophe, and they must match the alert text
    // exactly.
    const Step steps[] = {
        {"Move or Rename Document", [&] { DocumentActionHelper::triggerRenameOrSave(&window, mine->fileURL()); },
         "\u201Cnotes.md\u201D couldn\u2019t be moved because \u201Ctarget.md\u201D is open in another window."},
        {"Save As", [&] { DocumentActionHelper::triggerSaveAs(&window, mine->fileURL()); },
         "The file \u201Ctarget.md\u201D couldn\u2019t be saved because it is open in another window."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.chooser);
        step.start();
        auto* chooser = chooserTitled(step.chooser);
        ASSERT_NE(chooser, nullptr);
        chooseExisting(*chooser, "target.md");
        auto* alert = waitForAlert();
        ASSERT_NE(alert, nullptr) << "an alert says why";
        EXPECT_STREQ(adw_message_dialog_get_heading(alert), step.heading);
        // The alert must be transient for the GTK frame behind the platform window that started
        // the step.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), GTK_WINDOW(window.frame()->gobj()))
            << "a sheet of the window that asked";
        ASSERT_TRUE(keys(*Glib::wrap(GTK_WINDOW(alert)), "key Return"));
        ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(alert)); }, 5s));
        spinFor(200ms);

        // After each refusal, both files keep their contents and both documents keep their
        // canonical URLs. The asking window keeps its title and represented file, so the second
        // step starts from the same state as the first.
        EXPECT_EQ(test::readFile(file), "# Notes\n");
        EXPECT_EQ(test::readFile(target), "# Target\n");
        EXPECT_EQ(mine->fileURL(), platform::DocumentController::canonicalURL(file));
        EXPECT_EQ(theirs->fileURL(), platform::DocumentController::canonicalURL(target));
        EXPECT_EQ(window.title(), title);
        EXPECT_EQ(window.representedFile(), platform::DocumentController::canonicalURL(file));
    }
}

}  // namespace
