// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a document as the user edits it: the real document window with its source editor,
// reader and find, edits made as GTK makes them, and the document's text checked against the
// editor's buffer and the saved file.
#include "app/QuillmereApp.h"
#include "app/QuillmereDocumentController.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/Alert.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "support/TestSupport.h"
#include "view/DocumentView.h"
#include "view/FindBar.h"
#include "view/FindController.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"
#include "view/SourceEditor.h"
#include "view/Utf16Offsets.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/x11/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

using namespace quillmere;
using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

namespace {

std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool isValidUtf8(const std::string& text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

class TextModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        platform::Alert::setResponder([](const platform::AlertRequest&) { return std::optional<std::string>(); });
        NativeMarkdownDocument::setClockForTesting(&fakeClock);
    }

    void TearDown() override {
        NativeMarkdownDocument::setClockForTesting(nullptr);
        for (auto& document : std::vector(controller.documents())) document->close();
        platform::MainQueue::drain();
        spinFor(50ms);
        platform::Alert::setResponder({});
    }

    // Opens `bytes` as a file in a shown window, with its editor showing.
    void open(const std::string& bytes, bool editing = true, const std::string& name = "notes.md") {
        path = folder.write(name, bytes);
        std::shared_ptr<platform::Document> opened;
        controller.openDocument(path, true, [&](auto document, bool, auto error) {
            EXPECT_FALSE(error) << error->description;
            opened = document;
        });
        ASSERT_TRUE(spinUntil([&] { return opened != nullptr; }));
        document = std::static_pointer_cast<NativeMarkdownDocument>(opened);
        window = document->windowControllers().front()->window();
        auto* content = window->page().get_first_child();
        view = content ? dynamic_cast<DocumentView*>(content->get_first_child()) : nullptr;
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(spinUntil([&] { return view->get_mapped(); }));
        if (editing) {
            view->toggleEditing();
            ASSERT_TRUE(spinUntil([&] { return editor().get_mapped() && editor().isFilled(); }));
            // The editor puts its caret at the start once it shows.
            spinFor(100ms);
            platform::MainQueue::drain();
        }
    }

    SourceEditor& editor() { return view->editor(); }
    Glib::RefPtr<Gtk::TextBuffer> buffer() { return editor().textView().get_buffer(); }
    std::string bufferText() { return buffer()->get_text(true).raw(); }
    const std::string& text() { return document->content().text; }

    // The caret (or a selection) at character offsets, as a click or keys put it.
    void select(int from, int to) {
        buffer()->select_range(buffer()->get_iter_at_offset(from), buffer()->get_iter_at_offset(to));
    }
    // Typing as GTK's input method commits it: over the selection, in one user action.
    void type(const std::string& characters) {
        auto b = buffer();
        b->begin_user_action();
        b->erase_selection(true, true);
        b->insert_interactive_at_cursor(characters, true);
        b->end_user_action();
        editor().flushTypedChange();
    }
    void keyDelete(int count) {
        g_signal_emit_by_name(editor().textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS, count);
        editor().flushTypedChange();
    }
    void backspace() {
        g_signal_emit_by_name(editor().textView().gobj(), "backspace");
        editor().flushTypedChange();
    }
    // A paste through the clipboard, as Ctrl+V makes it.
    void paste(const std::string& text) {
        editor().textView().get_clipboard()->set_text(text);
        int pasted = 0;
        auto connection = buffer()->signal_paste_done().connect([&](const auto&) { ++pasted; });
        g_signal_emit_by_name(editor().textView().gobj(), "paste-clipboard");
        EXPECT_TRUE(spinUntil([&] { return pasted > 0; }, 5s));
        connection.disconnect();
        editor().flushTypedChange();
    }
    void undo() { window->undoManager()->undo(); }
    void redo() { window->undoManager()->redo(); }

