// SPDX-License-Identifier: GPL-3.0-or-later
// Launch, open requests, the empty-window policy, reopen and the quit review, in process.
#include "app/AppDelegate.h"

#include "documents/DocumentCloseCoordinator.h"
#include "app/QuillmereApp.h"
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
#include "support/Waits.h"
#include "tabs/DocumentTabs.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"

#include <gtest/gtest.h>
#include <adwaita.h>
#include <gdk/x11/gdkx.h>
#include <gtkmm/application.h>
#include <unistd.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>

namespace quillmere {
namespace {

using platform::Application;
using platform::TerminateReply;
using platform::UserDefaults;
using platform::Window;

// The button of a dialog with the label, as a user would click it.
GtkWidget* findButton(GtkWidget* widget, const std::string& label) {
    // Depth first from the widget itself, returning the first button in child order whose label
    // matches exactly, mnemonic underscore and typographic apostrophe included.
    if (GTK_IS_BUTTON(widget)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text && label == text) return widget;
    }
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (auto* found = findButton(child, label)) return found;
    }
    return nullptr;
}

// The shown toplevel of the type, such as a file chooser dialog, if any.
GtkWindow* shownToplevel(GType type) {
    // The list model belongs to GTK; each g_list_model_get_item call returns a new reference,
    // which is dropped below, while the toplevel list keeps the window alive for the caller.
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    // The !found test stops the scan at the first visible window of the type.
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
        g_object_unref(window);
    }
    return found;
}

// Depth first, counting the widget itself, so a match on the starting widget is returned without
// looking at its children.
GtkWidget* findDescendant(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (auto* found = findDescendant(child, type)) return found;
    }
    return nullptr;
}

// Walks the gtkmm wrappers and uses dynamic_cast, so only a child that really is a DocumentView is
// returned.
DocumentView* viewIn(Gtk::Widget& widget) {
    if (auto* view = dynamic_cast<DocumentView*>(&widget)) return view;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* view = viewIn(*child)) return view;
    }
    return nullptr;
}

// A Markdown file nobody here wrote, when the system has one, else a short one.
std::string realMarkdown(const char* path, const char* fallback) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing, so the
    // fallback text is used.
    if (std::filesystem::is_regular_file(path, error)) return test::readFile(path);
    return fallback;
}

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        // The tests reach documents through the delegate while the platform opens them through the
        // shared controller, which only works when both are the same object.
        ASSERT_EQ(&platform::DocumentController::shared(), &delegate.documentController());
        // By default every alert is answered at once with its first button, so none blocks a test;
        // tests that want real sheets clear the responder.
        platform::Alert::setResponder([](const platform::AlertRequest& request) -> std::optional<std::string> {
            return request.buttons.front().id;
        });
        platform::Alert::clearShown();
        // Marked as seen so launches show no first-launch sheet; the launch-steps test removes it
        // to see the welcome.
        UserDefaults::standard().set("hasSeenFirstLaunchWelcome", true);
        Application::shared().setDelegate(&delegate);
    }

    void TearDown() override {
        if (!test::hasDisplay()) return;
        // A dialog a failed test left up would hold the keyboard of every later one.
        while (auto* dialog = shownToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG))
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        // A copy of the list is iterated because closing a document changes the controller's list.
        for (auto& document : std::vector(delegate.documentController().documents())) document->close();
        // Queued work runs and the loop spins briefly so closed windows are gone before the next
        // test starts.
        platform::MainQueue::drain();
        test::spinFor(std::chrono::milliseconds(20));
        // The delegate is a member destroyed after TearDown, so the shared application must stop
        // pointing at it first.
        Application::shared().setDelegate(nullptr);
        platform::Alert::setResponder({});
        UserDefaults::standard().remove(Settings::kWindowOpeningMode);
        UserDefaults::standard().remove("hasSeenFirstLaunchWelcome");
    }

    // Launches as the platform does: the delegate's launch, then its untitled-file answer.
    void launch(const std::vector<std::string>& arguments) {
        delegate.applicationDidFinishLaunching(arguments);
        // As on the platform, the untitled document is only made when the delegate asks for one.
        if (delegate.applicationShouldOpenUntitledFile()) delegate.applicationOpenUntitledFile();
    }

    [[nodiscard]] std::set<std::string> openNames() {
        std::set<std::string> names;
        for (auto& document : delegate.documentController().documents()) names.insert(document->displayName());
        return names;
    }

    // Hidden windows, such as unselected tabs, are not counted.
    [[nodiscard]] std::size_t visibleWindows() const {
        const auto& all = Window::all();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](Window* window) { return window->isVisible(); }));
    }

    // Takes the first window controller, so the document must already have one.
    static Window* windowOf(const std::shared_ptr<platform::Document>& document) {
        return document->windowControllers().front()->window();
    }

    // Runs the main loop until every open has answered.
    void settle() {
        // Waits until no tab group has an open in flight, then 30 ms more for the new windows to
        // show; a timeout is not reported here but by the checks that follow.
        test::spinUntil([] {
            for (auto* group : DocumentTabs::groups()) {
                if (!group->pendingOpens().empty()) return false;
            }
            return true;
        });
        test::spinFor(std::chrono::milliseconds(30));
    }

    test::TemporaryDirectory files;
    AppDelegate delegate;
};

