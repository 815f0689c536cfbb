// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuillmereApp.h"
#include "app/QuillmereDocumentController.h"
#include "documents/DocumentCloseCoordinator.h"
#include "documents/MarkdownWindow.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/FilePanel.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "support/TestSupport.h"

#include <gdk/gdkkeysyms.h>
#include <giomm/simpleactiongroup.h>
#include <gtest/gtest.h>
#include <glib.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere;
using platform::Alert;
using platform::Error;
using platform::SaveOperation;
using test::TemporaryDirectory;

namespace {

// Holds everything the open callback passes, plus `answered`, which the open helper spins on.
struct Opened {
    std::shared_ptr<platform::Document> document;
    bool alreadyOpen = false;
    std::optional<Error> error;
    bool answered = false;
};

class DocumentTest : public ::testing::Test {
protected:
    // The alert responder answers with nothing, which leaves the alert pending; the close tests
    // then settle it with `Alert::answerPending`.
    void SetUp() override {
        Alert::setResponder([](const platform::AlertRequest&) { return std::optional<std::string>(); });
        Alert::clearShown();
    }
    void TearDown() override {
        for (auto& document : std::vector(controller.documents())) document->close();
        platform::MainQueue::drain();
        Alert::setResponder({});
        // Several tests install their own panel responder, so it is reset here for the next one.
        platform::FilePanel::setTestResponder({});
    }

    // By default opens without a window, so tests that need no display can run headless.
    Opened open(const std::filesystem::path& path, bool display = false) {
        Opened result;
        controller.openDocument(path, display, [&](auto document, bool alreadyOpen, auto error) {
            result = {document, alreadyOpen, error, true};
        });
        EXPECT_TRUE(test::spinUntil([&] { return result.answered; }));
        return result;
    }

    std::shared_ptr<NativeMarkdownDocument> openText(const std::filesystem::path& path, bool display = false) {
        auto opened = open(path, display);
        EXPECT_FALSE(opened.error) << opened.error->description;
        return std::static_pointer_cast<NativeMarkdownDocument>(opened.document);
    }

    // Runs `saveToURL` with the given operation and returns whether the callback reported no
    // error.
    static bool save(platform::Document& document, const std::filesystem::path& path, SaveOperation operation) {
        bool done = false;
        bool ok = false;
        document.saveToURL(path, operation, [&](std::optional<Error> error) {
            done = true;
            ok = !error;
        });
        EXPECT_TRUE(test::spinUntil([&] { return done; }));
        return ok;
    }

    TemporaryDirectory folder;
    QuillmereDocumentController controller;
};

// Each bad input must fail with its own error code and a non-empty description, create no
// document, and leave the controller with no documents at all.
TEST_F(DocumentTest, BadInputIsRefusedWithItsErrorAndOpensNothing) {
    const auto big = folder.path() / "big.md";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Growing the file with `ftruncate` makes it one byte past the limit without writing its
        // contents.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(platform::DocumentController::kMaxDocumentBytes + 1)), 0);
        ::close(fd);
    }
    const auto fifo = folder.path() / "pipe.md";
    // A FIFO, a folder named like a document and /dev/zero are all expected to fail with the
    // invalid-file-name code.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directories(folder.path() / "folder.md");