    bool save() {
        bool done = false;
        bool ok = false;
        document->saveToURL(path, platform::SaveOperation::save, [&](std::optional<platform::Error> error) {
            done = true;
            ok = !error;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return ok;
    }

    // A check box clicked in the reader: the page posts the toggle of the marker at byte `marker`
    // to the opposite state, and the document takes it.
    bool toggleTask(std::size_t marker) {
        auto* reader = view->readingView().reader();
        if (!reader || !spinUntil([&] { return reader->coordinator().renderedCurrent(); }, 20s)) return false;
        const auto& coordinator = reader->coordinator();
        const std::string& source = *coordinator.payload()->source;
        const auto offset = Utf16Offsets::length(std::string_view(source).substr(0, marker));
        const bool checked = source[marker] == ' ';
        const std::string before = text();
        bool done = false;
        reader->webView().callAsyncFunction("window.webkit.messageHandlers.toggleTask.postMessage({version: " +
                                                std::to_string(coordinator.sourceVersion()) +
                                                ", offset: " + std::to_string(offset) +
                                                ", checked: " + (checked ? "true" : "false") + "}); return 0;",
                                            {}, [&](auto, auto) { done = true; });
        return spinUntil([&] { return done && text() != before; }, 10s);
    }

    test::TemporaryDirectory folder;
    QuillmereDocumentController controller;
    std::filesystem::path path;
    std::shared_ptr<NativeMarkdownDocument> document;
    platform::Window* window = nullptr;
    DocumentView* view = nullptr;
};

}  // namespace

// A decomposed accent retyped precomposed, and a precomposed one pasted over decomposed: every
// byte reaches the document, so later edits land where they were typed and the file stays UTF-8.
TEST_F(TextModelTest, CanonicallyEquivalentEditsReachTheDocument) {
    open("cafe\xCC\x81x\nnext line\n");
    // "cafe" + U+0301: the accented letter is characters 3 and 4.
    select(3, 5);
    type("\xC3\xA9");
    EXPECT_EQ(text(), "caf\xC3\xA9x\nnext line\n");
    EXPECT_FALSE(document->isDocumentEdited()) << "an equivalent text is not an edit";
    type("!");
    EXPECT_EQ(text(), "caf\xC3\xA9!x\nnext line\n");
    EXPECT_EQ(bufferText(), text());
    ASSERT_TRUE(save());
    EXPECT_EQ(fileBytes(path), "caf\xC3\xA9!x\nnext line\n");
    EXPECT_TRUE(isValidUtf8(fileBytes(path)));

    // Pasting a decomposed letter over the precomposed one, then typing at the end of the line.
    select(3, 4);
    paste("e\xCC\x81");
    EXPECT_EQ(text(), "cafe\xCC\x81!x\nnext line\n");
    buffer()->place_cursor(buffer()->get_iter_at_line_offset(0, 7));
    type("?");
    EXPECT_EQ(text(), "cafe\xCC\x81!x?\nnext line\n") << "typed before the line break";
    EXPECT_EQ(bufferText(), text());
}

// Undo takes back a run of typing at once, as GTK's text view groups it.
TEST_F(TextModelTest, UndoTakesBackTypingByRuns) {
    open("# Notes\n");
    auto caretAtEnd = [&] { buffer()->place_cursor(buffer()->end()); };
    caretAtEnd();
    for (const char* c : {"\n", "h", "e", "l", "l", "o", " ", "w", "o", "r", "l", "d"}) {
        fakeNow += 100'000;
        type(c);
    }
    EXPECT_EQ(text(), "# Notes\n\nhello world");
    EXPECT_EQ(window->undoManager()->undoActionName(), "Edit");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello") << "a run ends at a space after a word";
    undo();
    EXPECT_EQ(text(), "# Notes\n");
    EXPECT_FALSE(document->isDocumentEdited());
    redo();
    EXPECT_EQ(text(), "# Notes\n\nhello");
    EXPECT_EQ(window->undoManager()->redoActionName(), "Edit");
    redo();
    EXPECT_EQ(text(), "# Notes\n\nhello world");
    EXPECT_EQ(bufferText(), text());

    // Backspaces are one run; switching to typing starts another.
    caretAtEnd();
    for (int i = 0; i < 3; ++i) backspace();
    type("k");
    type("s");
    EXPECT_EQ(text(), "# Notes\n\nhello woks");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello wo");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello world");

    // A caret moved by hand ends a run, and so does a pause.
    caretAtEnd();
    type("1");
    select(2, 2);
    type("2");
    caretAtEnd();
    type("3");
    fakeNow += NativeMarkdownDocument::kRunPauseMicroseconds;
    type("4");
    undo();
    EXPECT_EQ(text(), "# 2Notes\n\nhello world13");
    undo();
    EXPECT_EQ(text(), "# 2Notes\n\nhello world1");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello world1");