TEST_F(AppDelegateTest, ALaunchWithoutFilesShowsExactlyOneEmptyWindow) {
    launch({});
    settle();
    ASSERT_EQ(delegate.documentController().documents().size(), 1u);
    auto document = delegate.documentController().documents().front();
    // An empty file URL marks the untitled document.
    EXPECT_FALSE(document->fileURL());
    EXPECT_TRUE(windowOf(document)->isVisible());
    EXPECT_EQ(visibleWindows(), 1u);

    // The platform's later untitled callbacks find the document and make nothing.
    EXPECT_TRUE(delegate.applicationOpenUntitledFile());
    EXPECT_FALSE(delegate.applicationShouldOpenUntitledFile());
    settle();
    EXPECT_EQ(delegate.documentController().documents().size(), 1u);
}

TEST_F(AppDelegateTest, TheCommandLineOpensExistingPathsThatDoNotStartWithADash) {
    files.write("a.md", "A");
    files.write("b.md", "B");
    files.write("-x.md", "dash");
    const auto previous = std::filesystem::current_path();
    // Relative arguments resolve against the current folder, so it points at the temporary files
    // during the launch and is restored before the loop runs.
    std::filesystem::current_path(files.path());
    // Of these only a.md and b.md should open: -x.md exists but starts with a dash, -x is an
    // option, and missing.md does not exist.
    launch({"a.md", "-x.md", "-x", "missing.md", "b.md"});
    std::filesystem::current_path(previous);
    settle();

    EXPECT_TRUE(delegate.hasOpenedFile());
    EXPECT_EQ(openNames(), (std::set<std::string>{"a.md", "b.md"}));
    EXPECT_EQ(visibleWindows(), 2u);
    // Neither the skipped dash arguments nor the missing file raise an alert.
    EXPECT_TRUE(platform::Alert::shown().empty());
}

TEST_F(AppDelegateTest, AFolderOnTheCommandLineIsPassedOnAndItsErrorShown) {
    std::filesystem::create_directories(files.path() / "notes");
    // Counted before the launch, so errors earlier tests presented do not matter.
    const auto presented = Application::shared().presentedErrors().size();
    launch({(files.path() / "notes").string()});
    settle();

    ASSERT_EQ(Application::shared().presentedErrors().size(), presented + 1);
    EXPECT_EQ(Application::shared().presentedErrors().back().code, platform::Error::kFileReadInvalidFileName);
    // It counts as an opened file: no empty window either.
    EXPECT_TRUE(delegate.documentController().documents().empty());
}

TEST_F(AppDelegateTest, TheFirstDocumentWindowTakesAReaderPageStartedBeforeItsFileWasRead) {
    const auto file = files.write("a.md", "# A\n");
    launch({file.string()});
    // Loading while the file is read.
    MarkdownReader* prepared = MarkdownReader::prepared();
    ASSERT_NE(prepared, nullptr);
    // The raw widget is kept so its identity can still be compared after the reader hands it on.
    GtkWidget* page = prepared->widget().gobj();
    settle();

    // A spare page may wait for the next document by now; the first one went to the window.
    EXPECT_TRUE(!MarkdownReader::prepared() || MarkdownReader::prepared()->widget().gobj() != page);
    ASSERT_EQ(delegate.documentController().documents().size(), 1u);
    auto* frame = windowOf(delegate.documentController().documents().front())->frame();
    ASSERT_NE(frame, nullptr);
    // The page's root being the document window's frame shows the page was moved into that window.
    EXPECT_EQ(GTK_WIDGET(gtk_widget_get_root(page)), GTK_WIDGET(frame->gobj()));
}