    struct Case {
        std::filesystem::path path;
        int code;
    } cases[] = {
        {folder.write("latin1.md", "caf\xE9\n"), Error::kFileReadInapplicableStringEncoding},
        {folder.write("truncated.md", "\xE2\x82"), Error::kFileReadInapplicableStringEncoding},
        {folder.write("nul.md", std::string("a\0b", 3)), Error::kFileReadInapplicableStringEncoding},
        {folder.path() / "folder.md", Error::kFileReadInvalidFileName},
        {fifo, Error::kFileReadInvalidFileName},
        {"/dev/zero", Error::kFileReadInvalidFileName},
        {big, Error::kFileReadTooLarge},
        {folder.path() / "missing.md", Error::kFileReadNoSuchFile},
    };
    // Each case is opened without display and checked on its own, with the path in every failure
    // message.
    for (auto& c : cases) {
        auto opened = open(c.path);
        ASSERT_TRUE(opened.error) << c.path;
        EXPECT_EQ(opened.error->code, c.code) << c.path;
        EXPECT_FALSE(opened.error->description.empty());
        EXPECT_FALSE(opened.document) << c.path;
    }
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(DocumentTest, UnreadableFileGivesNoPermission) {
    // Root reads files regardless of their mode bits, so the check is meaningless there.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    auto path = folder.write("secret.md", "x");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    auto opened = open(path);
    ASSERT_TRUE(opened.error);
    EXPECT_EQ(opened.error->code, Error::kFileReadNoPermission);
}

// An empty file reads as empty text and is not counted as edited.
TEST_F(DocumentTest, EmptyFileOpensUnedited) {
    auto document = openText(folder.write("empty.md", ""));
    EXPECT_EQ(document->content().text, "");
    EXPECT_FALSE(document->isDocumentEdited());
}

// A path through "..", a path through a symlinked folder and the plain path all resolve to one
// document. The later opens report `alreadyOpen`.
TEST_F(DocumentTest, OneDocumentPerFileWhateverTheSpelling) {
    auto path = folder.write("notes/a.md", "# A\n");
    std::filesystem::create_directory_symlink(folder.path() / "notes", folder.path() / "link");
    auto first = open(path);
    auto viaDots = open(folder.path() / "notes" / ".." / "notes" / "a.md");
    auto viaLink = open(folder.path() / "link" / "a.md");
    EXPECT_EQ(first.document, viaDots.document);
    EXPECT_EQ(first.document, viaLink.document);
    EXPECT_TRUE(viaLink.alreadyOpen);
    EXPECT_EQ(controller.documents().size(), 1u);
}

// The edited flag on both document and window follows undo and redo back and forth, and the undo
// and redo actions carry the "Edit" name.
TEST_F(DocumentTest, UndoBackToTheSavedTextIsNotEdited) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto document = openText(folder.write("a.md", "hello"), true);
    auto* window = document->windowControllers().front()->window();
    document->replaceText("hello world", "Edit");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(window->isDocumentEdited());
    EXPECT_EQ(document->undoManager().undoActionName(), "Edit");

    window->undoManager()->undo();
    EXPECT_EQ(document->content().text, "hello");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(window->isDocumentEdited());
    EXPECT_EQ(document->undoManager().redoActionName(), "Edit");

    window->undoManager()->redo();
    EXPECT_EQ(document->content().text, "hello world");
    EXPECT_TRUE(window->isDocumentEdited());
    EXPECT_EQ(document->undoManager().undoActionName(), "Edit");
}

TEST_F(DocumentTest, UndoRestoresEveryStepOfManyEdits) {
    auto document = std::make_shared<NativeMarkdownDocument>();
    // `history` keeps each distinct text in order, starting with the empty text, so undoing walks
    // it backwards.
    std::vector<std::string> history{""};
    // Insertions, deletions and replacements around multi-byte characters.
    const char* steps[] = {"a",
                           "aé",
                           "aéz",
                           "é",
                           "\xF0\x9F\x98\x80é",
                           "\xF0\x9F\x98\x80"
                           "e\xCC\x81x",
                           "x",
                           ""};
    for (const char* step : steps) {
        document->replaceText(step, "Edit");
        // Only texts that differ from the previous one are recorded, so a no-op replacement adds
        // no expected undo step.
        if (document->content().text != history.back()) history.push_back(document->content().text);
    }
    // Each undo must restore the previous recorded text. At the end nothing is left to undo, so
    // each change took exactly one undo step.
    while (history.size() > 1) {
        history.pop_back();
        document->undoManager().undo();
        EXPECT_EQ(document->content().text, history.back());
    }
    EXPECT_FALSE(document->undoManager().canUndo());
}

