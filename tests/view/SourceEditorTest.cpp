// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/SourceEditor.h"

#include "support/TestSupport.h"
#include "support/Waits.h"
#include "platform/MainQueue.h"
#include "platform/ScopedConnection.h"
#include "view/TextOffsetIndex.h"
#include "view/Utf16Offsets.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using Range = SourceEditor::Range;

// "a😀b😀c": the emoji take two UTF-16 units each.
const std::string kAstral =
    "a\xF0\x9F\x98\x80"
    "b\xF0\x9F\x98\x80"
    "c";

TEST(Utf16OffsetsTest, CountsSurrogatePairsAsTwoUnits) {
    EXPECT_EQ(Utf16Offsets::length(kAstral), 7u);
    EXPECT_EQ(Utf16Offsets::characterCount(kAstral), 5u);
    EXPECT_FALSE(Utf16Offsets::isSingleUnit(kAstral));
    EXPECT_TRUE(Utf16Offsets::isSingleUnit("caf\xC3\xA9 \xE6\x97\xA5"));
    EXPECT_EQ(Utf16Offsets::length("caf\xC3\xA9 \xE6\x97\xA5"), 6u);

    const std::pair<std::size_t, std::size_t> toCharacters[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3},
                                                                {5, 3}, {6, 4}, {7, 5}, {99, 5}};
    for (const auto& [utf16, characters] : toCharacters) {
        EXPECT_EQ(Utf16Offsets::characterOffset(kAstral, utf16), characters) << "UTF-16 offset " << utf16;
    }
    const std::pair<std::size_t, std::size_t> toUtf16[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {9, 7}};
    for (const auto& [characters, utf16] : toUtf16) {
        EXPECT_EQ(Utf16Offsets::utf16Offset(kAstral, characters), utf16) << "character offset " << characters;
    }
}

// Lets the main loop finish the current events (typed changes are reported at their end).
void settle() { test::spinFor(std::chrono::milliseconds(20)); }

// Random text of ASCII, two-, three- and four-byte characters and line breaks. GTK places no
// caret inside "\r\n", so the text-view tests leave that break out.
std::string randomText(std::mt19937& random, std::size_t characters, bool withCrLf = false) {
    static const char* fragments[] = {"a", "b", " ", "\n", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "z", "\r\n"};
    const std::size_t choices = std::size(fragments) - (withCrLf ? 0 : 1);
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += fragments[random() % choices];
    return text;
}

TEST(TextOffsetIndexTest, FollowsEditsAcrossCheckpoints) {
    std::mt19937 random(3);
    std::string text = randomText(random, 30000, true);
    TextOffsetIndex index;
    index.rebuild(text);
    auto characterCount = [&] { return Utf16Offsets::characterCount(text); };
    for (int edit = 0; edit < 400; ++edit) {
        const std::size_t count = characterCount();
        const std::size_t at = random() % (count + 1);
        if (random() % 2) {
            // Inserts are sometimes large, to widen one gap past a rebuild.
            const std::string added = randomText(random, random() % 5 == 0 ? 20000 : 1 + random() % 40, true);
            text.insert(index.byteOffset(text, at), added);
            index.inserted(text, at, Utf16Offsets::characterCount(added), added.size());
        } else {
            const std::size_t removed = std::min<std::size_t>(count - at, random() % 9000);
            const std::size_t from = index.byteOffset(text, at);
            const std::size_t to = index.byteOffset(text, at + removed);
            text.erase(from, to - from);
            index.removed(text, at, removed, to - from);
        }
        for (int probe = 0; probe < 5; ++probe) {
            const std::size_t characters = random() % (characterCount() + 2);
            // Plain scan: the byte of the character's lead byte, or the end.
            std::size_t expected = 0;
            for (std::size_t seen = 0; expected < text.size(); ++expected) {
                if ((static_cast<unsigned char>(text[expected]) & 0xC0) == 0x80) continue;
                if (seen++ == characters) break;
            }
            ASSERT_EQ(index.byteOffset(text, characters), expected) << "edit " << edit << ", character " << characters;
        }
    }
}

std::string bufferText(SourceEditor& editor) { return editor.textView().get_buffer()->get_text(true).raw(); }

class SourceEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        editor = std::make_unique<SourceEditor>();
        editor->setChangeBinding([this](const TextChange&, EditOrigin) {
            ++writes;
            written = editor->text();
        });
        editor->setTypedChangeHandler([this] { ++typedChanges; });
    }

    void TearDown() override {
        if (window) window->unset_child();
        window.reset();
        editor.reset();
        platform::MainQueue::drain();
    }

    // Shows the editor alone in a window and waits for its first layout.
    void show(int width = 1000, int height = 600) {
        window = std::make_unique<Gtk::Window>();
        window->set_title("quillmere-editor-test");
        window->set_default_size(width, height);
        window->set_child(*editor);
        window->present();
        ASSERT_TRUE(test::spinUntil([&] { return editor->get_width() > 0 && editor->get_mapped(); }));
        platform::MainQueue::drain();
    }

    std::unique_ptr<SourceEditor> editor;
    std::unique_ptr<Gtk::Window> window;
    int writes = 0;
    int typedChanges = 0;
    std::string written;
};

std::string manyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "Line " + std::to_string(i) + " of the source, long enough to read.\n";
    return text;
}

