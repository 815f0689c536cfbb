// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/DocumentActionHelper.h"

#include "documents/NativeMarkdownDocument.h"
#include "app/QuillmereDocumentController.h"
#include "platform/Alert.h"
#include "platform/FilePanel.h"
#include "platform/MainQueue.h"
#include "platform/WindowFrame.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "support/Unprivileged.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using platform::Alert;
using platform::FilePanel;
using test::TemporaryDirectory;
using test::Unprivileged;
using namespace std::chrono_literals;

namespace {

// Fixture for the document action helpers. Alerts always answer "ok", and every file panel bumps
// `panels`. A save panel answers with `panelAnswer`, so a test sets that field, triggers an action
// and then spins until `panels` grows to know its panel was shown.
class DocumentActionsTest : public ::testing::Test {
protected:
    // Clearing the shown alerts here lets each test count only the alerts its own actions raised.
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        Alert::setResponder([](const platform::AlertRequest&) { return std::optional<std::string>("ok"); });
        Alert::clearShown();
        // Only save panels get a file; an open panel, or a save panel while `panelAnswer` is
        // empty, returns a default answer, which the tests treat as a cancel.
        FilePanel::setTestResponder([this](bool isSave) {
            ++panels;
            FilePanel::TestAnswer answer;
            if (isSave) answer.file = panelAnswer;
            return answer;
        });
    }

    // The documents list is copied before closing, because each close removes its document from
    // the controller's list while the loop runs.
    void TearDown() override {
        for (auto& document : std::vector(controller.documents())) document->close();
        // Queued main-queue work and a short spin run before the responders are cleared, so late
        // callbacks still find them installed.
        platform::MainQueue::drain();
        test::spinFor(50ms);
        Alert::setResponder({});
        FilePanel::setTestResponder({});
    }

    // Opens with display on, so the document has a window controller that `windowOf` relies on.
    // The cast is unchecked and relies on the controller making a `NativeMarkdownDocument` for
    // these files.
    std::shared_ptr<NativeMarkdownDocument> open(const std::filesystem::path& path) {
        std::shared_ptr<platform::Document> opened;
        bool answered = false;
        controller.openDocument(path, true, [&](auto document, bool, auto error) {
            EXPECT_FALSE(error) << error->description;
            opened = document;
            answered = true;
        });
        EXPECT_TRUE(test::spinUntil([&] { return answered; }));
        return std::static_pointer_cast<NativeMarkdownDocument>(opened);
    }

    // Precondition: the document was displayed, since `front()` on an empty controller list is
    // undefined.
    static platform::Window& windowOf(platform::Document& document) {
        return *document.windowControllers().front()->window();
    }

    // Runs the rename action for the document's window. With `moves`, waits until the window
    // follows the file; otherwise gives the answer time to do nothing.
    void renameTo(platform::Document& document, std::optional<std::filesystem::path> answer, bool moves = true) {
        // Set before triggering, because the panel responder reads it only when the panel appears.
        panelAnswer = answer;
        // Counting from this value makes the wait below see this panel, not one from an earlier
        // call.
        const int before = panels;
        DocumentActionHelper::triggerRenameOrSave(&windowOf(document), document.fileURL());
        ASSERT_TRUE(test::spinUntil([&] { return panels > before; }));
        auto& window = windowOf(document);
        if (moves && answer) {
            // Window and document hold canonical paths, so the answer is canonicalized before
            // comparing; `folder/./x.md` and `folder/x.md` compare equal.
            const auto target = platform::DocumentController::canonicalURL(*answer);
            // The panel answers on a later turn, the move in a worker, the window one turn after.
            EXPECT_TRUE(test::spinUntil(
                [&] { return window.representedFile() == target && window.title() == target.filename().string(); }));
        } else {
            // The answer did nothing once the panel's later turn and the window's frame have passed.
            platform::MainQueue::drain();
            // Two frames give the window a chance to repaint with any change before callers check
            // the title.
            if (window.frame()) test::waitForFrames(GTK_WIDGET(window.frame()->gobj()), 2);
        }
        // Drains anything the last wait queued, so the caller's checks see the settled state.
        platform::MainQueue::drain();
    }