    // Each paste is a step of its own, also of one character, and so is a cut.
    caretAtEnd();
    type("a");
    paste("b");
    paste("c");
    type("d");
    EXPECT_EQ(text(), "# Notes\n\nhello world1abcd");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello world1abc");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello world1ab");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello world1a");
    select(9, 14);
    g_signal_emit_by_name(editor().textView().gobj(), "cut-clipboard");
    editor().flushTypedChange();
    EXPECT_EQ(text(), "# Notes\n\n world1a");
    undo();
    EXPECT_EQ(text(), "# Notes\n\nhello world1a");
    EXPECT_EQ(bufferText(), text());
}

// A check box toggled in the reader is one step, and goes to the document as its span.
TEST_F(TextModelTest, ATaskToggleIsAStepOfItsOwn) {
    open("- [ ] one\n- [x] two\n", false);
    ASSERT_TRUE(spinUntil([&] { return view->readingView().reader() != nullptr; }, 20s));
    std::vector<TextChange> published;
    auto connection = document->signalChanged().connect([&] {
        if (const auto* change = document->publishedChange()) published.push_back(*change);
    });
    ASSERT_TRUE(toggleTask(3));
    EXPECT_EQ(text(), "- [x] one\n- [x] two\n");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (TextChange{3, 1, "x"}));
    ASSERT_TRUE(toggleTask(13));
    EXPECT_EQ(text(), "- [x] one\n- [ ] two\n");
    undo();
    EXPECT_EQ(text(), "- [x] one\n- [x] two\n");
    EXPECT_EQ(window->undoManager()->undoActionName(), "Edit");
    undo();
    EXPECT_EQ(text(), "- [ ] one\n- [x] two\n");
    EXPECT_FALSE(document->isDocumentEdited());
}