TEST_F(AppDelegateTest, AReaderPageNoDocumentTookIsDroppedOnceTheLaunchFilesAreAnswered) {
    std::filesystem::create_directories(files.path() / "notes");
    // A folder opens no document, so the prepared page has no taker.
    launch({(files.path() / "notes").string()});
    EXPECT_NE(MarkdownReader::prepared(), nullptr);
    settle();
    // Once the failed open has answered, the unused page is dropped rather than kept.
    EXPECT_EQ(MarkdownReader::prepared(), nullptr);
    EXPECT_TRUE(delegate.documentController().documents().empty());
}

TEST_F(AppDelegateTest, LaunchStepsRunInOrderAndTheWelcomeFollowsTheEmptyWindow) {
    UserDefaults::standard().remove("hasSeenFirstLaunchWelcome");
    std::vector<std::string> steps;
    // The first two hooks run during the launch call itself; the welcome hook waits until the
    // empty window exists.
    delegate.setLaunchHooks({[&] { steps.push_back("updates"); }, [&] { steps.push_back("observe"); },
                             [&](bool welcome) {
                                 EXPECT_TRUE(welcome);
                                 EXPECT_EQ(delegate.documentController().documents().size(), 1u);
                                 steps.push_back("welcome");
                             }});
    launch({});
    // Before the loop runs the welcome has not been presented yet.
    EXPECT_EQ(steps, (std::vector<std::string>{"updates", "observe"}));
    settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"updates", "observe", "welcome"}));

    // Once seen, never offered at launch again.
    AppDelegate::LaunchHooks hooks;
    hooks.presentFirstLaunch = [&](bool) { steps.push_back("again"); };
    delegate.setLaunchHooks(hooks);
    UserDefaults::standard().set("hasSeenFirstLaunchWelcome", true);
    // A second launch with the welcome marked seen must not call the new hook, so the last step
    // stays the first launch's welcome.
    delegate.applicationDidFinishLaunching({});
    settle();
    EXPECT_EQ(steps.back(), "welcome");
}

TEST_F(AppDelegateTest, OpenRequestsOpenEveryFileAndSuppressTheEmptyWindow) {
    delegate.applicationDidFinishLaunching({});
    // The open request arrives after launch and before the untitled question, whose answer is
    // ignored; only the two files may open.
    delegate.applicationOpenFiles({files.write("c.md", "C"), files.write("d.md", "D")});
    delegate.applicationShouldOpenUntitledFile();
    settle();
    EXPECT_EQ(openNames(), (std::set<std::string>{"c.md", "d.md"}));
}

TEST_F(AppDelegateTest, ReopenWithoutAVisibleWindowMakesAWindowOrATab) {
    // Without a visible window reopen makes the one document and returns false; with one it
    // returns true and makes nothing.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(delegate.documentController().documents().size(), 1u);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(delegate.documentController().documents().size(), 1u);

    // Tab mode: a new tab of the current group, which reuses its ready empty tab.
    UserDefaults::standard().set(Settings::kWindowOpeningMode, "tabbed");
    auto file = files.write("e.md", "E");
    delegate.applicationOpenFiles({file});
    settle();
    // Closes the untitled document the reopen above made, leaving only e.md before the tab-mode
    // reopen.
    for (auto& document : std::vector(delegate.documentController().documents())) {
        if (!document->fileURL()) document->close();
    }
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    auto& group = DocumentTabs::current();
    EXPECT_EQ(group.windows().size(), 2u);
    EXPECT_TRUE(DocumentTabs::isReadyNewTab(*group.selectedWindow()));
}