// A change only in Unicode normalization is applied byte for byte and gets an undo step, but it is
// canonically equal to the saved text, so the document stays unedited.
TEST_F(DocumentTest, ReplacementDifferingOnlyInNormalizationIsAppliedButLeavesTheDocumentUnedited) {
    auto document = openText(folder.write("cafe.md", "caf\xC3\xA9\nline two\n"));
    document->replaceText("cafe\xCC\x81\nline two\n", "Edit");
    EXPECT_EQ(document->content().text, "cafe\xCC\x81\nline two\n") << "every byte change is applied";
    EXPECT_TRUE(document->undoManager().canUndo());
    EXPECT_FALSE(document->isDocumentEdited());
    document->undoManager().undo();
    EXPECT_EQ(document->content().text, "caf\xC3\xA9\nline two\n");

    // `canonicallyEqual` accepts the composed and decomposed accent as equal, but rejects a
    // dropped accent and a different length.
    EXPECT_TRUE(text::canonicallyEqual("x\nAe\xCC\x81\ny", "x\nA\xC3\xA9\ny"));
    EXPECT_FALSE(text::canonicallyEqual("x\nA\xC3\xA9\ny", "x\nAe\ny"));
    EXPECT_FALSE(text::canonicallyEqual("ab", "abc"));
}

// Updating a hash with a change must give the same hash as hashing the changed text afresh. A
// `TextChange` is {byte offset, bytes removed, inserted text}: {3, 1, ""} on "one\ntwo\nthree"
// removes the first line break, giving "onetwo\nthree".
TEST(CanonicalHash, FollowsEveryEditAsIfTakenAfresh) {
    // Edits at the start, the end, across line breaks, of line breaks, around multi-byte text.
    struct Case {
        const char* name;
        std::string text;
        TextChange change;
    };
    const std::vector<Case> cases{
        {"insert at the start", "one\ntwo\nthree", {0, 0, "zero "}},
        {"insert at the end", "one\ntwo", {7, 0, "\nthree"}},
        {"join two lines", "one\ntwo\nthree", {3, 1, ""}},
        {"split a line", "one two", {3, 1, "\n"}},
        {"replace across lines", "a\nbb\nccc\ndddd", {3, 5, "X\nY\nZ"}},
        {"remove everything", "a\nb\n", {0, 4, ""}},
        {"into an empty text", "", {0, 0, "x\n\ny"}},
        {"a decomposed accent", "caf\xC3\xA9\nnext", {3, 2, "e\xCC\x81"}},
        {"an empty line", "a\n\nb", {2, 0, "q"}},
    };
    for (const auto& c : cases) {
        text::CanonicalHash hash(c.text);
        hash.apply(c.text, c.change);
        std::string after = c.text;
        text::apply(after, c.change);
        EXPECT_EQ(hash, text::CanonicalHash(after)) << c.name;
    }
    // Equivalent texts hash alike; texts that differ, also only in the order of their lines, do not.
    EXPECT_EQ(text::CanonicalHash("x\nA\xC3\xA9\ny"), text::CanonicalHash("x\nAe\xCC\x81\ny"));
    EXPECT_NE(text::CanonicalHash("one\ntwo"), text::CanonicalHash("two\none"));
    EXPECT_NE(text::CanonicalHash("a\n"), text::CanonicalHash("a"));
    EXPECT_NE(text::CanonicalHash("ab"), text::CanonicalHash("a\nb"));
}

