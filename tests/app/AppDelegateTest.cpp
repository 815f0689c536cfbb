// Launch, open requests, the empty-window policy, reopen and the quit review, in process.
#include "app/AppDelegate.h"

#include "app/DocumentCloseCoordinator.h"
#include "app/NativeMarkdownDocument.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "preferences/Settings.h"
#include "support/TestSupport.h"
#include "tabs/DocumentTabs.h"
#include "view/MarkdownReader.h"

#include <gtest/gtest.h>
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
    if (GTK_IS_BUTTON(widget)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text && label == text) return widget;
    }
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (auto* found = findButton(child, label)) return found;
    }
    return nullptr;
}

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        ASSERT_EQ(&platform::DocumentController::shared(), &delegate.documentController());
        platform::Alert::setResponder([](const platform::AlertRequest& request) -> std::optional<std::string> {
            return request.buttons.front().id;
        });
        platform::Alert::clearShown();
        UserDefaults::standard().set("hasSeenFirstLaunchWelcome", true);
        Application::shared().setDelegate(&delegate);
    }

    void TearDown() override {
        if (!test::hasDisplay()) return;
        for (auto& document : std::vector(delegate.documentController().documents())) document->close();
        platform::MainQueue::drain();
        test::spinFor(std::chrono::milliseconds(20));
        Application::shared().setDelegate(nullptr);
        platform::Alert::setResponder({});
        UserDefaults::standard().remove(Settings::kWindowOpeningMode);
        UserDefaults::standard().remove("hasSeenFirstLaunchWelcome");
    }

    // Launches as the platform does: the delegate's launch, then its untitled-file answer.
    void launch(const std::vector<std::string>& arguments) {
        delegate.applicationDidFinishLaunching(arguments);
        if (delegate.applicationShouldOpenUntitledFile()) delegate.applicationOpenUntitledFile();
    }

    [[nodiscard]] std::set<std::string> openNames() {
        std::set<std::string> names;
        for (auto& document : delegate.documentController().documents()) names.insert(document->displayName());
        return names;
    }

    [[nodiscard]] std::size_t visibleWindows() const {
        const auto& all = Window::all();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](Window* window) { return window->isVisible(); }));
    }

    static Window* windowOf(const std::shared_ptr<platform::Document>& document) {
        return document->windowControllers().front()->window();
    }

    // Runs the main loop until every open has answered.
    void settle() {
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
    std::filesystem::current_path(files.path());
    launch({"a.md", "-x.md", "-x", "missing.md", "b.md"});
    std::filesystem::current_path(previous);
    settle();

    EXPECT_TRUE(delegate.hasOpenedFile());
    EXPECT_EQ(openNames(), (std::set<std::string>{"a.md", "b.md"}));
    EXPECT_EQ(visibleWindows(), 2u);
    EXPECT_TRUE(platform::Alert::shown().empty());
}

TEST_F(AppDelegateTest, AFolderOnTheCommandLineIsPassedOnAndItsErrorShown) {
    std::filesystem::create_directories(files.path() / "notes");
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
    GtkWidget* page = prepared->widget().gobj();
    settle();

    EXPECT_EQ(MarkdownReader::prepared(), nullptr);
    ASSERT_EQ(delegate.documentController().documents().size(), 1u);
    auto* frame = windowOf(delegate.documentController().documents().front())->frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GTK_WIDGET(gtk_widget_get_root(page)), GTK_WIDGET(frame->gobj()));
}

TEST_F(AppDelegateTest, AReaderPageNoDocumentTookIsDroppedOnceTheLaunchFilesAreAnswered) {
    std::filesystem::create_directories(files.path() / "notes");
    launch({(files.path() / "notes").string()});
    EXPECT_NE(MarkdownReader::prepared(), nullptr);
    settle();
    EXPECT_EQ(MarkdownReader::prepared(), nullptr);
    EXPECT_TRUE(delegate.documentController().documents().empty());
}