TEST_F(AppDelegateTest, QuitReviewsEveryEditedDocumentOnTheVisibleTabAndCancelKeepsTheRest) {
    // Real review sheets, answered by hand.
    platform::Alert::setResponder({});
    UserDefaults::standard().set(Settings::kWindowOpeningMode, "tabs");
    delegate.applicationOpenFiles({files.write("a.md", "A"), files.write("b.md", "B")});
    settle();
    auto& controller = delegate.documentController();
    ASSERT_EQ(controller.documents().size(), 2u);
    auto a = std::static_pointer_cast<NativeMarkdownDocument>(controller.documents()[0]);
    auto b = std::static_pointer_cast<NativeMarkdownDocument>(controller.documents()[1]);
    auto& group = DocumentTabs::owner(*windowOf(a));
    // b is the selected tab, which leaves a hidden behind it.
    ASSERT_EQ(group.selectedWindow(), windowOf(b));
    a->replaceText("A edited", "Typing");
    b->replaceText("B edited", "Typing");

    // Both documents are edited, so quitting starts a review instead of ending.
    Application::shared().terminate();
    EXPECT_TRUE(delegate.isReviewingQuit());
    // While the review runs, closing the last window must not end the application.
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    // The hidden tab's review is on the visible tab.
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    EXPECT_FALSE(windowOf(a)->isVisible());
    EXPECT_EQ(windowOf(a)->attachedSheet(), nullptr);
    // Another quit while the review runs is answered later.
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::later);
    Application::shared().terminate();

    // Finds the button by its label on the window's attached sheet and emits clicked, as a user's
    // click would.
    auto answer = [](Window* window, const std::string& label) {
        auto* sheet = window->attachedSheet();
        ASSERT_NE(sheet, nullptr);
        auto* button = findButton(GTK_WIDGET(sheet->gobj()), label);
        ASSERT_NE(button, nullptr) << label;
        g_signal_emit_by_name(button, "clicked");
    };
    // Don't Save closes a without writing it, after which b's own review follows.
    answer(windowOf(b), "Don\u2019t Save");
    ASSERT_TRUE(test::spinUntil([&] { return a->isClosed(); }));
    // The next review comes once the first sheet is gone.
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    // Cancel ends the whole quit: b stays open and edited, and the application is not terminating.
    answer(windowOf(b), "Cancel");
    ASSERT_TRUE(test::spinUntil([&] { return !delegate.isReviewingQuit(); }));
    EXPECT_FALSE(b->isClosed());
    EXPECT_TRUE(b->isDocumentEdited());
    EXPECT_FALSE(Application::shared().isTerminating());
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());

    // A quit is refused while a sheet or a close review is up.
    windowOf(b)->beginPanel();
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::cancel);
    windowOf(b)->endPanel();
    // Closing b alone starts a close review, not a quit review, as the check on isReviewingQuit
    // below shows.
    DocumentCloseCoordinator::shared().close(*b);
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::cancel);
    EXPECT_FALSE(delegate.isReviewingQuit());
    answer(windowOf(b), "Cancel");
    // The close review must be fully over, its pending list empty and its sheet gone, before the
    // next quit is asked.
    ASSERT_TRUE(test::spinUntil([] { return DocumentCloseCoordinator::shared().pending().empty(); }));
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() == nullptr; }));

    // Quitting again starts a new review, which ends once every document is closed. (Asked of
    // the delegate directly: a real terminate would end this process's application for good;
    // the program test quits for real.)
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::later);
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    answer(windowOf(b), "Don\u2019t Save");
    // With every document closed the review ends, yet nothing terminates because the delegate was
    // asked directly.
    ASSERT_TRUE(test::spinUntil([&] { return b->isClosed(); }));
    EXPECT_FALSE(delegate.isReviewingQuit());
    EXPECT_FALSE(Application::shared().isTerminating());
}