// Every span edit is published through `signalChanged` and `publishedChange`, and the edited flag
// is decided by comparing whole texts, not spans.
TEST_F(DocumentTest, SpanEditsUndoAndDecideEditedAsWholeTexts) {
    auto document = std::make_shared<NativeMarkdownDocument>();
    (void)document->read("caf\xC3\xA9\nsecond line\nthird\n", "md");
    std::vector<TextChange> published;
    auto connection = document->signalChanged().connect([&] {
        if (const auto* change = document->publishedChange()) published.push_back(*change);
    });
    const std::string saved = document->content().text;

    // An equivalent span (the accent decomposed) is applied and published, and edits nothing.
    document->replaceRange({3, 2, "e\xCC\x81"}, "Edit");
    EXPECT_EQ(document->content().text, "cafe\xCC\x81\nsecond line\nthird\n");
    EXPECT_FALSE(document->isDocumentEdited());
    ASSERT_EQ(published.size(), 1u);
    document->undoManager().undo();
    EXPECT_EQ(document->content().text, saved);
    published.clear();

    // Offset 6 is past "caf", the two accent bytes and the line break, and 6 bytes covers
    // "second". The result is "2nd line".
    document->replaceRange({6, 6, "2nd"}, "Edit");
    EXPECT_EQ(document->content().text, "caf\xC3\xA9\n2nd line\nthird\n");
    EXPECT_TRUE(document->isDocumentEdited());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back(), (TextChange{6, 6, "2nd"}));
    // `savedText` tracks only what was read or saved, not the edits.
    EXPECT_EQ(document->savedText(), saved) << "the saved text stays as read";

    // Typed back by hand as it was: equal hashes, verified, not edited.
    document->replaceRange({6, 3, "second"}, "Edit");
    EXPECT_EQ(document->content().text, saved);
    EXPECT_FALSE(document->isDocumentEdited());

    // The same lines in another order are edited although each line is as saved.
    document->replaceRange({0, saved.size(), "second line\ncaf\xC3\xA9\nthird\n"}, "Edit");
    EXPECT_TRUE(document->isDocumentEdited());

    // Undo walks back through every span, republishing each.
    document->undoManager().undo();
    document->undoManager().undo();
    EXPECT_EQ(document->content().text, "caf\xC3\xA9\n2nd line\nthird\n");
    EXPECT_TRUE(document->isDocumentEdited());
    document->undoManager().undo();
    EXPECT_EQ(document->content().text, saved);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(published.back(), (TextChange{6, 3, "second"}));
    document->undoManager().redo();
    EXPECT_TRUE(document->isDocumentEdited());
}