    // Saves to the document's current file and reports whether the callback arrived without an
    // error.
    static bool save(platform::Document& document) {
        bool done = false;
        bool ok = false;
        document.saveDocument([&](std::optional<platform::Error> error) {
            done = true;
            ok = !error;
        });
        EXPECT_TRUE(test::spinUntil([&] { return done; }));
        return ok;
    }

    // Each test gets its own temporary folder, and the documents are closed in TearDown before it
    // goes away.
    TemporaryDirectory folder;
    QuillmereDocumentController controller;
    // The file the save panel answers with; empty means the panel is cancelled.
    std::optional<std::filesystem::path> panelAnswer;
    // Counts panels shown so far; it is only read through comparisons with an earlier value.
    int panels = 0;
};

// The folder name has a space and the file name non-ASCII letters, so the suggested name and
// folder must pass through unchanged. The empty answer cancels the move.
TEST_F(DocumentActionsTest, MovePanelAsksWithTheFilesNameAndFolder) {
    const auto file = folder.write("a b/ünï.md", "# Notes\n");
    auto document = open(file);
    renameTo(*document, std::nullopt);
    const auto& asked = FilePanel::lastSaveOptions();
    EXPECT_EQ(asked.title, "Move or Rename Document");
    EXPECT_EQ(asked.acceptLabel, "_Move");
    EXPECT_EQ(asked.suggestedName, "ünï.md");
    ASSERT_TRUE(asked.folder);
    EXPECT_EQ(*asked.folder, file.parent_path());
    EXPECT_TRUE(asked.createFolders);
    EXPECT_TRUE(asked.ownDialog);
    // Cancelled: nothing happened.
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(file));
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The subfolder is made beforehand because the test responder only returns a path; it never
// creates folders.
TEST_F(DocumentActionsTest, MoveToANewNameMovesTheFileAndTheWindowFollows) {
    const auto file = folder.write("notes.md", "# Notes\n");
    auto document = open(file);
    auto& window = windowOf(*document);
    const auto target = folder.path() / "sub" / "plan.md";
    std::filesystem::create_directories(target.parent_path());

    renameTo(*document, target);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(test::readFile(target), "# Notes\n");
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(target));
    EXPECT_EQ(window.representedFile(), platform::DocumentController::canonicalURL(target));
    EXPECT_EQ(window.title(), "plan.md");
    EXPECT_TRUE(Alert::shown().empty());
}

// Three answers that must change nothing: the same path, the same path spelled through ".", and a
// cancel. Each runs with `moves` false, so `renameTo` waits out the panel instead of waiting for a
// move.
TEST_F(DocumentActionsTest, SameNameOrCancelDoesNothing) {
    const auto file = folder.write("notes.md", "# Notes\n");
    auto document = open(file);
    auto& window = windowOf(*document);
    const auto title = window.title();
    for (const std::optional<std::filesystem::path>& answer :
         {std::optional<std::filesystem::path>(file), std::optional(folder.path() / "." / "notes.md"),
          std::optional<std::filesystem::path>()}) {
        renameTo(*document, answer, false);
        EXPECT_EQ(test::readFile(file), "# Notes\n");
        EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(file));
        EXPECT_EQ(window.title(), title);
    }
    EXPECT_TRUE(Alert::shown().empty());
}

// The existing target is overwritten with this document's bytes, the old name disappears, and the
// title takes the target's name.
TEST_F(DocumentActionsTest, MoveOntoAnExistingFileReplacesIt) {
    const auto file = folder.write("notes.md", "mine\n");
    const auto other = folder.write("old.md", "theirs\n");
    auto document = open(file);
    renameTo(*document, other);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(test::readFile(other), "mine\n");
    EXPECT_EQ(windowOf(*document).title(), "old.md");
}