// Seeded random scripts of edits through the editor, the reader's check boxes, undo, redo and
// find: the editor's buffer and the document's text stay the same valid UTF-8 after every step,
// and a save writes exactly the text. QUILLMERE_SEED repeats a run.
TEST_F(TextModelTest, TheEditorAndTheDocumentNeverDiffer) {
    const char* given = std::getenv("QUILLMERE_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILLMERE_SEED repeats it)");
    std::mt19937 random(seed);
    const char* fragments[] = {"a",  "e", "\xC3\xA9", "e\xCC\x81", "\xF0\x9F\x98\x80", " ",        "\r\n",
                               "\n", "x", "- [ ] ",   "- [x] ",    "A\xCC\x8A",        "\xC3\x85", "\xE6\x97\xA5"};
    auto fragment = [&] { return std::string(fragments[random() % std::size(fragments)]); };
    auto piece = [&] {
        std::string s;
        for (unsigned n = 1 + random() % 4; n > 0; --n) s += fragment();
        return s;
    };

    std::string start = "\xEF\xBB\xBF# Caf\xC3\xA9 notes\r\n\r\n";
    for (int line = 0; line < 12; ++line)
        start += "- [ ] cafe\xCC\x81 \xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9 " + piece() + "\r\n";
    open(start);
    auto& find = view->findController();

    // A caret position (never before the byte-order mark, never inside a character GTK keeps whole).
    auto position = [&] {
        const int count = buffer()->get_char_count();
        auto iter =
            buffer()->get_iter_at_offset(1 + static_cast<int>(random() % static_cast<unsigned>(std::max(count, 1))));
        while (!iter.is_end() && !iter.is_cursor_position()) iter.forward_char();
        return std::max(1, iter.get_offset());
    };
    auto selectSome = [&] {
        const int a = position();
        const int b = random() % 3 == 0 ? a : position();
        select(std::min(a, b), std::max(a, b));
    };

    constexpr int kSteps = 2000;
    for (int step = 0; step < kSteps; ++step) {
        fakeNow += random() % 3 == 0 ? NativeMarkdownDocument::kRunPauseMicroseconds : 50'000;
        const unsigned action = random() % 100;
        std::string what;
        // Nothing types before the byte-order mark (the editor puts the caret at the start as it shows).
        if (Gtk::TextIter from, to; buffer()->get_selection_bounds(from, to), from.get_offset() == 0)
            select(std::min(1, buffer()->get_char_count()), std::max(1, to.get_offset()));
        // What typing `inserted` over the selection must leave in the editor.
        std::optional<std::string> expected;
        auto expect = [&](const std::string& inserted) {
            Gtk::TextIter from;
            Gtk::TextIter to;
            buffer()->get_selection_bounds(from, to);
            std::string now = bufferText();
            const auto byte = [&](int characters) {
                return static_cast<std::size_t>(g_utf8_offset_to_pointer(now.c_str(), characters) - now.c_str());
            };
            const std::size_t start = byte(from.get_offset());
            now.replace(start, byte(to.get_offset()) - start, inserted);
            expected = now;
            return inserted;
        };
        if (action < 30) {
            if (random() % 2) selectSome();
            what = "type";
            type(expect(fragment()));
        } else if (action < 45) {
            selectSome();
            what = "delete";
            Gtk::TextIter from;
            Gtk::TextIter to;
            const bool selected = buffer()->get_selection_bounds(from, to);
            // Backspace at the first character would take the byte-order mark.
            if (random() % 2 && (selected || from.get_offset() > 1)) backspace();
            else keyDelete(1);
        } else if (action < 55) {
            selectSome();
            what = "replace";
            type(expect(piece()));
        } else if (action < 60) {
            selectSome();
            what = "paste";
            // Where GTK pastes depends on the selection as the clipboard answers: only the
            // agreement of editor and document is checked.
            paste(piece());
        } else if (action < 72) {
            what = "undo";
            undo();
        } else if (action < 80) {
            what = "redo";
            redo();
        } else if (action < 82) {
            // A check box clicked in the reader.
            what = "toggle";
            view->toggleEditing();
            const auto marker = text().find("- [", random() % std::max<std::size_t>(text().size(), 1));
            const char state = marker != std::string::npos && marker + 4 < text().size() ? text()[marker + 3] : 0;
            if ((state == ' ' || state == 'x') && text()[marker + 4] == ']') {
                EXPECT_TRUE(toggleTask(marker + 3)) << "step " << step;
            }
            view->toggleEditing();
            // Back in the editor, the caret goes to the start.
            platform::MainQueue::drain();
        } else if (action < 92) {
            what = "find";
            if (!find.isVisible()) {
                find.setQuery(random() % 2 ? "\xC3\xA9" : "a");
                find.show();
            }
            if (random() % 2) find.findNext();
            else find.findPrevious();
        } else if (action < 95) {
            what = "close find";
            if (find.isVisible()) find.close();
        } else {
            what = "save";
            ASSERT_TRUE(save());
            const std::string saved = fileBytes(path);
            ASSERT_EQ(saved, text()) << "step " << step;
            ASSERT_TRUE(saved.starts_with("\xEF\xBB\xBF")) << "step " << step;
            ASSERT_FALSE(document->isDocumentEdited());
        }
        if (expected) {
            ASSERT_EQ(bufferText(), *expected) << "step " << step << " (" << what << "): the editor lost it";
        }
        ASSERT_EQ(bufferText(), text()) << "step " << step << " (" << what << ")";
        ASSERT_TRUE(isValidUtf8(text())) << "step " << step << " (" << what << ")";
    }
    ASSERT_TRUE(save());
    EXPECT_EQ(fileBytes(path), text());
}

namespace {

// The same window driven by real keys through xdotool.
class TextModelKeysTest : public TextModelTest {
protected:
    void SetUp() override {
        TextModelTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        QUILLMERE_REQUIRE_XDOTOOL();
    }

    // False when the keys could not be sent to this window.
    bool keys(const std::string& command) {
        auto* frame = window->frame();
        auto* surface = frame && frame->get_surface() ? frame->get_surface()->gobj() : nullptr;
        if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
        const auto id = std::to_string(gdk_x11_surface_get_xid(surface));
        const std::string line = "xdotool windowfocus --sync " + id + " " + command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        spinFor(150ms);
        return ran && frame->is_active();
    }

    std::string counter() {
        auto& find = view->findController();
        return FindBar::matchLabel(find.query(), find.matchCount(), find.currentMatch(), find.isSearching())
            .value_or("");
    }
};

constexpr const char* kKeyboardTaken = "the keyboard could not be given to the test window";
const std::string kApples = "# Notes\n\napple one. apple two. apple three.\n";

}  // namespace