TEST_F(SourceEditorTest, AppearsFocusedWithTheCaretAtTheStart) {
    editor->setText(manyLines(300));
    editor->setSelection({40, 5});
    editor->setFocused(false);
    show();
    EXPECT_TRUE(test::spinUntil([&] { return editor->textView().has_focus(); }));
    EXPECT_EQ(editor->selection(), (Range{0, 0}));
    EXPECT_EQ(editor->get_vadjustment()->get_value(), editor->get_vadjustment()->get_lower());

    // Moving into another window takes focus and the start again.
    ASSERT_TRUE(test::spinUntil([&] { return editor->get_vadjustment()->get_upper() > 2000; }));
    editor->get_vadjustment()->set_value(900);
    editor->setSelection({500, 0});
    window->unset_child();
    Gtk::Window other;
    other.set_default_size(900, 600);
    other.set_child(*editor);
    other.present();
    ASSERT_TRUE(test::spinUntil([&] { return editor->get_mapped() && editor->textView().has_focus(); }));
    platform::MainQueue::drain();
    EXPECT_EQ(editor->selection(), (Range{0, 0}));
    EXPECT_EQ(editor->get_vadjustment()->get_value(), editor->get_vadjustment()->get_lower());
    other.unset_child();
    EXPECT_EQ(writes, 0);
}

TEST_F(SourceEditorTest, AHiddenEditorTakesItsTextWhenItFirstShows) {
    // Hidden, as in a window that reads: the text is kept and counted, and nothing is laid out.
    editor->set_visible(false);
    window = std::make_unique<Gtk::Window>();
    window->set_child(*editor);
    window->present();
    ASSERT_TRUE(test::spinUntil([&] { return window->get_mapped(); }));
    editor->setText("first");
    editor->setText("é 𝄞 newest\n");
    EXPECT_EQ(editor->text(), "é 𝄞 newest\n");
    EXPECT_EQ(editor->utf16Length(), 12u);
    EXPECT_EQ(editor->selection(), (Range{0, 0}));
    editor->clearHighlights();

    editor->set_visible(true);
    ASSERT_TRUE(test::spinUntil([&] { return editor->get_mapped(); }));
    EXPECT_EQ(bufferText(*editor), "é 𝄞 newest\n");
    EXPECT_EQ(editor->selection(), (Range{0, 0}));

    // Typing after the late fill edits the right place.
    editor->setSelection({5, 0});
    g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", "!");
    editor->flushTypedChange();
    EXPECT_EQ(written, "é 𝄞 !newest\n");
    EXPECT_EQ(writes, 1);
}

// A change the document publishes (an undo, a task toggled in the reader) moves the caret with
// the text around it: an undone insertion before the caret takes the caret back with it.
TEST_F(SourceEditorTest, PublishedChangesMoveTheCaretWithTheText) {
    show();
    editor->setText("# é hello world \nrest");
    const struct {
        quillmere::TextChange change;
        Range caret;
        const char* why;
    } cases[] = {
        {{16, 1, ""}, {15, 0}, "the undone space just before the caret"},
        {{0, 0, "ab"}, {17, 0}, "an insertion before the caret"},
        {{19, 3, ""}, {17, 0}, "a change after the caret"},
        {{13, 5, "X"}, {13, 0}, "a span the caret ends"},
    };
    editor->setSelection({16, 0});
    for (const auto& c : cases) {
        editor->applyChange(c.change);
        EXPECT_EQ(editor->selection(), c.caret) << c.why;
    }
    EXPECT_EQ(bufferText(*editor), "ab# é hello X\nt");
}

TEST_F(SourceEditorTest, ProgrammaticUpdatesKeepTheSelectionAndAreNotTyped) {
    show();
    editor->setText("hello world");
    editor->setSelection({6, 5});
    editor->setText("hello there, world");
    EXPECT_EQ(editor->selection(), (Range{6, 5}));
    EXPECT_EQ(bufferText(*editor), "hello there, world");

    // Equal text changes nothing, not even a selection made directly in the buffer.
    auto buffer = editor->textView().get_buffer();
    buffer->select_range(buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(4));
    editor->setText("hello there, world");
    EXPECT_EQ(editor->selection(), (Range{2, 2}));

    // A shorter text brings the selection inside it.
    editor->setSelection({10, 8});
    editor->setText("hi");
    EXPECT_EQ(editor->selection(), (Range{2, 0}));

    // Offsets stay in UTF-16 units across characters outside the BMP.
    editor->setText(kAstral);
    editor->setSelection({1, 3});
    editor->setText(kAstral + "!");
    EXPECT_EQ(editor->selection(), (Range{1, 3}));

    platform::MainQueue::drain();
    test::spinFor(50ms);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(typedChanges, 0);
}

TEST_F(SourceEditorTest, UpdatesReplaceOnlyWhatChangedOnCharacterBoundaries) {
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA8"},  // é → è share their lead byte
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x81z"},  // emoji differing in the last byte
        {"abc", ""},
        {"", "abc"},
        {"xaaay", "xaay"},
        {"line1\r\nline2", "line1\nline2"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
        {"same start, different end", "same start, other end"},
    };
    show();
    for (const auto& [before, after] : cases) {
        editor->setText(before);
        ASSERT_EQ(bufferText(*editor), before);
        editor->setText(after);
        EXPECT_EQ(bufferText(*editor), after) << "from \"" << before << "\"";
        EXPECT_EQ(editor->text(), after);
    }
    EXPECT_EQ(writes, 0);
}