// A byte-order mark, CRLF endings and a missing final line break must all survive the save. The
// file's mode, set to 0640 (owner read/write, group read), is kept by the save.
TEST_F(DocumentTest, SaveWritesExactlyTheTextAndKeepsTheMode) {
    const std::string text = "\xEF\xBB\xBF# Title\r\nline\r\nno newline at end";
    auto path = folder.write("exact.md", text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    auto document = openText(path);
    document->replaceText(text + " \xE2\x9C\x93", "Edit");
    ASSERT_TRUE(save(*document, path, SaveOperation::save));
    EXPECT_EQ(test::readFile(path), text + " \xE2\x9C\x93");
    EXPECT_FALSE(document->isDocumentEdited());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// The saved text is what the document held when the save started ("two"), so the edit typed during
// the save keeps the document edited. A `saveTo` then writes the current text to a copy without
// changing the document's file or its edited state.
TEST_F(DocumentTest, EditDuringSaveStaysEditedAndSaveToLeavesTheState) {
    auto path = folder.write("a.md", "one");
    auto document = openText(path);
    document->replaceText("two", "Edit");
    bool done = false;
    document->saveToURL(path, SaveOperation::save, [&](auto) { done = true; });
    document->replaceText("three", "Edit");  // typed while the save runs
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(test::readFile(path), "two");
    EXPECT_EQ(document->savedText(), "two");
    EXPECT_TRUE(document->isDocumentEdited());

    auto copy = folder.path() / "copy.md";
    ASSERT_TRUE(save(*document, copy, SaveOperation::saveTo));
    EXPECT_EQ(test::readFile(copy), "three");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(path));
}

// The panel answers with `other`; Save As writes there, moves the document to it and clears the
// edited flag.
TEST_F(DocumentTest, SaveAsMovesTheDocumentToTheNewFile) {
    auto document = openText(folder.write("a.md", "one"));
    document->replaceText("two", "Edit");
    auto other = folder.path() / "b.md";
    platform::FilePanel::setTestResponder([&](bool) { return platform::FilePanel::TestAnswer{{}, other}; });
    bool done = false;
    document->saveDocumentAs([&](auto error) {
        EXPECT_FALSE(error);
        done = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(test::readFile(other), "two");
    EXPECT_EQ(document->fileURL(), platform::DocumentController::canonicalURL(other));
    EXPECT_FALSE(document->isDocumentEdited());
}

// A second close while the review alert is pending adds no alert or pending entry. Cancel keeps
// the document open. Discard closes it without touching the file.
TEST_F(DocumentTest, CloseReviewRunsOnceAndCancelKeepsTheDocument) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto document = openText(folder.write("a.md", "x"), true);
    auto* window = document->windowControllers().front()->window();
    document->replaceText("y", "Edit");

    window->performClose();
    window->performClose();  // a second click while the review is up
    EXPECT_EQ(Alert::shown().size(), 1u);
    EXPECT_EQ(DocumentCloseCoordinator::shared().pending().size(), 1u);
    Alert::answerPending("cancel");
    EXPECT_TRUE(DocumentCloseCoordinator::shared().pending().empty());
    EXPECT_FALSE(document->isClosed());
    EXPECT_TRUE(window->isVisible());

    window->performClose();
    EXPECT_EQ(Alert::shown().size(), 2u);
    Alert::answerPending("discard");
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller.documents().empty());
    EXPECT_EQ(test::readFile(folder.path() / "a.md"), "x");
}

// Answering "save" makes the review write the edit before the document closes.
TEST_F(DocumentTest, ReviewSaveWritesThenCloses) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto path = folder.write("a.md", "x");
    auto document = openText(path, true);
    document->replaceText("saved by the review", "Edit");
    Alert::setResponder([](const platform::AlertRequest&) { return std::optional<std::string>("save"); });
    document->windowControllers().front()->window()->performClose();
    ASSERT_TRUE(test::spinUntil([&] { return document->isClosed(); }));
    EXPECT_EQ(test::readFile(path), "saved by the review");
}

// Sizes and the tabbing identifier are checked first. Ctrl+W must be bound by exactly one command,
// "close", which is installed into a bare action group and closes the key window. Without a window
// manager no window becomes key, and the test reports itself unavailable.
TEST_F(DocumentTest, TheWindowHasItsSizeAndTabbingIdentifierAndCtrlWIsTheCloseCommand) {
    QUILLMERE_REQUIRE_DISPLAY();
    auto document = openText(folder.write("a.md", "x"), true);
    auto* window = document->windowControllers().front()->window();
    EXPECT_EQ(window->width(), 1040);
    EXPECT_EQ(window->height(), 760);
    EXPECT_EQ(window->minWidth(), 640);
    EXPECT_EQ(window->minHeight(), 400);
    EXPECT_EQ(window->tabbingIdentifier(), "QuillmereDocument");

    // Ctrl+W is declared once, as the application's Close, which closes the key window.
    std::vector<std::string_view> closing;
    for (const auto& command : QuillmereApp::commands()) {
        if (command.accelerator == "<Control>w") closing.push_back(command.name);
    }
    EXPECT_EQ(closing, (std::vector<std::string_view>{"close"}));
    auto actions = Gio::SimpleActionGroup::create();
    QuillmereApp::installCommands(*actions, nullptr);
    window->makeKeyAndOrderFront();
    if (!test::spinUntil([&] { return platform::Window::keyWindow() == window; }, std::chrono::seconds(5)))
        QUILLMERE_UNAVAILABLE("no window became key (no window manager)");
    actions->activate_action("close");
    EXPECT_TRUE(test::spinUntil([&] { return document->isClosed(); }, std::chrono::seconds(5)));
}