// Typing with find open types where the caret is: a recount after a change never selects a
// match, also after Up in the field and after Ctrl+E with the bar open.
TEST_F(TextModelKeysTest, TypingWithFindOpenLeavesTheMatchesAlone) {
    open(kApples);
    auto& find = view->findController();
    if (!keys("key ctrl+f")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    if (!keys("type --delay 20 apple")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    ASSERT_TRUE(spinUntil([&] { return counter() == "1 of 3"; }, 5s)) << counter();

    // Back into the editor at the end of the heading, then type.
    editor().textView().grab_focus();
    buffer()->place_cursor(buffer()->get_iter_at_offset(7));
    if (!keys("type --delay 30 XYZ")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    ASSERT_TRUE(spinUntil([&] { return text().starts_with("# NotesXYZ"); }, 5s)) << text();
    EXPECT_EQ(text(), "# NotesXYZ\n\napple one. apple two. apple three.\n");
    EXPECT_EQ(counter(), "1 of 3");

    // Up in the field keeps the keyboard there.
    view->findBar().focusField();
    ASSERT_TRUE(spinUntil([&] { return view->findBar().isFieldFocused(); }, 2s));
    if (!keys("key End Up type --delay 30 Q")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(text(), "# NotesXYZ\n\napple one. apple two. apple three.\n");
    EXPECT_EQ(find.query(), "appleQ");
    if (!keys("key BackSpace")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    ASSERT_TRUE(spinUntil([&] { return counter() == "1 of 3"; }, 5s)) << counter();

    // Return steps, Shift+Return steps back; Up and Down leave the count alone.
    if (!keys("key Return")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(counter(), "2 of 3");
    if (!keys("key shift+Return shift+Return")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(counter(), "3 of 3");
    EXPECT_TRUE(view->findBar().isFieldFocused());

    // To the reader and back with the bar open: the keys still go into the field.
    view->toggleEditing();
    view->toggleEditing();
    spinFor(200ms);
    if (!keys("type --delay 30 s")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(find.query(), "apples");
    EXPECT_EQ(text(), "# NotesXYZ\n\napple one. apple two. apple three.\n");
}

// Every change of the text recounts, Undo's too; the current match is scrolled clear of the bar;
// a five-digit count shows whole.
TEST_F(TextModelTest, TheEditorsFindFollowsEveryChangeAndStaysInSight) {
    std::string text;
    for (int line = 0; line < 400; ++line) text += "Line " + std::to_string(line) + " without the word.\n";
    text += "The zeppelin at the end.\n";
    open(text);
    auto& find = view->findController();
    find.setQuery("zeppelin");
    find.show();
    ASSERT_EQ(find.matchCount(), 1);

    // The match lies clear of the find bar once a step has scrolled to it.
    ASSERT_TRUE(spinUntil([&] { return view->showsFindBar(); }, 2s));
    spinFor(200ms);
    find.findNext();
    Gdk::Rectangle visible;
    Gdk::Rectangle line;
    auto clearOfTheBar = [&] {
        editor().textView().get_visible_rect(visible);
        editor().textView().get_iter_location(buffer()->get_insert()->get_iter(), line);
        return line.get_y() >= visible.get_y() &&
               line.get_y() + line.get_height() <= visible.get_y() + visible.get_height() - FindBar::kHeight - 12;
    };
    EXPECT_TRUE(spinUntil(clearOfTheBar, 5s))
        << "the match is under the find bar: line " << line.get_y() << "+" << line.get_height() << ", visible "
        << visible.get_y() << "+" << visible.get_height();

    // Deleting the match, then taking the deletion back.
    const auto at = static_cast<int>(this->text().find("zeppelin"));
    select(at, at + 8);
    keyDelete(1);
    EXPECT_EQ(find.matchCount(), 0);
    undo();
    EXPECT_EQ(find.matchCount(), 1) << "Undo recounts";
    redo();
    EXPECT_EQ(find.matchCount(), 0) << "Redo recounts";

    // Five-digit counts are not cut.
    std::string many;
    for (int i = 0; i < 15000; ++i) many += "ab\n";
    open(many, true, "many.md");
    auto& bigFind = view->findController();
    bigFind.setQuery("a");
    bigFind.show();
    bigFind.findPrevious();
    ASSERT_TRUE(spinUntil([&] { return view->findBar().countLabel().get_text() == "15000 of 15000"; }, 5s));
    spinFor(200ms);
    EXPECT_FALSE(view->findBar().countLabel().get_layout()->is_ellipsized());
}