TEST_F(SourceEditorTest, EveryTypedChangeWritesTheBindingOnce) {
    show();
    // The document view writes the binding and hands the text back as an update.
    editor->setChangeBinding([this](const TextChange& change, EditOrigin) {
        ++writes;
        written = editor->text();
        editor->applyChange(change);
    });
    editor->setText("abc");
    auto buffer = editor->textView().get_buffer();
    buffer->place_cursor(buffer->end());

    g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", "d");
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(written, "abcd");
    EXPECT_EQ(typedChanges, 1);

    g_signal_emit_by_name(editor->textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS, -1);
    settle();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(written, "abc");

    // Typing over a selection: GTK deletes and inserts in two user actions; one write.
    buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(2));
    buffer->begin_user_action();
    buffer->erase_selection();
    buffer->end_user_action();
    buffer->begin_user_action();
    buffer->insert_at_cursor("X");
    buffer->end_user_action();
    settle();
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(written, "Xc");
    EXPECT_EQ(typedChanges, 3);

    // A typed change that leaves the text as it was refreshes find but writes nothing.
    buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(1));
    buffer->begin_user_action();
    buffer->erase_selection();
    buffer->insert_at_cursor("X");
    buffer->end_user_action();
    settle();
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(typedChanges, 4);

    // An update arriving before typing was reported reports the typing first.
    buffer->place_cursor(buffer->end());
    g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", "!");
    editor->setText("replaced");
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(written, "Xc!");
    EXPECT_EQ(bufferText(*editor), "replaced");
    settle();
    EXPECT_EQ(writes, 4);

    EXPECT_FALSE(buffer->get_enable_undo());
    EXPECT_FALSE(buffer->get_can_undo());
}

TEST_F(SourceEditorTest, TheTextFollowsEveryKindOfEdit) {
    show();
    std::mt19937 random(5);
    editor->setText(randomText(random, 3000));
    auto buffer = editor->textView().get_buffer();
    for (int step = 0; step < 300; ++step) {
        const int count = buffer->get_char_count();
        const int at = static_cast<int>(random() % static_cast<unsigned>(count + 1));
        switch (random() % 6) {
        case 0:
            buffer->place_cursor(buffer->get_iter_at_offset(at));
            g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", randomText(random, 3).c_str());
            break;
        case 1:
            buffer->place_cursor(buffer->get_iter_at_offset(at));
            g_signal_emit_by_name(editor->textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS,
                                  random() % 2 ? -1 : 2);
            break;
        case 2: {
            // Typing over a selection, the way GTK does it.
            const int end = std::min(count, at + static_cast<int>(random() % 30));
            buffer->select_range(buffer->get_iter_at_offset(at), buffer->get_iter_at_offset(end));
            buffer->begin_user_action();
            buffer->erase_selection();
            buffer->end_user_action();
            buffer->begin_user_action();
            buffer->insert_at_cursor(randomText(random, 1));
            buffer->end_user_action();
            break;
        }
        case 3:
            buffer->place_cursor(buffer->get_iter_at_offset(at));
            g_signal_emit_by_name(editor->textView().gobj(), "delete-from-cursor", GTK_DELETE_WORD_ENDS, 1);
            break;
        case 4: {
            // A longer paste.
            auto where = buffer->get_iter_at_offset(at);
            buffer->insert_interactive(where, randomText(random, 200 + random() % 3000));
            break;
        }
        default: editor->setText(randomText(random, 1 + random() % 4000)); break;
        }
        ASSERT_EQ(editor->text(), bufferText(*editor)) << "step " << step;
    }
    settle();
}

TEST_F(SourceEditorTest, InsetsFollowTheWidthAndTheReadingWidth) {
    Gtk::Box box;
    editor->set_halign(Gtk::Align::START);
    editor->set_hexpand(false);
    box.append(*editor);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1300, 500);
    window->set_child(box);
    window->present();
    editor->setText("Some text\nover two lines");
    ASSERT_TRUE(test::spinUntil([&] { return editor->textView().has_focus(); }));
    platform::MainQueue::drain();
    editor->setSelection({3, 4});

    struct Case {
        int width;
        double readingWidth;
        int horizontal;
    };
    const Case cases[] = {{1000, 740, 130}, {700, 740, 52}, {1100, 740, 180}, {800, 740, 52},
                          {1000, 0, 52},    {1200, 0, 52},  {1200, 620, 290}, {1000, 860, 70}};
    for (const auto& c : cases) {
        editor->set_size_request(c.width, 400);
        editor->setReadingWidth(c.readingWidth);
        ASSERT_TRUE(test::spinUntil([&] { return editor->get_width() == c.width; })) << c.width;
        test::spinUntil([&] { return editor->textView().get_left_margin() == c.horizontal; }, 1s);
        auto& view = editor->textView();
        EXPECT_EQ(view.get_left_margin(), c.horizontal) << c.width << " wide, column " << c.readingWidth;
        EXPECT_EQ(view.get_right_margin(), c.horizontal) << c.width << " wide, column " << c.readingWidth;
        EXPECT_EQ(view.get_top_margin(), 42);
        EXPECT_EQ(view.get_bottom_margin(), 42);
    }
    // Only the column moved: text and selection stayed.
    EXPECT_EQ(editor->text(), "Some text\nover two lines");
    EXPECT_EQ(editor->selection(), (Range{3, 4}));
    box.remove(*editor);
}

TEST_F(SourceEditorTest, FontSizeSetsTheLightMonospacedFaceAndLineSpacing) {
    show();
    const std::pair<double, double> sizes[] = {{16, 16}, {20, 20}, {10, 10}, {1000, 96}};
    for (const auto& [size, used] : sizes) {
        editor->setFontSize(size);
        auto& view = editor->textView();
        const int spacing = EditorInsets::lineSpacing(used);
        EXPECT_EQ(view.get_pixels_below_lines(), spacing) << size;
        EXPECT_EQ(view.get_pixels_inside_wrap(), spacing) << size;
        const bool styled = test::spinUntil(
            [&] {
                const auto font = view.get_pango_context()->get_font_description();
                return font.get_size_is_absolute() && font.get_size() == static_cast<int>(used * PANGO_SCALE);
            },
            2s);
        EXPECT_TRUE(styled) << size;
        const auto font = view.get_pango_context()->get_font_description();
        EXPECT_EQ(font.get_family().raw(), "monospace");
        EXPECT_EQ(font.get_weight(), Pango::Weight::LIGHT);
    }
}