// The empty untitled key window takes the first chosen file; the other two files open as new
// documents, three in all.
TEST_F(DocumentTest, OpenPanelSendsTheFirstFileToTheEmptyKeyWindow) {
    QUILLMERE_REQUIRE_DISPLAY();
    std::optional<Error> error;
    auto empty = controller.openUntitledDocumentAndDisplay(true, &error);
    ASSERT_TRUE(empty);
    auto* emptyWindow = empty->windowControllers().front()->window();
    ASSERT_EQ(platform::Window::keyWindow(), emptyWindow);

    std::vector<std::filesystem::path> files{folder.write("1.md", "one"), folder.write("2.md", "two"),
                                             folder.write("3.md", "three")};
    platform::FilePanel::setTestResponder([&](bool) { return platform::FilePanel::TestAnswer{files, {}}; });
    controller.openDocumentAction();
    ASSERT_TRUE(test::spinUntil([&] { return controller.documents().size() == 3; }));
    auto first = std::static_pointer_cast<NativeMarkdownDocument>(empty);
    EXPECT_EQ(first->content().text, "one");
    EXPECT_EQ(first->fileURL(), platform::DocumentController::canonicalURL(files[0]));
    EXPECT_FALSE(first->isDocumentEdited());
    EXPECT_EQ(emptyWindow->title(), "1.md");
    EXPECT_TRUE(controller.documentForURL(files[1]));
    EXPECT_TRUE(controller.documentForURL(files[2]));
}

// The writer side of the atomic-save test: saves alternating contents until killed.
TEST(AtomicSaveWriter, Run) {
    // Only the atomic-save test sets this variable in its child, so a normal run skips this test.
    const char* target = std::getenv("QUILLMERE_WRITER_TARGET");
    if (!target) GTEST_SKIP() << "run by AtomicSave";
    auto document = std::make_shared<NativeMarkdownDocument>();
    // Loops until killed, saving 4 MiB of 'a' and 'b' in turn. Every complete write has the same
    // size and a single repeated byte.
    for (int round = 0;; ++round) {
        document->replaceText(std::string(4 * 1024 * 1024, round % 2 ? 'b' : 'a'), "Edit");
        bool done = false;
        document->saveToURL(target, SaveOperation::saveTo, [&](auto) { done = true; });
        test::spinUntil([&] { return done; }, std::chrono::seconds(60));
    }
}

// Each attempt runs the writer in a child copy of this binary and kills it mid-save. The file must
// then be whole: exactly 4 MiB, and all 'a' or all 'b'.
TEST_F(DocumentTest, AKilledSaveLeavesTheOldOrTheNewFileWhole) {
    const auto target = folder.write("atomic.md", std::string(4 * 1024 * 1024, 'a'));
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // The kill delay grows by 37 ms per attempt, from 150 ms on attempt 0 to 557 ms on attempt 11.
    for (int attempt = 0; attempt < 12; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // In the child, `_exit(127)` runs only if `execl` fails, so the child never returns into
        // the parent's test code.
        if (child == 0) {
            ::setenv("QUILLMERE_WRITER_TARGET", target.c_str(), 1);
            // The writer runs whichever share of the tests this process runs.
            ::unsetenv("GTEST_TOTAL_SHARDS");
            ::unsetenv("GTEST_SHARD_INDEX");
            ::execl(self.c_str(), self.c_str(), "--gtest_filter=AtomicSaveWriter.Run", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Killed at a different moment of its save each time: the moment, not an event, is the point.
        ::usleep(static_cast<useconds_t>(150000 + attempt * 37000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Read after `waitpid`, so the killed writer no longer touches the file.
        const auto bytes = test::readFile(target);
        ASSERT_EQ(bytes.size(), 4u * 1024 * 1024);
        // Any mix of the two fills, or a short file, would show a save that was cut off part way.
        EXPECT_TRUE(bytes == std::string(bytes.size(), 'a') || bytes == std::string(bytes.size(), 'b'));
    }
}

}  // namespace
