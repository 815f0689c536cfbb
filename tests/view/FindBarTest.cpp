// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FindBar.h"

#include "platform/MainQueue.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "view/FindController.h"
#include "view/SourceEditor.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// An empty query gives no label whatever the counters say. A search still running with no matches
// reads Searching…, and a finished one reads No matches. Once there is a count it stays shown as
// "current of count" even while searching, and a current match of 0 prints as 0.
TEST(FindBarLabelTest, ReadsNothingSearchingNoMatchesOrTheCounter) {
    struct Case {
        std::string query;
        int matchCount;
        int currentMatch;
        bool isSearching;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"", 0, 0, false, std::nullopt},      {"", 5, 2, false, std::nullopt},
        {"", 0, 0, true, std::nullopt},       {"z", 0, 0, true, "Searching…"},
        {"z", 0, 1, true, "Searching…"},      {"z", 0, 0, false, "No matches"},
        {"z", 0, 1, false, "No matches"},     {"harbour", 7, 3, false, "3 of 7"},
        {"harbour", 7, 3, true, "3 of 7"},  // the last count stays until the new one
        {"harbour", 12, 0, false, "0 of 12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindBar::matchLabel(c.query, c.matchCount, c.currentMatch, c.isSearching), c.label)
            << c.query << " " << c.matchCount << (c.isSearching ? " searching" : "");
}

// A find bar over a source editor, the editor being the surface searched.
class FindBarTest : public ::testing::Test {
protected:
    // Skips without a display. The editor is registered with the controller and editing is
    // switched on before the bar is built, so the editor is the surface being searched. SetUp then
    // waits until the bar is mapped with a real width, so tests can measure it.
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        controller = FindController::create();
        editor = std::make_unique<SourceEditor>();
        editor->setFindController(controller);
        controller->setIsEditing(true);
        bar = std::make_unique<FindBar>(controller);
        box.append(*editor);
        box.append(*bar);
        editor->set_vexpand(true);
        window = std::make_unique<Gtk::Window>();
        window->set_title("quillmere-find-bar-test");
        window->set_default_size(600, 300);
        window->set_child(box);
        window->present();
        ASSERT_TRUE(test::spinUntil([&] { return bar->get_mapped() && bar->get_width() > 0; }));
    }
    // Detaches the widgets from the window and the box before destroying them. It then drains the
    // main queue so work queued by the test does not run in the next one.
    void TearDown() override {
        if (window) window->unset_child();
        if (bar) box.remove(*bar);
        if (editor) box.remove(*editor);
        window.reset();
        bar.reset();
        editor.reset();
        platform::MainQueue::drain();
    }

    [[nodiscard]] std::string label() const { return bar->countLabel().get_text(); }
    [[nodiscard]] bool labelHas(const char* styleClass) const { return bar->countLabel().has_css_class(styleClass); }

    std::shared_ptr<FindController> controller;
    std::unique_ptr<SourceEditor> editor;
    std::unique_ptr<FindBar> bar;
    // The box is a plain member that outlives the widget pointers, which is why TearDown removes
    // them from it explicitly.
    Gtk::Box box{Gtk::Orientation::VERTICAL};
    std::unique_ptr<Gtk::Window> window;
};

// The widget's box with its padding and border, as laid out.
graphene_rect_t boundsOf(Gtk::Widget& widget) {
    // Measured in the widget's own coordinates, so the size is its laid-out box.
    graphene_rect_t bounds{};
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), widget.gobj(), &bounds));
    return bounds;
}

TEST_F(FindBarTest, LaysOutTheCapsule) {
    EXPECT_EQ(boundsOf(*bar).size.height, FindBar::kHeight);
    EXPECT_EQ(boundsOf(bar->field()).size.width, FindBar::kFieldWidth);
    EXPECT_EQ(boundsOf(bar->countLabel()).size.width, FindBar::kCountWidth);
    for (Gtk::Button* button : {&bar->previousButton(), &bar->nextButton(), &bar->closeButton()}) {
        EXPECT_EQ(boundsOf(*button).size.width, FindBar::kButtonSize);
        EXPECT_EQ(boundsOf(*button).size.height, FindBar::kButtonSize);
    }
    EXPECT_EQ(bar->field().get_placeholder_text().raw(), "Find in document");
    EXPECT_EQ(bar->closeButton().get_tooltip_text().raw(), "Close (Escape)");
    // In row order: icon, field, count, the two steps, close.
    std::vector<double> lefts;
    // Each part is cast to Gtk::Widget* so the initializer list has a single element type.
    for (Gtk::Widget* part :
         {static_cast<Gtk::Widget*>(&bar->field()), static_cast<Gtk::Widget*>(&bar->countLabel()),
          static_cast<Gtk::Widget*>(&bar->previousButton()), static_cast<Gtk::Widget*>(&bar->nextButton()),
          static_cast<Gtk::Widget*>(&bar->closeButton())}) {
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t inBar;
        // Maps each part's top-left corner into the bar's coordinates.
        ASSERT_TRUE(gtk_widget_compute_point(part->gobj(), GTK_WIDGET(bar->gobj()), &origin, &inBar));
        lefts.push_back(inBar.x);
    }
    EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
    // Entries 2 and 3 are the previous and next buttons, so their left edges differ by one button
    // width plus the 2 px gap.
    EXPECT_EQ(lefts[3] - lefts[2], FindBar::kButtonSize + 2) << "the steps sit 2 px apart";
}