TEST_F(SourceEditorTest, SelectionsAndHighlightsUseUtf16Offsets) {
    show();
    editor->setText(kAstral);
    auto buffer = editor->textView().get_buffer();
    auto tag = buffer->get_tag_table()->lookup("quillmere-find-highlight");
    ASSERT_TRUE(tag);
    auto tagged = [&](int character) { return buffer->get_iter_at_offset(character).has_tag(tag); };

    editor->setHighlights({{1, 2}, {4, 2}});
    EXPECT_FALSE(tagged(0));
    EXPECT_TRUE(tagged(1));
    EXPECT_FALSE(tagged(2));
    EXPECT_TRUE(tagged(3));
    EXPECT_FALSE(tagged(4));
    editor->clearHighlights();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(tagged(i));

    editor->setSelection({3, 3});
    Gtk::TextIter start;
    Gtk::TextIter end;
    buffer->get_selection_bounds(start, end);
    EXPECT_EQ(start.get_offset(), 2);
    EXPECT_EQ(end.get_offset(), 4);
    EXPECT_EQ(editor->selection(), (Range{3, 3}));
    EXPECT_EQ(editor->utf16Length(), 7u);

    editor->setSelection({100, 5});
    EXPECT_EQ(editor->selection(), (Range{7, 0}));
    EXPECT_EQ(editor->text(), kAstral);
    EXPECT_EQ(writes, 0);
}

TEST_F(SourceEditorTest, ScrollToRangeBringsItIntoView) {
    const std::string text = manyLines(400);
    editor->setText(text);
    show(900, 500);
    const std::size_t location = text.find("Line 350 ");
    // As find does: once the editor is on screen and laid out. The text view lays its lines out
    // in idle chunks and tells nothing when it is done: until its height holds over two frames.
    double height = -1;
    test::spinUntil(
        [&] {
            const double before = height;
            test::waitForFrames(GTK_WIDGET(window->gobj()), 2);
            height = editor->get_vadjustment()->get_upper();
            return height > 0 && height == before;
        },
        10s);
    editor->scrollToRange({location, 8});
    auto& view = editor->textView();
    auto iter = view.get_buffer()->get_iter_at_offset(static_cast<int>(location));
    auto visible = [&] {
        Gdk::Rectangle shown;
        Gdk::Rectangle line;
        view.get_visible_rect(shown);
        view.get_iter_location(iter, line);
        return line.get_y() >= shown.get_y() && line.get_y() + line.get_height() <= shown.get_y() + shown.get_height();
    };
    EXPECT_TRUE(test::spinUntil(visible, 3s));
    EXPECT_GT(editor->get_vadjustment()->get_value(), 0);
}

TEST_F(SourceEditorTest, FocusRequestTakesFocusButNeverGivesItAway) {
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::Entry entry;
    box.append(entry);
    editor->set_vexpand(true);
    box.append(*editor);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(800, 500);
    window->set_child(box);
    window->present();
    ASSERT_TRUE(test::spinUntil([&] { return editor->textView().has_focus(); }));
    platform::MainQueue::drain();

    auto entryHasFocus = [&] {
        auto* focus = window->get_focus();
        return focus && (focus == &entry || focus->is_ancestor(entry));
    };
    entry.grab_focus();
    editor->setFocused(false);
    platform::MainQueue::drain();
    EXPECT_TRUE(entryHasFocus());

    editor->setFocused(true);
    EXPECT_TRUE(entryHasFocus()) << "focus moves on the next turn";
    platform::MainQueue::drain();
    EXPECT_TRUE(editor->textView().has_focus());
    box.remove(*editor);
}

// About 4 MB of lines, some with characters of two and four bytes (two UTF-16 units).
std::string longText() {
    std::string text;
    for (int i = 0; text.size() < (4u << 20); ++i) {
        text += "Line " + std::to_string(i) + " of a long source";
        text += i % 7 == 3 ? " \xF0\x9F\x98\x80 and caf\xC3\xA9.\n" : ", long enough to read.\n";
    }
    return text;
}

// Long texts compared by their first difference, not printed whole.
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << ", first differing at byte " << at << ": \"" << actual.substr(at, 40)
                                         << "\" against \"" << expected.substr(at, 40) << "\"";
}