// Two windows never hold one file: onto a file another window has open, rename or move, Save As
// of a named or an untitled document, through a link to it too, all refuse with an alert and
// change nothing.
TEST_F(DocumentActionsTest, MovingOrSavingOntoAFileOpenInAnotherWindowIsRefused) {
    // `saveUntitled` starts from a document with no file, so `triggerRenameOrSave` falls through
    // to the save flow.
    enum class Action { rename, saveAs, saveUntitled };
    struct Case {
        const char* name;
        Action action;
        bool throughLink;
        const char* heading;
    };
    const Case cases[] = {
        {"rename", Action::rename, false,
         "\u201Cnotes.md\u201D couldn\u2019t be moved because \u201Ctarget.md\u201D is open in another window."},
        {"rename through a link", Action::rename, true,
         "\u201Cnotes.md\u201D couldn\u2019t be moved because \u201Ctarget.md\u201D is open in another window."},
        {"save as", Action::saveAs, false,
         "The file \u201Ctarget.md\u201D couldn\u2019t be saved because it is open in another window."},
        {"save as through a link", Action::saveAs, true,
         "The file \u201Ctarget.md\u201D couldn\u2019t be saved because it is open in another window."},
        {"save untitled", Action::saveUntitled, false,
         "The file \u201Ctarget.md\u201D couldn\u2019t be saved because it is open in another window."},
    };
    // A fresh folder per case keeps the files and links of one case from meeting the next.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const TemporaryDirectory here;
        const auto file = here.write("notes.md", "# Mine\n");
        const auto target = here.write("target.md", "# Theirs\n");
        auto theirs = open(target);
        // The other window's document gets an unsaved edit, so a later check shows the refusal
        // neither saved nor reloaded it.
        theirs->replaceText("# Theirs\nunsaved\n", "Edit");
        std::shared_ptr<NativeMarkdownDocument> mine;
        if (test.action == Action::saveUntitled) {
            std::optional<platform::Error> error;
            mine = std::static_pointer_cast<NativeMarkdownDocument>(
                controller.openUntitledDocumentAndDisplay(true, &error));
            ASSERT_TRUE(mine);
        } else {
            mine = open(file);
        }
        mine->replaceText("# Mine\nedited\n", "Edit");
        auto& window = windowOf(*mine);
        const auto title = window.title();
        const auto fileURL = mine->fileURL();
        // Through a link, the answer is a symlink pointing at the target, so the refusal has to
        // resolve links to find the open document.
        const auto answer = test.throughLink ? here.path() / "link.md" : target;
        if (test.throughLink) std::filesystem::create_symlink(target, answer);
        // Cleared here so the single alert counted below is this case's own.
        Alert::clearShown();

        panelAnswer = answer;
        const int before = panels;
        // Rename and the untitled save both go through `triggerRenameOrSave`; only `saveAs` calls
        // `triggerSaveAs`.
        if (test.action == Action::saveAs) DocumentActionHelper::triggerSaveAs(&window, mine->fileURL());
        else DocumentActionHelper::triggerRenameOrSave(&window, mine->fileURL());
        ASSERT_TRUE(test::spinUntil([&] { return panels > before; }));
        ASSERT_TRUE(test::spinUntil([] { return !Alert::shown().empty(); }, 3s)) << "an alert says why";
        // Extra time and a drain let a second alert or a late write happen before the checks, so
        // their absence means something.
        test::spinFor(200ms);
        platform::MainQueue::drain();

        ASSERT_EQ(Alert::shown().size(), 1u);
        EXPECT_EQ(Alert::shown().front().heading, test.heading);
        EXPECT_EQ(test::readFile(target), "# Theirs\n");
        EXPECT_EQ(theirs->content().text, "# Theirs\nunsaved\n");
        EXPECT_EQ(theirs->fileURL(), platform::DocumentController::canonicalURL(target));
        EXPECT_EQ(mine->fileURL(), fileURL);
        EXPECT_EQ(mine->content().text, "# Mine\nedited\n");
        EXPECT_TRUE(mine->isDocumentEdited());
        // A refused save must not leave the document flagged as saving, or the next save would not
        // start.
        EXPECT_FALSE(mine->isSaving()) << "a later save still runs";
        EXPECT_EQ(window.title(), title);
        // An untitled document has no file or represented file to compare.
        if (fileURL) {
            EXPECT_EQ(test::readFile(file), "# Mine\n");
            EXPECT_EQ(window.representedFile(), fileURL);
        }
        EXPECT_EQ(controller.documentForURL(target), theirs) << "one document for the file";
        // Every document of this case is closed before its folder is destroyed at the end of the
        // iteration.
        for (auto& document : std::vector(controller.documents())) document->close();
        platform::MainQueue::drain();
    }
}