TEST_F(AppDelegateTest, LaunchStepsRunInOrderAndTheWelcomeFollowsTheEmptyWindow) {
    UserDefaults::standard().remove("hasSeenFirstLaunchWelcome");
    std::vector<std::string> steps;
    delegate.setLaunchHooks({[&] { steps.push_back("updates"); }, [&] { steps.push_back("observe"); },
                             [&](bool welcome) {
                                 EXPECT_TRUE(welcome);
                                 EXPECT_EQ(delegate.documentController().documents().size(), 1u);
                                 steps.push_back("welcome");
                             }});
    launch({});
    EXPECT_EQ(steps, (std::vector<std::string>{"updates", "observe"}));
    settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"updates", "observe", "welcome"}));
    EXPECT_FALSE(UserDefaults::standard().boolean("NSQuitAlwaysKeepsWindows"));
    EXPECT_FALSE(UserDefaults::standard().contains("NSQuitAlwaysKeepsWindows"));

    // Once seen, never offered at launch again.
    AppDelegate::LaunchHooks hooks;
    hooks.presentFirstLaunch = [&](bool) { steps.push_back("again"); };
    delegate.setLaunchHooks(hooks);
    UserDefaults::standard().set("hasSeenFirstLaunchWelcome", true);
    delegate.applicationDidFinishLaunching({});
    settle();
    EXPECT_EQ(steps.back(), "welcome");
}

TEST_F(AppDelegateTest, OpenRequestsOpenEveryFileAndSuppressTheEmptyWindow) {
    delegate.applicationDidFinishLaunching({});
    delegate.applicationOpenFiles({files.write("c.md", "C"), files.write("d.md", "D")});
    delegate.applicationShouldOpenUntitledFile();
    settle();
    EXPECT_EQ(openNames(), (std::set<std::string>{"c.md", "d.md"}));
}

TEST_F(AppDelegateTest, ReopenWithoutAVisibleWindowMakesAWindowOrATab) {
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(delegate.documentController().documents().size(), 1u);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(delegate.documentController().documents().size(), 1u);

    // Tab mode: a new tab of the current group, which reuses its ready empty tab.
    UserDefaults::standard().set(Settings::kWindowOpeningMode, "tabbed");
    auto file = files.write("e.md", "E");
    delegate.applicationOpenFiles({file});
    settle();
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
    ASSERT_EQ(group.selectedWindow(), windowOf(b));
    a->replaceText("A edited", "Typing");
    b->replaceText("B edited", "Typing");

    Application::shared().terminate();
    EXPECT_TRUE(delegate.isReviewingQuit());
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    // The hidden tab's review is on the visible tab.
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    EXPECT_FALSE(windowOf(a)->isVisible());
    EXPECT_EQ(windowOf(a)->attachedSheet(), nullptr);
    // Another quit while the review runs is answered later.
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::later);
    Application::shared().terminate();

    auto answer = [](Window* window, const std::string& label) {
        auto* sheet = window->attachedSheet();
        ASSERT_NE(sheet, nullptr);
        auto* button = findButton(GTK_WIDGET(sheet->gobj()), label);
        ASSERT_NE(button, nullptr) << label;
        g_signal_emit_by_name(button, "clicked");
    };
    answer(windowOf(b), "Don\u2019t Save");
    ASSERT_TRUE(test::spinUntil([&] { return a->isClosed(); }));
    // The next review comes once the first sheet is gone.
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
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
    DocumentCloseCoordinator::shared().close(*b);
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::cancel);
    EXPECT_FALSE(delegate.isReviewingQuit());
    answer(windowOf(b), "Cancel");
    ASSERT_TRUE(test::spinUntil([] { return DocumentCloseCoordinator::shared().pending().empty(); }));
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() == nullptr; }));

    // Quitting again starts a new review, which ends once every document is closed. (Asked of
    // the delegate directly: a real terminate would end this process's application for good;
    // the program test quits for real.)
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::later);
    ASSERT_TRUE(test::spinUntil([&] { return windowOf(b)->attachedSheet() != nullptr; }));
    answer(windowOf(b), "Don\u2019t Save");
    ASSERT_TRUE(test::spinUntil([&] { return b->isClosed(); }));
    EXPECT_FALSE(delegate.isReviewingQuit());
    EXPECT_FALSE(Application::shared().isTerminating());
}

}  // namespace
}  // namespace quillmere