// The fill of a long text, watched from the buffer: every slice it appends. Each test runs with
// the text as the editor's own and as a text shared with others, which must never change.
class SourceEditorFillTest : public SourceEditorTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SourceEditorTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        text = longText();
        giveText();
    }

    void TearDown() override {
        if (shared) {
            EXPECT_TRUE(sameText(*shared, text)) << "the shared text changed";
        }
        SourceEditorTest::TearDown();
    }

    // Gives the editor the text, shared when the test runs that way.
    void giveText() {
        if (!GetParam()) return editor->setText(text);
        shared = std::make_shared<const std::string>(text);
        editor->setText(shared);
    }

    // Reaches the buffer (which starts the fill) and follows what comes into it.
    Glib::RefPtr<Gtk::TextBuffer> watchBuffer() {
        auto buffer = editor->textView().get_buffer();
        slices.push_back(static_cast<std::size_t>(buffer->get_char_count()));
        connection = buffer->signal_insert().connect(
            [this, buffer](const Gtk::TextIter& end, const Glib::ustring&, int bytes) {
                if (end.is_end()) slices.push_back(static_cast<std::size_t>(bytes));
            },
            true);
        return buffer;
    }

    // Spins while `busy` holds (at most a minute); the longest turn of the main loop meanwhile.
    static std::chrono::duration<double, std::milli> spinWhile(const std::function<bool()>& busy) {
        std::chrono::duration<double, std::milli> longest{};
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (busy() && std::chrono::steady_clock::now() < until) {
            const auto start = std::chrono::steady_clock::now();
            g_main_context_iteration(nullptr, FALSE);
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start));
        }
        return longest;
    }

    // Spins until the buffer holds the whole text; the longest turn of the main loop meanwhile.
    std::chrono::duration<double, std::milli> fill() {
        const auto longest = spinWhile([this] { return !editor->isFilled(); });
        EXPECT_TRUE(editor->isFilled());
        return longest;
    }

    // Spins until the editor holds its own copy of the text; the longest turn meanwhile.
    std::chrono::duration<double, std::milli> copy() {
        const auto longest = spinWhile([this] { return editor->sharesText(); });
        EXPECT_FALSE(editor->sharesText());
        return longest;
    }

    // A new editor with the same text, its fill not started.
    void restart() {
        connection.disconnect();
        slices.clear();
        if (window) window->unset_child();
        window.reset();
        editor = std::make_unique<SourceEditor>();
        editor->setChangeBinding([this](const TextChange&, EditOrigin) {
            ++writes;
            written = editor->text();
        });
        giveText();
    }

    // The UTF-16 offset of the line that starts with `line`.
    std::size_t lineAt(const std::string& line) const {
        const std::size_t byte = text.find("\n" + line) + 1;
        return Utf16Offsets::length(std::string_view(text).substr(0, byte));
    }

    std::string text;
    SharedText shared;
    std::vector<std::size_t> slices;
    platform::ScopedConnection connection;
};

INSTANTIATE_TEST_SUITE_P(, SourceEditorFillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shared" : "Own"; });

TEST_P(SourceEditorFillTest, ALongTextShowsItsStartAtOnceAndComesInInSlices) {
    auto buffer = watchBuffer();
    // The first slice holds the first screen and ends at a line end.
    const std::string first = bufferText(*editor);
    EXPECT_FALSE(editor->isFilled());
    EXPECT_GT(first.size(), 4000u);
    EXPECT_LT(first.size(), 100'000u);
    EXPECT_TRUE(sameText(first, text.substr(0, first.size())));
    EXPECT_EQ(first.back(), '\n');

    // Showing puts nothing more in at once: the rest waits for the main loop.
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1000, 600);
    window->set_child(*editor);
    window->present();
    EXPECT_TRUE(sameText(bufferText(*editor), first));
    // The first painted frame shows the start, the text coming in behind it.
    ASSERT_TRUE(test::spinUntil([&] { return editor->get_mapped(); }));
    auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    ASSERT_TRUE(clock);
    struct FirstPaint {
        GtkTextBuffer* buffer;
        int characters = -1;
    } paint{buffer->gobj()};
    const gulong painted = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](FirstPaint* paint) {
                                                        if (paint->characters < 0)
                                                            paint->characters =
                                                                gtk_text_buffer_get_char_count(paint->buffer);
                                                    }),
                                                    &paint);
    ASSERT_TRUE(test::spinUntil([&] { return paint.characters >= 0; }));
    g_signal_handler_disconnect(clock, painted);
    std::printf("[ fill     ] %.0f %% in at the first frame\n",
                100.0 * paint.characters / static_cast<double>(Utf16Offsets::characterCount(text)));
    Gdk::Rectangle shown;
    editor->textView().get_visible_rect(shown);
    Gtk::TextIter top;
    editor->textView().get_iter_at_location(top, 0, shown.get_y());
    EXPECT_EQ(top.get_offset(), 0);
    EXPECT_EQ(editor->selection(), (Range{0, 0}));

    // The rest comes in slices, each a whole number of lines taking a few milliseconds.
    const auto longest = fill();
    std::printf("[ fill     ] %zu slices, the longest main-loop turn %.1f ms\n", slices.size(), longest.count());
    if (shared) {
        // Only then is the shared text copied, in slices of its own.
        EXPECT_EQ(&editor->text(), shared.get());
        std::printf("[ copy     ] the longest main-loop turn %.1f ms\n", copy().count());
        EXPECT_NE(&editor->text(), shared.get());
    }
    EXPECT_TRUE(sameText(bufferText(*editor), text));
    EXPECT_TRUE(sameText(editor->text(), text));
    EXPECT_GE(slices.size(), 5u);
    std::size_t through = 0;
    for (std::size_t i = 1; i < slices.size(); ++i) {
        EXPECT_LE(slices[i], (1u << 20) + 64 * 1024) << "slice " << i;
        through += slices[i];
        EXPECT_EQ(text[first.size() + through - 1], '\n') << "slice " << i;
    }
    EXPECT_EQ(first.size() + through, text.size());
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(typedChanges, 0);
}

TEST_P(SourceEditorFillTest, LeavingTheEditorOrScrollingDuringTheFillKeepsItGoing) {
    watchBuffer();
    show();
    // Back to the reader and out again, as Ctrl+E does, while the text is still coming in.
    ASSERT_FALSE(editor->isFilled());
    editor->set_visible(false);
    fill();
    editor->set_visible(true);
    ASSERT_TRUE(test::spinUntil([&] { return editor->get_mapped(); }));
    EXPECT_TRUE(sameText(bufferText(*editor), text));

    // Scrolled down as soon as there is room: the text coming in below keeps the same line on top.
    restart();
    show();
    auto& view = editor->textView();
    ASSERT_TRUE(test::spinUntil([&] { return editor->get_vadjustment()->get_upper() > 3000; }));
    editor->get_vadjustment()->set_value(1500);
    auto topLine = [&] {
        Gdk::Rectangle shown;
        view.get_visible_rect(shown);
        Gtk::TextIter top;
        view.get_iter_at_location(top, 0, shown.get_y());
        return top.get_line();
    };
    const int line = topLine();
    EXPECT_GT(line, 0);
    fill();
    test::waitForFrames(GTK_WIDGET(window->gobj()), 2);
    EXPECT_EQ(topLine(), line);
    EXPECT_TRUE(sameText(bufferText(*editor), text));
    EXPECT_EQ(writes, 0);
}