TEST_F(FindBarTest, TypingSearchesAndTheLabelFollowsTheCounters) {
    // Each "harbour …, " segment is 13 characters long, so the matches start at 0, 13, 26 and so
    // on, seven in all.
    editor->setText("harbour one, harbour two, harbour three, harbour four, harbour five, harbour six, harbour seven");
    controller->show();
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(labelHas("absent")) << "an empty field shows no label";

    bar->field().set_text("z");
    EXPECT_EQ(controller->query(), "z");
    EXPECT_EQ(label(), "No matches");
    EXPECT_TRUE(labelHas("no-matches")) << "in red";
    EXPECT_FALSE(labelHas("absent"));

    // With an empty selection at offset 20, the first match at or after it is the one at 26, the
    // third, so the label reads 3 of 7.
    editor->setSelection({20, 0});
    bar->field().set_text("harbour");
    EXPECT_EQ(label(), "3 of 7");
    EXPECT_FALSE(labelHas("no-matches")) << "in the secondary colour";

    // Emitting activate stands in for pressing Return in the field.
    g_signal_emit_by_name(bar->field().gobj(), "activate");
    EXPECT_EQ(label(), "4 of 7") << "Return steps to the next match";
    g_signal_emit_by_name(bar->nextButton().gobj(), "clicked");
    EXPECT_EQ(label(), "5 of 7");
    g_signal_emit_by_name(bar->previousButton().gobj(), "clicked");
    g_signal_emit_by_name(bar->previousButton().gobj(), "clicked");
    EXPECT_EQ(label(), "3 of 7");
    // Stepping from 5 back twice lands on the third match, which the editor selects as offset 26,
    // length 7.
    EXPECT_EQ(editor->selection(), (SourceEditor::Range{26, 7}));

    bar->field().set_text("");
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(labelHas("absent"));
    EXPECT_EQ(controller->matchCount(), 0);

    g_signal_emit_by_name(bar->closeButton().gobj(), "clicked");
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(FindBarTest, TheFieldFollowsTheQueryAndSearchesOnlyWhileOpen) {
    // In "a banana split", "banana" starts at 2 and "split" covers offsets 9 to 13.
    editor->setText("a banana split");
    // Closed: the text shows, nothing is searched.
    controller->setQuery("banana");
    EXPECT_EQ(bar->field().get_text().raw(), "banana");
    EXPECT_EQ(controller->matchCount(), 0);

    controller->show();
    EXPECT_EQ(label(), "1 of 1");
    // Seeded again from the selection while open: the field shows it and searches it.
    editor->setSelection({9, 5});
    // Showing again while already open reseeds the query from the selection.
    controller->show();
    EXPECT_EQ(bar->field().get_text().raw(), "split");
    EXPECT_EQ(label(), "1 of 1");
    EXPECT_EQ(controller->textMatches(), (std::vector<SourceEditor::Range>{{9, 5}}));
}

TEST_F(FindBarTest, TheEditorRecountsWhatIsTyped) {
    editor->setText("banana");
    controller->show();
    // "an" matches at offsets 1 and 3 of "banana".
    bar->field().set_text("an");
    EXPECT_EQ(label(), "1 of 2");
    auto buffer = editor->textView().get_buffer();
    buffer->place_cursor(buffer->end());
    buffer->insert_interactive_at_cursor(" an");
    // Forces the typed change to be counted now rather than later. Appending " an" makes "banana
    // an", with a third match at 7 and the caret at 9. That is past the last match, so the count
    // wraps to the first.
    editor->flushTypedChange();
    EXPECT_EQ(label(), "1 of 3") << "past the last match the first is current";
    EXPECT_EQ(editor->selection(), (SourceEditor::Range{9, 0})) << "the caret stays where it typed";

    // The editor leaves find when it goes.
    box.remove(*editor);
    editor.reset();
    EXPECT_EQ(controller->textView(), nullptr);
    EXPECT_TRUE(controller->textMatches().empty());
}

// A page whose every answer waits until answer() is called.
class SlowPage final : public FindController::ReaderSurface {
public:
    void finishRender(std::function<void()> done) override { held.push_back(std::move(done)); }
    void find(const std::string&, bool, bool, std::function<void(bool)> done) override {
        // A find without a callback queues nothing.
        if (done) held.push_back([done = std::move(done), this] { done(found); });
    }
    void evaluateInteger(const std::string&, std::function<void(std::optional<std::int64_t>)> done) override {
        held.push_back([done = std::move(done), this] { done(count); });
    }
    void clearSelection() override {}

    // Runs the queued callbacks in arrival order, including any a callback queues while running,
    // until none are left.
    void answer() {
        while (!held.empty()) {
            auto next = std::move(held.front());
            held.erase(held.begin());
            next();
        }
    }

    bool found = false;
    std::optional<std::int64_t> count;
    std::vector<std::function<void()>> held;
};

TEST_F(FindBarTest, ASlowReaderSearchReadsSearchingUntilItAnswers) {
    SlowPage page;
    // Switching off editing and registering the page makes the page the searched surface instead
    // of the editor.
    controller->setIsEditing(false);
    controller->setWebView(&page);
    controller->show();

    bar->field().set_text("zeppelin");
    EXPECT_EQ(label(), "Searching…");
    EXPECT_FALSE(labelHas("no-matches")) << "in the secondary colour";
    EXPECT_FALSE(labelHas("absent"));
    page.answer();
    EXPECT_EQ(label(), "No matches") << "the answer alone changes the label";
    EXPECT_TRUE(labelHas("no-matches"));

    page.found = true;
    page.count = 3;
    bar->field().set_text("harbour");
    EXPECT_EQ(label(), "Searching…");
    page.answer();
    EXPECT_EQ(label(), "1 of 3");
    int end = bar->field().get_text_length();
    // Appends one character at the end, so the query changes without passing through an empty
    // field.
    bar->field().insert_text("s", -1, end);  // typed on, with no empty field between
    EXPECT_EQ(controller->query(), "harbours");
    EXPECT_EQ(label(), "1 of 3") << "the last count stays while the next search runs";
    EXPECT_TRUE(controller->isSearching());
    bar->field().set_text("");
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(labelHas("absent"));
    // The late answer to the abandoned search leaves the cleared label empty.
    page.answer();
    EXPECT_EQ(label(), "");
    // The page is a local of this test while the controller lives on to TearDown, so the page is
    // unregistered first.
    controller->setWebView(nullptr);
}

// Real pointer and keys through the X server.
class FindBarInputTest : public FindBarTest {
protected:
    // Skips before building the window when xdotool is not available.
    void SetUp() override {
        QUILLMERE_REQUIRE_XDOTOOL();
        FindBarTest::SetUp();
    }

    // False when another window (of a test running beside this one) took the input meanwhile.
    [[nodiscard]] bool input(const std::string& command) {
        // Finds the test window by the title set in SetUp, focuses it and waits for the focus. It
        // then runs the command against that window as %1, with output discarded.
        const std::string line =
            "xdotool search --name quillmere-find-bar-test windowfocus --sync " + command + " >/dev/null 2>&1";
        // The command counts as run only if xdotool exits with status 0.
        const bool ran = std::system(line.c_str()) == 0;
        test::waitForInput(GTK_WIDGET(window->gobj()));
        return ran && window->is_active();
    }
    // Returns the widget's centre in window coordinates, truncated to whole pixels, as the "x y"
    // pair mousemove takes.
    [[nodiscard]] std::string pointAt(Gtk::Widget& widget) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &bounds));
        return std::to_string(static_cast<int>(bounds.origin.x + bounds.size.width / 2)) + " " +
               std::to_string(static_cast<int>(bounds.origin.y + bounds.size.height / 2));
    }
};