// A bare window with no document, given only a path, still gets the open-file check against every
// document in the controller.
TEST_F(DocumentActionsTest, MovingAFileWithoutADocumentOntoAnOpenFileIsRefused) {
    const auto loose = folder.write("loose.md", "# Loose\n");
    const auto target = folder.write("target.md", "# Theirs\n");
    auto theirs = open(target);
    platform::Window stranger;
    panelAnswer = target;
    DocumentActionHelper::triggerRenameOrSave(&stranger, loose);
    ASSERT_TRUE(test::spinUntil([] { return !Alert::shown().empty(); }, 3s));
    EXPECT_EQ(Alert::shown().front().heading,
              "\u201Cloose.md\u201D couldn\u2019t be moved because \u201Ctarget.md\u201D is open in another window.");
    EXPECT_EQ(test::readFile(loose), "# Loose\n");
    EXPECT_EQ(test::readFile(target), "# Theirs\n");
}

// Moves into /dev/shm, skipping when it is missing or unwritable. The name carries the process id
// so parallel runs don't share a file. The move is checked first and cleaned up, and the test is
// only then marked skipped when both folders share a device, since the cross-device path was not
// exercised.
TEST_F(DocumentActionsTest, MoveAcrossFileSystems) {
    struct stat here {};
    struct stat there {};
    ASSERT_EQ(::stat(folder.path().c_str(), &here), 0);
    if (::stat("/dev/shm", &there) != 0 || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    const auto file = folder.write("notes.md", "# Far\n");
    auto document = open(file);
    const auto target = std::filesystem::path("/dev/shm") / ("quillmere-move-" + std::to_string(::getpid()) + ".md");
    renameTo(*document, target);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(test::readFile(target), "# Far\n");
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(target));
    document->close();
    std::filesystem::remove(target);
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system here";
}

// The move takes the file as saved ("old\n") while the edit stays in memory and the document stays
// edited. The next save then writes the edit to the new path, not the old one.
TEST_F(DocumentActionsTest, UnsavedEditsMoveAlongAndTheNextSaveWritesTheNewFile) {
    const auto file = folder.write("draft.md", "old\n");
    auto document = open(file);
    document->replaceText("old\nnew line\n", "Edit");
    ASSERT_TRUE(document->isDocumentEdited());
    const auto target = folder.path() / "final.md";

    renameTo(*document, target);
    EXPECT_EQ(document->content().text, "old\nnew line\n");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(windowOf(*document).isDocumentEdited());
    EXPECT_EQ(test::readFile(target), "old\n");

    ASSERT_TRUE(save(*document));
    EXPECT_EQ(test::readFile(target), "old\nnew line\n");
    EXPECT_FALSE(std::filesystem::exists(file)) << "the old path stays gone";
    EXPECT_FALSE(document->isDocumentEdited());
}