TEST_P(SourceEditorFillTest, TypingAndUpdatesDuringTheFillEndInTheRightText) {
    auto buffer = watchBuffer();
    show();
    ASSERT_FALSE(editor->isFilled());
    std::string expected = text;

    // Typed at the start: reported as typing, the text after it still coming.
    buffer->place_cursor(buffer->begin());
    g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", "Typed \xC3\xA9 ");
    expected.insert(0, "Typed \xC3\xA9 ");
    settle();
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(sameText(written, expected));
    buffer->place_cursor(buffer->get_iter_at_offset(3));
    g_signal_emit_by_name(editor->textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS, 1);
    expected.erase(3, 1);
    settle();
    EXPECT_TRUE(sameText(written, expected));
    ASSERT_FALSE(editor->isFilled());

    // Updates from the document (as Undo makes them): within the buffer, past it, and across its
    // end, on line starts.
    const std::size_t filled = bufferText(*editor).size();
    const std::size_t tail = expected.rfind('\n', expected.size() - 1000) + 1;
    const std::size_t across = expected.rfind('\n', filled - 20) + 1;
    const TextChange changes[] = {
        {0, 3, "Und"},
        {tail, 10, "in the tail \xF0\x9F\x98\x80"},
        {across, expected.find('\n', across + 200) - across, "across the end"},
    };
    for (const auto& change : changes) {
        ASSERT_FALSE(editor->isFilled());
        editor->applyChange(change);
        text::apply(expected, change);
        EXPECT_TRUE(sameText(editor->text(), expected));
        const std::string shown = bufferText(*editor);
        EXPECT_TRUE(sameText(shown, expected.substr(0, shown.size()))) << "the buffer holds a beginning of the text";
    }
    // Typing again at the start after those, then a whole new text.
    buffer->place_cursor(buffer->begin());
    g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", "!");
    settle();
    expected.insert(0, "!");
    EXPECT_TRUE(sameText(written, expected));

    fill();
    EXPECT_TRUE(sameText(bufferText(*editor), expected));
    EXPECT_TRUE(sameText(editor->text(), expected));

    std::string replaced = longText();
    replaced.replace(10, 5, "a new beginning");
    editor->setText(replaced);
    fill();
    EXPECT_TRUE(sameText(bufferText(*editor), replaced));
    EXPECT_EQ(writes, 3);
}

// The first change of the text, of every kind, at every stage of the editor taking it: hidden,
// filling its buffer, copying a shared text, and all done. The text is right at every step, and
// every shared text stays as it was given.
TEST_P(SourceEditorFillTest, TheFirstChangeAtEveryStageKeepsTheText) {
    // Just after an emoji of two UTF-16 units, in the first screen.
    const std::string marker = "Line 3 of a long source \xF0\x9F\x98\x80";
    const std::size_t at = text.find(marker) + marker.size();
    const auto caret = static_cast<int>(Utf16Offsets::characterCount(std::string_view(text).substr(0, at)));
    const std::size_t tail = text.rfind('\n', text.size() - 100) + 1;
    const TextChange typed{at, 0, "\xC3\xA9\xF0\x9F\x98\x81"};
    const TextChange deleted{at - 4, 4, ""};
    const TextChange replaced{at - 4, 4, "\xC3\xA9!"};
    const TextChange inTheTail{tail, 6, "\xF0\x9F\x98\x80 tail"};

    enum class Stage { Hidden, Filling, Copying, Done };
    // How the change reaches the editor: typed at the caret, or as an update of the document.
    enum class Way { Typed, Change, Text, SharedText };
    struct Case {
        Stage stage;
        Way way;
        TextChange change;
    };
    const Case cases[] = {
        {Stage::Hidden, Way::Change, replaced},      {Stage::Hidden, Way::Text, inTheTail},
        {Stage::Hidden, Way::SharedText, replaced},  {Stage::Filling, Way::Typed, typed},
        {Stage::Filling, Way::Typed, deleted},       {Stage::Filling, Way::Change, inTheTail},
        {Stage::Filling, Way::SharedText, replaced}, {Stage::Copying, Way::Typed, typed},
        {Stage::Copying, Way::Typed, deleted},       {Stage::Copying, Way::Change, replaced},
        {Stage::Copying, Way::Text, inTheTail},      {Stage::Done, Way::Typed, typed},
        {Stage::Done, Way::Change, inTheTail},
    };
    for (const auto& c : cases) {
        const std::string where = "case " + std::to_string(&c - cases);
        restart();
        if (c.stage == Stage::Hidden) {
            // Nothing is copied before the editor shows.
            if (shared) {
                EXPECT_EQ(&editor->text(), shared.get()) << where;
            }
        } else {
            show();
            ASSERT_FALSE(editor->isFilled()) << where;
        }
        if (c.stage == Stage::Copying) {
            fill();
            // A slice or two of the copy, not all of it.
            g_main_context_iteration(nullptr, FALSE);
            g_main_context_iteration(nullptr, FALSE);
            if (shared) {
                ASSERT_TRUE(editor->sharesText()) << where;
            }
        }
        if (c.stage == Stage::Done) {
            fill();
            copy();
        }

        std::string changed = text;
        text::apply(changed, c.change);
        SharedText other;
        switch (c.way) {
        case Way::Typed: {
            auto buffer = editor->textView().get_buffer();
            buffer->place_cursor(buffer->get_iter_at_offset(caret));
            if (c.change.removed > 0)
                g_signal_emit_by_name(editor->textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS, -1);
            else g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", c.change.inserted.c_str());
            break;
        }
        case Way::Change: editor->applyChange(c.change); break;
        case Way::Text: editor->setText(changed); break;
        case Way::SharedText:
            other = std::make_shared<const std::string>(changed);
            editor->setText(other);
            break;
        }
        EXPECT_TRUE(sameText(editor->text(), changed)) << where;
        if (shared) {
            EXPECT_TRUE(sameText(*shared, text)) << where;
        }

        // Undone as the document undoes it, then changed again in the tail.
        editor->applyChange(
            {c.change.offset, c.change.inserted.size(), text.substr(c.change.offset, c.change.removed)});
        EXPECT_TRUE(sameText(editor->text(), text)) << where;
        const TextChange again{tail + 1, 2, "\xC3\xA9"};
        editor->applyChange(again);
        std::string expected = text;
        text::apply(expected, again);

        if (c.stage == Stage::Hidden) show();
        fill();
        copy();
        settle();
        EXPECT_TRUE(sameText(editor->text(), expected)) << where;
        EXPECT_TRUE(sameText(bufferText(*editor), expected)) << where;
        EXPECT_EQ(writes, c.way == Way::Typed ? 1 : 0) << where;
        if (c.way == Way::Typed) {
            EXPECT_TRUE(sameText(written, changed)) << where;
        }
        if (shared) {
            EXPECT_TRUE(sameText(*shared, text)) << where;
        }
        if (other) {
            EXPECT_TRUE(sameText(*other, changed)) << where;
        }
        writes = 0;
    }
}