TEST_F(FindBarInputTest, HoverMarksTheButtonsAndEscapeCloses) {
    editor->setText("one harbour");
    controller->show();
    bar->focusField();
    // Waits up to two seconds for the field to take focus, so the typed keys land in it.
    ASSERT_TRUE(test::spinUntil([&] { return bar->isFieldFocused(); }, 2s));

    struct Case {
        Gtk::Button* button;
        std::function<bool()> hovering;
    };
    const Case cases[] = {
        {&bar->closeButton(), [&] { return bar->isHoveringClose(); }},
        {&bar->previousButton(), [&] { return bar->isHoveringPrev(); }},
        {&bar->nextButton(), [&] { return bar->isHoveringNext(); }},
    };
    for (const auto& c : cases) {
        if (!input("mousemove --window %1 --sync " + pointAt(*c.button)))
            QUILLMERE_UNAVAILABLE("the pointer was taken");
        EXPECT_TRUE(c.hovering());
        EXPECT_TRUE(c.button->has_css_class("hovering"));
    }
    // Moving to 5,5 in the window puts the pointer off every button, so each hover flag and
    // hovering class must clear.
    if (!input("mousemove --window %1 --sync 5 5")) QUILLMERE_UNAVAILABLE("the pointer was taken");
    for (const auto& c : cases) {
        EXPECT_FALSE(c.hovering());
        EXPECT_FALSE(c.button->has_css_class("hovering"));
    }

    if (!input("type harbour")) QUILLMERE_UNAVAILABLE("the keyboard was taken");
    EXPECT_EQ(label(), "1 of 1");
    if (!input("key Escape")) QUILLMERE_UNAVAILABLE("the keyboard was taken");
    EXPECT_FALSE(controller->isVisible());
    // Escape does nothing more while the bar is closed.
    controller->setQuery("kept");
    if (!input("key Escape")) QUILLMERE_UNAVAILABLE("the keyboard was taken");
    EXPECT_FALSE(controller->isVisible());
}

}  // namespace
}  // namespace quillmere