// The folder, the file and `locked` are handed to an unprivileged user. `locked` keeps only owner
// read and execute, so that user can list it but not create entries in it.
TEST_F(DocumentActionsTest, AFolderWithoutWritePermissionRefusesAndNothingChanges) {
    const auto file = folder.write("notes.md", "# Notes\n");
    const auto locked = folder.path() / "locked";
    std::filesystem::create_directories(locked);
    for (const auto& path : {folder.path(), file, locked}) Unprivileged::handOver(path);
    // The test's own root folder must let the user it becomes through.
    std::filesystem::permissions(folder.path().parent_path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    auto document = open(file);
    document->replaceText("# Notes\nedited\n", "Edit");
    auto& window = windowOf(*document);
    const auto title = window.title();
    // WebKit refuses to start a web process for another user: the window's page loads first.
    auto* content = window.page().get_first_child();
    auto* view = content ? dynamic_cast<DocumentView*>(content->get_first_child()) : nullptr;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::spinUntil(
        [&] { return view->readingView().reader() && view->readingView().reader()->coordinator().ready(); }, 20s));
    {
        // The rename runs while this object lives; the alert wait below is inside the same scope.
        Unprivileged unprivileged;
        renameTo(*document, locked / "notes.md", false);
        // The result is not asserted here; the size check after the scope catches a missing alert.
        test::spinUntil([] { return !Alert::shown().empty(); }, 2s);
    }
    ASSERT_EQ(Alert::shown().size(), 1u);
    EXPECT_EQ(Alert::shown().front().heading,
              "\u201Cnotes.md\u201D couldn\u2019t be moved because you don\u2019t have permission to access "
              "\u201Clocked\u201D.");
    EXPECT_EQ(test::readFile(file), "# Notes\n");
    EXPECT_FALSE(std::filesystem::exists(locked / "notes.md"));
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(file));
    EXPECT_EQ(window.representedFile(), platform::DocumentController::canonicalURL(file));
    EXPECT_EQ(window.title(), title);
    EXPECT_EQ(document->content().text, "# Notes\nedited\n");
    EXPECT_TRUE(document->isDocumentEdited());
}

// An untitled document has no file to move, so rename runs Save As. `moves` is false because the
// window follows a save rather than a move, and the test then waits for the document to gain its
// file.
TEST_F(DocumentActionsTest, AnUntitledDocumentIsSavedInstead) {
    std::optional<platform::Error> error;
    auto document =
        std::static_pointer_cast<NativeMarkdownDocument>(controller.openUntitledDocumentAndDisplay(true, &error));
    ASSERT_TRUE(document);
    document->replaceText("# Fresh\n", "Edit");
    const auto target = folder.path() / "fresh.md";
    renameTo(*document, target, false);
    ASSERT_TRUE(test::spinUntil([&] { return document->fileURL().has_value(); }));
    EXPECT_EQ(FilePanel::lastSaveOptions().title, "Save As") << "the save flow, not the move panel";
    EXPECT_EQ(test::readFile(target), "# Fresh\n");
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(target));
    EXPECT_FALSE(document->isDocumentEdited());
}

// The second window is made key, yet both actions given the first window must act on the first
// document only.
TEST_F(DocumentActionsTest, DuplicateAndSaveAsActOnTheGivenWindowNotTheKeyOne) {
    auto first = open(folder.write("first.md", "# First\n"));
    auto second = open(folder.write("second.md", "# Second\n"));
    windowOf(*second).makeKeyAndOrderFront();
    ASSERT_TRUE(test::spinUntil([&] { return platform::Window::keyWindow() == &windowOf(*second); }));

    DocumentActionHelper::triggerDuplicate(&windowOf(*first), first->fileURL());
    // The spin's result is ignored so the assertion below reports the actual count on failure.
    test::spinUntil([&] { return controller.documents().size() == 3u; }, 5s);
    ASSERT_EQ(controller.documents().size(), 3u);
    // The duplicate is the newest document, so it is taken from the back of the list.
    auto copy = std::static_pointer_cast<NativeMarkdownDocument>(controller.documents().back());
    EXPECT_EQ(copy->content().text, "# First\n");
    EXPECT_FALSE(copy->fileURL());
    EXPECT_TRUE(copy->isDocumentEdited()) << "closing the copy asks to save it";
    ASSERT_FALSE(copy->windowControllers().empty());
    EXPECT_TRUE(copy->windowControllers().front()->window()->isVisible());

    const auto target = folder.path() / "first copy.md";
    panelAnswer = target;
    // Waits for both the written file and the document's new URL, since the file exists before the
    // save completes.
    DocumentActionHelper::triggerSaveAs(&windowOf(*first), first->fileURL());
    // The file is written before the save finishes and moves the document to it.
    ASSERT_TRUE(test::spinUntil([&] {
        return std::filesystem::exists(target) &&
               first->fileURL() == platform::DocumentController::canonicalURL(target);
    }));
    EXPECT_EQ(test::readFile(target), "# First\n");
    EXPECT_EQ(first->fileURL(), platform::DocumentController::canonicalURL(target));
    EXPECT_EQ(second->fileURL(), platform::DocumentController::canonicalURL(folder.path() / "second.md"));
}