TEST_P(SourceEditorFillTest, FindMarksAndSelectionsReachTheTail) {
    auto buffer = watchBuffer();
    show();
    ASSERT_FALSE(editor->isFilled());
    auto tag = buffer->get_tag_table()->lookup("quillmere-find-highlight");
    const std::size_t units = Utf16Offsets::length(text);
    auto characterAt = [&](std::size_t utf16) { return Utf16Offsets::characterOffset(editor->text(), utf16); };

    // Marks at the start, in the middle and near the end, while little of the text is in.
    const std::vector<Range> marks{{5, 4}, {lineAt("Line 40003 "), 14}, {lineAt("Line 80005 "), 8}};
    ASSERT_LT(marks[2].end(), units);
    editor->setHighlights(marks);
    // Typing at the start moves them all along with the text.
    buffer->place_cursor(buffer->begin());
    g_signal_emit_by_name(editor->textView().gobj(), "insert-at-cursor", "ab");
    settle();
    fill();
    auto tagged = [&](std::size_t character) {
        return buffer->get_iter_at_offset(static_cast<int>(character)).has_tag(tag);
    };
    for (const auto& mark : marks) {
        const std::size_t from = characterAt(mark.location + 2);
        const std::size_t to = characterAt(mark.end() + 2);
        EXPECT_FALSE(tagged(from - 1)) << mark.location;
        for (std::size_t at = from; at < to; ++at) EXPECT_TRUE(tagged(at)) << mark.location << " at " << at;
        EXPECT_FALSE(tagged(to)) << mark.location;
    }
    Gtk::TextIter toggle = buffer->begin();
    int toggles = 0;
    while (toggle.forward_to_tag_toggle(tag)) ++toggles;
    EXPECT_EQ(toggles, 6) << "no other text is marked";
}