TEST_F(AppDelegateTest, OpenChoosesFilesInTheRealDialogFirstIntoTheEmptyKeyWindow) {
    launch({});
    settle();
    ASSERT_EQ(delegate.documentController().documents().size(), 1u);
    auto* empty = windowOf(delegate.documentController().documents().front());
    // The open must land in this empty window, so it has to be the key window.
    ASSERT_EQ(Window::keyWindow(), empty);
    std::filesystem::create_directories(files.path() / "docs");
    // Only the file names matter to the checks; the contents are real Markdown when the system has
    // it.
    files.write("docs/glib.md", realMarkdown("/usr/share/doc/libglib2.0-0/README.md", "# GLib\n"));
    files.write("docs/pango.md", realMarkdown("/usr/share/doc/libpango-1.0-0/README.md", "# Pango\n"));
    files.write("docs/procps bugs.md", realMarkdown("/usr/share/doc/procps/bugs.md", "# Bugs\n"));

    delegate.documentController().openDocumentAction();
    GtkWindow* dialog = nullptr;
    // The dialog pointer is assigned inside the wait, so it holds the dialog once shown.
    ASSERT_TRUE(test::spinUntil([&] { return (dialog = shownToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(empty->frame()->gobj()))
        << "the dialog stands over the key window";
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));

    // The folder as a user would go to it, every file in it selected, then Open.
    GFile* folder = g_file_new_for_path((files.path() / "docs").c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
    g_object_unref(folder);
    auto* list = GTK_TREE_VIEW(findDescendant(GTK_WIDGET(dialog), GTK_TYPE_TREE_VIEW));
    ASSERT_NE(list, nullptr);
    // The folder is listed asynchronously, so the wait lasts until all three rows are there before
    // selecting them.
    ASSERT_TRUE(test::spinUntil([&] {
        auto* model = gtk_tree_view_get_model(list);
        return model && gtk_tree_model_iter_n_children(model, nullptr) == 3;
    })) << "the three Markdown files are listed";
    gtk_tree_selection_select_all(gtk_tree_view_get_selection(list));
    // The label carries GTK's mnemonic underscore, matched exactly by findButton.
    auto* open = findButton(GTK_WIDGET(dialog), "_Open");
    ASSERT_NE(open, nullptr);
    g_signal_emit_by_name(open, "clicked");

    ASSERT_TRUE(test::spinUntil([&] { return openNames().size() == 3 && visibleWindows() == 3; }));
    EXPECT_EQ(openNames(), (std::set<std::string>{"glib.md", "pango.md", "procps bugs.md"}));
    // The first file went into the empty window, the others into windows of their own.
    EXPECT_EQ(empty->representedFile(), platform::DocumentController::canonicalURL(files.path() / "docs" / "glib.md"));
    EXPECT_EQ(shownToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);
}

TEST_F(AppDelegateTest, SaveAsWritesWhereTheRealDialogSays) {
    launch({});
    settle();
    auto document = std::static_pointer_cast<NativeMarkdownDocument>(delegate.documentController().documents().front());
    auto* window = windowOf(document);
    document->replaceText("# Harbour notes\n\nQuiet today.\n", "Typing");
    // The outer optional stays empty until the save answers; an empty inner one means the save
    // succeeded.
    std::optional<std::optional<platform::Error>> saved;
    document->saveDocumentAs([&](std::optional<platform::Error> error) { saved = std::move(error); });
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (dialog = shownToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window->frame()->gobj()));
    EXPECT_TRUE(window->hasAttachedSheet()) << "a quit waits for it";

    // The whole path typed into the name field, and Return, as a user would.
    QUILLMERE_REQUIRE_XDOTOOL();
    const auto file = files.path() / "harbour notes.md";
    // Two drawn frames make sure the dialog's surface is mapped before xdotool focuses it by its X
    // window id.
    test::waitForFrames(GTK_WIDGET(dialog), 2);
    const auto xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(dialog))));
    // ctrl+a selects the name field's contents so the typed full path replaces them; single quotes
    // keep the space in the file name for the shell, and Return follows after a delay.
    const std::string typing = "xdotool windowfocus --sync " + xid + " key ctrl+a type --delay 10 '" + file.string() +
                               "' && xdotool key --delay 200 Return";
    // Output is discarded; only the exit status counts.
    ASSERT_EQ(std::system((typing + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(test::spinUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(saved->has_value());
    EXPECT_EQ(test::readFile(file), "# Harbour notes\n\nQuiet today.\n");
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(file));
    EXPECT_FALSE(document->isDocumentEdited());
    // The sheet the dialog held ends with the save.
    EXPECT_FALSE(window->hasAttachedSheet());
}

TEST_F(AppDelegateTest, AnErrorAlertStandsOverTheKeyWindow) {
    // The alert is shown for real rather than answered by the responder.
    platform::Alert::setResponder({});
    launch({});
    settle();
    auto* key = Window::keyWindow();
    ASSERT_NE(key, nullptr);
    Application::shared().presentError(platform::Error::application("The document could not be opened."));
    GtkWindow* alert = nullptr;
    // Error alerts are libadwaita message dialogs.
    ASSERT_TRUE(test::spinUntil([&] { return (alert = shownToplevel(ADW_TYPE_MESSAGE_DIALOG)) != nullptr; }));
    EXPECT_EQ(gtk_window_get_transient_for(alert), GTK_WINDOW(key->frame()->gobj()));
    auto* ok = findButton(GTK_WIDGET(alert), "OK");
    ASSERT_NE(ok, nullptr);
    g_signal_emit_by_name(ok, "clicked");
    EXPECT_TRUE(test::spinUntil([&] { return shownToplevel(ADW_TYPE_MESSAGE_DIALOG) == nullptr; }));
}

// Ctrl+E through the application's own accelerator, into two new-tab windows in turn. Half the
// presses reach a frame the way focus that follows the pointer delivers them (the keyboard goes
// to the frame under the pointer, which never becomes active), as a window manager that declines
// to focus a window also leaves it.
TEST_F(AppDelegateTest, CtrlETogglesTheWindowThatGetsTheKeyEveryTime) {
    QUILLMERE_REQUIRE_XDOTOOL();
    // The process id in the id and NON_UNIQUE let this application register even when another
    // instance or test run is active.
    auto app = Gtk::Application::create("app.quillmere.KeysTest" + std::to_string(::getpid()),
                                        Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app->register_application());
    // Installs the accelerators, Ctrl+E among them, on this application.
    QuillmereApp::installCommands(*app, app.get());

    DocumentTabs::newWindow();
    DocumentTabs::newWindow();
    settle();
    std::vector<Window*> windows;
    for (auto* window : Window::all()) {
        if (window->isVisible()) windows.push_back(window);
    }
    ASSERT_EQ(windows.size(), 2u);
    std::vector<DocumentView*> views;
    std::vector<std::string> frames;
    for (auto* window : windows) {
        // Frames join the application so its accelerators reach key presses in them.
        app->add_window(*window->frame());
        views.push_back(viewIn(window->page()));
        ASSERT_NE(views.back(), nullptr);
        // X window ids, which xdotool needs to focus a frame or move the pointer over it.
        frames.push_back(std::to_string(gdk_x11_surface_get_xid(window->frame()->get_surface()->gobj())));
    }
    // Focusing the root window leaves neither frame active before the pointer moves over a frame.
    const auto root = std::to_string(gdk_x11_display_get_xrootwindow(gdk_display_get_default()));

    // The sequence alternates windows and also repeats one twice in a row, so both a change of
    // window and a second press on the same window are checked.
    const int targets[] = {0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
    for (int press = 0; press < 10; ++press) {
        const int target = targets[press];
        // Odd presses reach the frame by the pointer, even presses by focusing the frame.
        const bool followsPointer = press % 2 == 1;
        // The x offset changes with each press, so the pointer always moves to a new spot in the
        // frame.
        const std::string command = followsPointer ? "xdotool windowfocus " + root + " windowraise " + frames[target] +
                                                         " mousemove --window " + frames[target] + " --sync " +
                                                         std::to_string(400 + press) + " 300 key ctrl+e"
                                                   : "xdotool windowfocus --sync " + frames[target] + " key ctrl+e";
        // Each view's state before the press, so the toggle is checked against it and the other
        // view is seen to stay as it was.
        const bool before[] = {views[0]->isEditing(), views[1]->isEditing()};
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        EXPECT_TRUE(
            test::spinUntil([&] { return views[target]->isEditing() != before[target]; }, std::chrono::seconds(2)))
            << "press " << press + 1 << (followsPointer ? ", focus following the pointer" : ", window focused");
        EXPECT_EQ(views[1 - target]->isEditing(), before[1 - target]) << "press " << press + 1 << ": the other window";
        EXPECT_EQ(Window::keyWindow(), windows[target]);
    }
    // The frames leave the application before it is destroyed at the end of the test.
    for (auto* window : windows) app->remove_window(*window->frame());
}

}  // namespace
}  // namespace quillmere