// Each row pins one rule: the given window's document wins over the URL; without a known window
// the URL decides; with no URL, a null window means the key window's document while an unknown
// window gets none; an unknown URL gets none.
TEST_F(DocumentActionsTest, FindDocumentPrefersTheWindowThenTheFileAndNeverAnotherWindow) {
    auto first = open(folder.write("first.md", "1"));
    auto second = open(folder.write("second.md", "2"));
    windowOf(*second).makeKeyAndOrderFront();
    ASSERT_TRUE(test::spinUntil([&] { return platform::Window::keyWindow() == &windowOf(*second); }));
    platform::Window stranger;

    EXPECT_EQ(DocumentActionHelper::findDocument(&windowOf(*first), second->fileURL()), first);
    EXPECT_EQ(DocumentActionHelper::findDocument(nullptr, first->fileURL()), first);
    EXPECT_EQ(DocumentActionHelper::findDocument(&stranger, first->fileURL()), first);
    EXPECT_EQ(DocumentActionHelper::findDocument(nullptr, std::nullopt), second) << "the key window's";
    EXPECT_EQ(DocumentActionHelper::findDocument(&stranger, std::nullopt), nullptr);
    EXPECT_EQ(DocumentActionHelper::findDocument(nullptr, folder.path() / "none.md"), nullptr);

    // `targetWindow` returns the given window, even an unknown one, and falls back to the key
    // window only for null.
    EXPECT_EQ(DocumentActionHelper::targetWindow(&stranger), &stranger);
    EXPECT_EQ(DocumentActionHelper::targetWindow(nullptr), &windowOf(*second));
}

// With no document, an action is looked up first in the window's "doc" group and then in the
// default application. Duplicate finds "doc.duplicate", Save As finds "app.save-as", and rename
// becomes "app.save".
TEST_F(DocumentActionsTest, WithoutADocumentTheWindowsActionThenTheApplicationsTakesOver) {
    platform::Window stranger;
    std::vector<std::string> ran;
    auto documentActions = Gio::SimpleActionGroup::create();
    documentActions->add_action("duplicate", [&] { ran.push_back("doc.duplicate"); });
    stranger.page().insert_action_group("doc", documentActions);
    auto application = Gio::Application::create("org.example.QuillmereActionTest", Gio::Application::Flags::NON_UNIQUE);
    for (const char* name : {"save", "save-as", "duplicate"}) {
        application->add_action(name, [&ran, name] { ran.push_back(std::string("app.") + name); });
    }
    // Installed as the default application for the three triggers only, and unset right after so
    // no other test sees it.
    g_application_set_default(application->gobj());

    DocumentActionHelper::triggerDuplicate(&stranger, std::nullopt);
    DocumentActionHelper::triggerSaveAs(&stranger, std::nullopt);
    DocumentActionHelper::triggerRenameOrSave(&stranger, std::nullopt);
    g_application_set_default(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"doc.duplicate", "app.save-as", "app.save"}));
    // No document means no panel is shown, even for rename and Save As.
    EXPECT_EQ(panels, 0) << "no panel without a document";
}

// The title is the whole last path component, including both extensions of "archive.tar.gz", no
// extension for "README", and non-ASCII letters.
TEST(DocumentActionTitles, TheWholeFileNameAsAnOpenGivesIt) {
    // The title an open or Save As gives: the file's whole name.
    EXPECT_EQ(DocumentActionHelper::titleAfterMove("/a/notes.md"), "notes.md");
    EXPECT_EQ(DocumentActionHelper::titleAfterMove("/a/archive.tar.gz"), "archive.tar.gz");
    EXPECT_EQ(DocumentActionHelper::titleAfterMove("/a/README"), "README");
    EXPECT_EQ(DocumentActionHelper::titleAfterMove("/a/ünï.md"), "ünï.md");
}

}  // namespace