TEST_P(SourceEditorFillTest, SelectionsAndTheEndReachPastWhatIsIn) {
    auto buffer = watchBuffer();
    show();
    ASSERT_FALSE(editor->isFilled());
    const std::size_t units = Utf16Offsets::length(text);

    // Find selecting a match far down: the text comes in up to it.
    const std::size_t farLine = text.rfind('\n', text.size() - 5000) + 1;
    const Range far{Utf16Offsets::length(std::string_view(text).substr(0, farLine)), 7};
    editor->setSelection(far);
    EXPECT_EQ(editor->selection(), far);
    EXPECT_FALSE(editor->isFilled());
    Gtk::TextIter start;
    Gtk::TextIter end;
    buffer->get_selection_bounds(start, end);
    const std::size_t byte = *Utf16Offsets::byteIndex(text, static_cast<std::int64_t>(far.location));
    const std::size_t endByte = *Utf16Offsets::byteIndex(text, static_cast<std::int64_t>(far.end()));
    EXPECT_EQ(buffer->get_text(start, end, true).raw(), text.substr(byte, endByte - byte));
    editor->scrollToRange(far);

    // Ctrl+End, Select All from the keys and from the menu: the real end, all of the text.
    struct Case {
        const char* name;
        std::function<void()> act;
        Range selected;
    };
    const Case cases[] = {
        {"Ctrl+End",
         [&] { g_signal_emit_by_name(editor->textView().gobj(), "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, FALSE); },
         {units, 0}},
        {"Ctrl+A", [&] { g_signal_emit_by_name(editor->textView().gobj(), "select-all", TRUE); }, {0, units}},
        {"Select All",
         [&] { gtk_widget_activate_action(GTK_WIDGET(editor->textView().gobj()), "selection.select-all", nullptr); },
         {0, units}},
    };
    for (const auto& c : cases) {
        // A new editor for each, with its fill under way.
        restart();
        auto fresh = editor->textView().get_buffer();
        show();
        ASSERT_FALSE(editor->isFilled()) << c.name;
        fresh->place_cursor(fresh->get_iter_at_offset(10));
        c.act();
        EXPECT_TRUE(editor->isFilled()) << c.name;
        EXPECT_EQ(editor->selection(), c.selected) << c.name;
        EXPECT_TRUE(sameText(bufferText(*editor), text)) << c.name;
    }

    // Keys selecting down to the end of what is in select that far: it is not Select All.
    restart();
    auto fresh = editor->textView().get_buffer();
    show();
    ASSERT_FALSE(editor->isFilled());
    fresh->place_cursor(fresh->begin());
    g_signal_emit_by_name(editor->textView().gobj(), "move-cursor", GTK_MOVEMENT_PARAGRAPHS, 1'000'000, TRUE);
    EXPECT_FALSE(editor->isFilled());
    const std::string shown = bufferText(*editor);
    EXPECT_EQ(editor->selection(), (Range{0, Utf16Offsets::length(shown)}));
}

// A large document of real Markdown: wrapped paragraphs whose heights the text view only knows
// once it has laid them out, which it does in the background after a jump.
std::string largeMarkdown(std::size_t size) {
    std::string unit;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc/nodejs/api", error)) {
        if (entry.path().extension() == ".md" && unit.size() < 4'000'000) unit += test::readFile(entry.path());
    }
    if (unit.empty()) {
        for (int i = 0; i < 2000; ++i) {
            unit += "## Section " + std::to_string(i) + "\n\n";
            unit += std::string(static_cast<std::size_t>(200 + i % 7 * 180), 'w') + " wraps over lines.\n\n";
        }
    }
    std::string text;
    while (text.size() < size) text += unit;
    text.resize(size);
    return text;
}

// Ctrl+End and Ctrl+Home, as GTK's key bindings send them: the caret's line shows, also once the
// view has measured the lines before it.
TEST_F(SourceEditorTest, CtrlEndAndCtrlHomeShowTheCaretsLineInALargeDocument) {
    editor->setText(largeMarkdown(5'000'000));
    show(1000, 600);
    auto& view = editor->textView();
    const auto caretShows = [&] {
        Gdk::Rectangle visible;
        view.get_visible_rect(visible);
        Gdk::Rectangle caret;
        view.get_iter_location(view.get_buffer()->get_insert()->get_iter(), caret);
        return caret.get_y() >= visible.get_y() &&
               caret.get_y() + caret.get_height() <= visible.get_y() + visible.get_height();
    };
    for (const int direction : {1, -1, 1}) {
        SCOPED_TRACE(direction > 0 ? "Ctrl+End" : "Ctrl+Home");
        g_signal_emit_by_name(view.gobj(), "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, direction, FALSE);
        EXPECT_EQ(editor->selection().location, direction > 0 ? Utf16Offsets::length(editor->text()) : 0u);
        // Until the layout settles: the scroll range has kept still for a second.
        auto adjustment = editor->get_vadjustment();
        double upper = -1;
        auto still = std::chrono::steady_clock::now();
        const auto deadline = still + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (adjustment->get_upper() != upper) {
                upper = adjustment->get_upper();
                still = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - still > 1s) {
                break;
            }
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        EXPECT_TRUE(caretShows()) << "view at " << adjustment->get_value() << " of " << adjustment->get_upper();
        if (direction < 0) {
            EXPECT_EQ(adjustment->get_value(), adjustment->get_lower()) << "the top with its inset";
        }
    }
}

// Real key presses through the X server, as a user types them.
class SourceEditorKeysTest : public SourceEditorTest {
protected:
    void SetUp() override {
        SourceEditorTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        QUILLMERE_REQUIRE_XDOTOOL();
    }

    // Focuses the test window at the X level and runs the xdotool input command, e.g. "key ctrl+z".
    // False when another window (of a test running beside this one) took the keyboard meanwhile.
    [[nodiscard]] bool input(const std::string& command) {
        const std::string line =
            "xdotool search --name quillmere-editor-test windowfocus --sync " + command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        test::waitForInput(GTK_WIDGET(window->gobj()));
        return ran && window->is_active();
    }
};

constexpr const char* kKeyboardTaken = "another window took the keyboard";

TEST_F(SourceEditorKeysTest, TypingWritesOncePerKeyAndUndoAndFindKeysReachTheWindow) {
    editor->setText("abc");
    show(800, 500);
    // What the window sees after the editor had its turn.
    std::vector<std::string> reachedWindow;
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [&](guint keyval, guint, Gdk::ModifierType state) {
            const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
            if (control && gdk_keyval_to_unicode(keyval) != 0) {
                const auto held = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK);
                reachedWindow.push_back(Gtk::Accelerator::name(gdk_keyval_to_lower(keyval), held).raw());
            }
            return false;
        },
        false);
    window->add_controller(keys);
    ASSERT_TRUE(test::spinUntil([&] { return editor->textView().has_focus(); }));
    auto buffer = editor->textView().get_buffer();
    buffer->place_cursor(buffer->end());

    if (!input("type --delay 30 de")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(written, "abcde");

    editor->setSelection({0, 2});
    if (!input("type X")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(writes, 3) << "typing over a selection is one change";
    EXPECT_EQ(written, "Xcde");

    if (!input("key --delay 30 ctrl+z ctrl+shift+z")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(reachedWindow, (std::vector<std::string>{"<Control>z", "<Shift><Control>z"}));
    EXPECT_EQ(written, "Xcde");

    // Find is the document view's command: the editor lets Ctrl+F through to the window.
    reachedWindow.clear();
    if (!input("key ctrl+f ctrl+shift+f")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_EQ(reachedWindow, (std::vector<std::string>{"<Control>f", "<Shift><Control>f"}));
    EXPECT_EQ(writes, 3);
}

}  // namespace
}  // namespace quillmere
