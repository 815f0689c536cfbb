#include "view/SourceEditor.h"

#include "support/TestSupport.h"
#include "platform/MainQueue.h"
#include "view/TextOffsetIndex.h"
#include "view/Utf16Offsets.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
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
        editor->setTextBinding([this](std::string text) {
            ++writes;
            written = std::move(text);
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
    editor->setTextBinding([this](std::string text) {
        ++writes;
        written = text;
        editor->setText(text);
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
    // As find does: once the editor is on screen and laid out.
    test::spinFor(300ms);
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
        test::spinFor(150ms);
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
