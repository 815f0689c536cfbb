// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FindController.h"

#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using platform::MainQueue;
using Range = FindController::Range;
using Ranges = std::vector<Range>;

// Lowers bytes one by one through std::tolower on unsigned char, so only ASCII letters change and
// every byte of a multibyte UTF-8 character passes through as it is; the fake page therefore
// ignores ASCII case only, unlike matchesIn, which folds whole characters.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A page that holds `page`; its find looks for the text ignoring ASCII case, and its count
// script answers `count`. With `hold` set, every answer waits until deliver().
class FakeReader final : public FindController::ReaderSurface {
public:
    // One record per find call, so tests can check the direction and wrapping the controller asked
    // for, and tell searched texts from clearing markers.
    struct Find {
        std::string text;
        bool backwards = false;
        bool wraps = false;
    };

    // Counts the wait and sends the completion through answer, so with hold set the controller
    // stays parked until the test delivers it.
    void finishRender(std::function<void()> done) override {
        ++renderWaits;
        answer([done = std::move(done)] { done(); });
    }
    // Whether the text is found is decided from page as it stands at the call, not at delivery, so
    // changing page afterwards does not alter an answer already held.
    void find(const std::string& text, bool backwards, bool wraps, std::function<void(bool)> done) override {
        finds.push_back({text, backwards, wraps});
        const bool found = lower(page).find(lower(text)) != std::string::npos;
        // An empty callback is skipped rather than called.
        answer([done = std::move(done), found] {
            if (done) done(found);
        });
    }
    // The count is captured at the call: a count script issued while count is 99 answers 99 even
    // if count changes before delivery.
    void evaluateInteger(const std::string& script, std::function<void(std::optional<std::int64_t>)> done) override {
        scripts.push_back(script);
        answer([done = std::move(done), value = count] { done(value); });
    }
    void clearSelection() override { ++selectionClears; }

    // Runs the oldest answer held.
    void deliverOne() {
        // ASSERT_FALSE returns from this void method on failure, so an empty queue never reaches
        // front().
        ASSERT_FALSE(held.empty());
        // The answer is taken out and popped before it runs, because running it can call back into
        // the fake and push further answers onto the same deque, such as a render wait leading to
        // a find.
        auto next = std::move(held.front());
        held.pop_front();
        next();
    }
    // Runs every answer held, and those they lead to, oldest first.
    void deliver() {
        while (!held.empty()) deliverOne();
    }
    // The finds made with the text a user searched, leaving out the clearing ones.
    [[nodiscard]] std::vector<std::string> searchedTexts() const {
        std::vector<std::string> texts;
        // Finds whose text starts with the clearing marker prefix are the controller removing page
        // highlights, not user searches.
        for (const auto& f : finds)
            if (!f.text.starts_with(FindController::kClearMarkerPrefix)) texts.push_back(f.text);
        return texts;
    }
    [[nodiscard]] int clearingFinds() const {
        // Only marker finds that neither wrap nor go backwards count as clearing ones.
        return static_cast<int>(std::count_if(finds.begin(), finds.end(), [](const Find& f) {
            return f.text.starts_with(FindController::kClearMarkerPrefix) && !f.wraps && !f.backwards;
        }));
    }

    std::string page;
    // An empty count stands for a count script that failed.
    std::optional<std::int64_t> count;
    // Off by default, so every answer runs at once inside the call that asked for it.
    bool hold = false;
    int renderWaits = 0;
    int selectionClears = 0;
    std::vector<Find> finds;
    std::vector<std::string> scripts;

private:
    void answer(std::function<void()> reply) {
        if (hold) held.push_back(std::move(reply));
        else reply();
    }
    // First in, first out: deliverOne always runs the oldest answer.
    std::deque<std::function<void()>> held;
};

class FakeEditor final : public FindController::EditorSurface {
public:
    [[nodiscard]] const std::string& text() const override { return body; }
    [[nodiscard]] Range selection() const override { return selected; }
    void setSelection(Range range) override { selected = range; }
    void scrollToRange(Range range) override { scrolledTo.push_back(range); }
    void setHighlights(const Ranges& ranges) override { highlights = ranges; }
    // Counted apart from setHighlights with an empty list, so tests can tell an explicit clear
    // from a search that found nothing.
    void clearHighlights() override {
        highlights.clear();
        ++highlightClears;
    }
    // Counts requests to give the editor keyboard focus, which closing the bar makes.
    void focusInWindow() override { ++focusRequests; }

    std::string body;
    Range selected;
    Ranges highlights;
    Ranges scrolledTo;
    int highlightClears = 0;
    int focusRequests = 0;
};

class FindControllerTest : public ::testing::Test {
protected:
    // With a manual clock, timers queued on MainQueue run only when a test calls
    // MainQueue::advance, which makes the close-and-reset delay exact; TearDown restores the
    // normal clock for other tests.
    void SetUp() override { MainQueue::useManualClock(true); }
    void TearDown() override { MainQueue::useManualClock(false); }

    // A controller on both fakes, showing the reader.
    std::shared_ptr<FindController> controller = FindController::create();
    // Tests reassign reader and editor in place rather than replacing the members, so the
    // addresses handed to the controller stay the same.
    FakeReader reader;
    FakeEditor editor;

    // Both surfaces are attached; which one is searched follows setIsEditing.
    void attachBoth() {
        controller->setWebView(&reader);
        controller->setTextView(&editor);
    }
    // Opens the bar in the editor without a search.
    void openInEditor(std::string text, Range caret = {}) {
        editor.body = std::move(text);
        editor.selected = caret;
        attachBoth();
        controller->setIsEditing(true);
        controller->show();
    }
    // The current match is counted from 1, and both numbers are 0 when nothing matches.
    [[nodiscard]] std::pair<int, int> counter() const { return {controller->currentMatch(), controller->matchCount()}; }
};

// Five case-insensitive occurrences of harbour, one inside harbour-master; tests pair this page
// with a count of 5.
const std::string kFiveHarbours =
    "Harbour one. The harbour wall. HARBOUR lights. harbour-master. Old harbour, and a port.";

// Backslashes must be doubled before apostrophes are escaped: for a backslash followed by an
// apostrophe, the backslash becomes two and the apostrophe gains one, three in all, while tabs,
// double quotes, typographic quotes and emoji pass through untouched.
TEST(FindScriptTest, EscapesBackslashApostropheAndLineBreaksOnlyInThatOrder) {
    struct Case {
        std::string query;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain words", "plain words"},
        {"it's", "it\\'s"},
        {"a\\b", "a\\\\b"},
        {"\\'", "\\\\\\'"},  // the backslash first, so the apostrophe's own stays single
        {"one\ntwo", "one\\ntwo"},
        {"crlf\r\n", "crlf\\r\\n"},
        {"tab\t \"double\" ’typographic’ 😀", "tab\t \"double\" ’typographic’ 😀"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FindController::escapeForScript(c.query), c.escaped) << c.query;
}

// The query is escaped and placed inside single quotes as the argument of the page's count
// function.
TEST(FindScriptTest, TheCountScriptAsksThePageWithTheQueryEscaped) {
    EXPECT_EQ(FindController::countScript("It's"), "window.quillmereCountMatches('It\\'s')");
}

TEST(FindScriptTest, ClearMarkersAreFreshUpperCaseUuids) {
    // Each marker is a fixed prefix, an upper-case hex UUID in 8-4-4-4-12 groups, and a closing
    // double underscore.
    const std::regex form("__quillmere_find_clear_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}__");
    const std::string first = FindController::clearMarker();
    const std::string second = FindController::clearMarker();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    // Two calls in a row must differ, so no two clearing finds use the same marker.
    EXPECT_NE(first, second);
}

// Ranges are location and length in UTF-16 units, and the scan resumes after each match: in "aaa"
// the query "aa" matches at 0, leaving one a, so there is no second match; in the emoji case each
// emoji takes units 0-1 and 3-4, putting the letters at 2 and 5.
TEST(FindMatchesTest, CaseInsensitiveNonOverlappingInUtf16Units) {
    struct Case {
        std::string text;
        std::string query;
        Ranges matches;
    };
    const Case cases[] = {
        {"A banana", "a", {{0, 1}, {3, 1}, {5, 1}, {7, 1}}},
        {"A banana", "AN", {{3, 2}, {5, 2}}},
        {"aaaa", "aa", {{0, 2}, {2, 2}}},
        {"aaa", "aa", {{0, 2}}},
        // Characters outside the basic plane take two units.
        {"😀a😀A", "a", {{2, 1}, {5, 1}}},
        {"x😀y😀", "😀", {{1, 2}, {4, 2}}},
        // Folding is per character: accents and final sigma meet their other case.
        {"ÉCOLE école", "é", {{0, 1}, {6, 1}}},
        {"ΟΔΟΣ οδός", "Σ", {{3, 1}, {8, 1}}},
        {"one\r\ntwo\r\n", "\r\n", {{3, 2}, {8, 2}}},
        {"nothing here", "absent", {}},
        {"abc", "", {}},
        {"", "a", {}},
    };
    // An empty query or an empty text gives no matches at all.
    for (const auto& c : cases)
        EXPECT_EQ(FindController::matchesIn(c.text, c.query), c.matches) << c.text << " / " << c.query;
}

// Cases for "A banana" with matches at 0, 3, 5, 7: caret 3 sits on a match and selects it as
// number 2, caret 4 moves on to 5, number 3, and caret 8 is past the last match so the search
// wraps to number 1.
TEST_F(FindControllerTest, EditorSearchSelectsTheFirstMatchAtOrAfterTheCaret) {
    struct Case {
        std::size_t caret;
        int current;
    };
    const Ranges all = {{0, 1}, {3, 1}, {5, 1}, {7, 1}};
    for (const Case c : {Case{0, 1}, Case{3, 2}, Case{4, 3}, Case{7, 4}, Case{8, 1}}) {
        // The editor is reset for each case while the same controller is reused, so each search
        // starts from a fresh caret.
        editor = FakeEditor();
        openInEditor("A banana", {c.caret, 0});
        controller->search("a");
        EXPECT_EQ(counter(), std::make_pair(c.current, 4)) << "caret " << c.caret;
        EXPECT_EQ(controller->textMatches(), all);
        EXPECT_EQ(editor.highlights, all);
        // The counter is 1-based; the range list is 0-based.
        const Range current = all[static_cast<std::size_t>(c.current - 1)];
        EXPECT_EQ(editor.selected, current) << "caret " << c.caret;
        ASSERT_FALSE(editor.scrolledTo.empty());
        EXPECT_EQ(editor.scrolledTo.back(), current);
    }
    // While editing, no find reaches the page, even though openInEditor attached it.
    EXPECT_EQ(reader.searchedTexts(), std::vector<std::string>{}) << "the reader is not searched while editing";
}

TEST_F(FindControllerTest, EditorStepsWrapBothWays) {
    // A caret at 3 starts on match 2; three steps forward reach 3, 4, then wrap to 1, and one step
    // back from 1 wraps to 4 at location 7.
    openInEditor("A banana", {3, 0});
    controller->search("a");
    ASSERT_EQ(counter(), std::make_pair(2, 4));
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        controller->findNext();
        seen.push_back(controller->currentMatch());
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 1}));
    controller->findPrevious();
    EXPECT_EQ(controller->currentMatch(), 4);
    EXPECT_EQ(editor.selected, (Range{7, 1}));
    EXPECT_EQ(editor.scrolledTo.back(), (Range{7, 1}));
    controller->findPrevious();
    EXPECT_EQ(editor.selected, (Range{5, 1}));

    // Without matches, or without the editor, stepping does nothing.
    controller->search("zebra");
    // With no match, steps change neither the counter nor the selection left by the last real
    // match.
    EXPECT_EQ(counter(), std::make_pair(0, 0));
    controller->findNext();
    controller->findPrevious();
    EXPECT_EQ(counter(), std::make_pair(0, 0));
    EXPECT_EQ(editor.selected, (Range{5, 1})) << "no match moves the selection";
}

// A reader search waits once for rendering, makes one forward wrapping find and runs one count
// script; the count of 5 then lets steps number the matches, wrapping from 5 back to 1 and from 1
// back to 5.
TEST_F(FindControllerTest, ReaderFindsCountsAndStepsThroughFiveMatches) {
    reader.page = kFiveHarbours;
    reader.count = 5;
    controller->setWebView(&reader);
    // Steps search for the stored query, so the query is set as well as passed to search.
    controller->setQuery("Harbour");
    controller->search("Harbour");
    EXPECT_EQ(counter(), std::make_pair(1, 5));
    EXPECT_EQ(reader.renderWaits, 1) << "the search waits for the whole page";
    ASSERT_EQ(reader.finds.size(), 1u);
    EXPECT_FALSE(reader.finds[0].backwards);
    EXPECT_TRUE(reader.finds[0].wraps);
    EXPECT_EQ(reader.scripts, std::vector<std::string>{FindController::countScript("Harbour")});

    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        controller->findNext();
        seen.push_back(controller->currentMatch());
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 1}));
    controller->findPrevious();
    EXPECT_EQ(controller->currentMatch(), 5);
    controller->findPrevious();
    EXPECT_EQ(controller->currentMatch(), 4);
    EXPECT_EQ(reader.renderWaits, 1) << "stepping does not wait";
    EXPECT_TRUE(reader.finds.back().backwards);
    EXPECT_TRUE(reader.finds.back().wraps);
    // One search, five steps forward and two back make eight finds of the same text.
    EXPECT_EQ(reader.searchedTexts(), std::vector<std::string>(8, "Harbour"));
    EXPECT_EQ(reader.scripts.size(), 1u) << "stepping does not count again";
}

TEST_F(FindControllerTest, ReaderWithoutAMatchSkipsTheCount) {
    reader.page = kFiveHarbours;
    reader.count = 5;
    controller->setWebView(&reader);
    controller->search("harbour");
    ASSERT_EQ(counter(), std::make_pair(1, 5));
    reader.scripts.clear();

    // With nothing found, the counter drops to zero and no count script runs.
    controller->search("lighthouse");
    EXPECT_EQ(counter(), std::make_pair(0, 0));
    EXPECT_TRUE(reader.scripts.empty());
}

TEST_F(FindControllerTest, AFailedCountLeavesTheCountAsItWas) {
    reader.page = kFiveHarbours;
    reader.count = std::nullopt;
    controller->setWebView(&reader);
    controller->setQuery("harbour");
    controller->search("harbour");
    // A found match with a failed count reads as match 1 of 0.
    EXPECT_EQ(counter(), std::make_pair(1, 0));
    // With no count, a found step does not move the number.
    controller->findNext();
    // Without a count there is nothing to step through, so the number stays at 1.
    EXPECT_EQ(counter(), std::make_pair(1, 0));

    reader.count = 5;
    controller->search("harbour");
    reader.count = std::nullopt;
    controller->search("wall");
    // A failed count keeps the count from the previous successful search, here 5.
    EXPECT_EQ(counter(), std::make_pair(1, 5)) << "the last count stays";
}

// With neither surface attached, every call is a no-op and the controller ends closed with a zero
// counter.
TEST_F(FindControllerTest, WithoutSurfacesNothingHappens) {
    controller->search("anything");
    controller->findNext();
    controller->findPrevious();
    controller->setIsEditing(true);
    controller->show();
    controller->search("anything");
    controller->refreshEditorMatches();
    controller->close();
    EXPECT_EQ(counter(), std::make_pair(0, 0));
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(FindControllerTest, AnEmptyQueryClearsEveryHighlightAndTheCount) {
    reader.page = "A banana";
    reader.count = 4;
    openInEditor("A banana");
    controller->search("a");
    ASSERT_EQ(counter(), std::make_pair(1, 4));
    ASSERT_FALSE(editor.highlights.empty());
    const int clears = reader.selectionClears;
    const int clearingFinds = reader.clearingFinds();

    // An empty query clears the editor's matches and highlights, clears the page's selection once
    // and makes exactly one clearing find.
    controller->search("");
    EXPECT_EQ(counter(), std::make_pair(0, 0));
    EXPECT_TRUE(controller->textMatches().empty());
    EXPECT_TRUE(editor.highlights.empty());
    EXPECT_EQ(reader.selectionClears, clears + 1);
    EXPECT_EQ(reader.clearingFinds(), clearingFinds + 1) << "a find of a marker that no page holds, not wrapping";

    // An empty text has no matches.
    editor.body.clear();
    controller->search("a");
    EXPECT_EQ(counter(), std::make_pair(0, 0));
}

// A selection seeds the query only while editing, only when it is not all whitespace and only when
// shorter than 200 units: 199 x's are taken, 200 are not, and surrounding spaces are kept; the
// emoji case shows the range is in UTF-16 units.
TEST_F(FindControllerTest, ShowingInTheEditorSeedsTheQueryFromAShortSelection) {
    const std::string longLine(250, 'x');
    struct Case {
        std::string text;
        Range selection;
        bool editing;
        std::string query;
    };
    const Case cases[] = {
        {"a banana split", {2, 6}, true, "banana"},        {"a banana split", {2, 6}, false, "old"},
        {"a banana split", {1, 8}, true, " banana "},      {"a  \n\t  split", {1, 6}, true, "old"},
        {longLine, {0, 199}, true, std::string(199, 'x')}, {longLine, {0, 200}, true, "old"},
        {"a banana split", {3, 0}, true, "old"},           {"x😀y", {1, 2}, true, "😀"},
    };
    for (const auto& c : cases) {
        // A fresh controller and editor per case, so one case's seed cannot carry into the next.
        auto fresh = FindController::create();
        FakeEditor surface;
        surface.body = c.text;
        surface.selected = c.selection;
        fresh->setTextView(&surface);
        fresh->setQuery("old");
        fresh->setIsEditing(c.editing);
        fresh->show();
        EXPECT_TRUE(fresh->isVisible());
        EXPECT_EQ(fresh->query(), c.query) << c.text << " @" << c.selection.location << "+" << c.selection.length;
        if (c.editing && c.query == "banana") {
            // Only the seeded banana case checks the count: banana occurs once in the text.
            EXPECT_EQ(fresh->matchCount(), 1) << "showing searches the seed";
        }
    }
}

TEST_F(FindControllerTest, ChangesAreAnnouncedOncePerChange) {
    std::vector<FindController::Property> announced;
    controller->signalChanged().connect([&](FindController::Property p) { announced.push_back(p); });
    controller->setQuery("a");
    controller->setQuery("a");
    openInEditor("A banana", {3, 0});
    controller->search("a");
    using P = FindController::Property;
    // The repeated setQuery announces nothing, and attaching surfaces or switching to editing
    // announce nothing here; showing announces visibility, and the search announces the count and
    // then the current match.
    EXPECT_EQ(announced, (std::vector<P>{P::query, P::isVisible, P::matchCount, P::currentMatch}));
}

TEST_F(FindControllerTest, ClosingKeepsTheQueryFor220Milliseconds) {
    reader.page = kFiveHarbours;
    reader.count = 5;
    openInEditor("harbour and harbour");
    controller->setQuery("harbour");
    controller->search("harbour");
    ASSERT_EQ(counter(), std::make_pair(1, 2));

    // Closing hides the bar, removes the editor's highlights, hands focus back to the editor and
    // clears the page's selection.
    controller->close();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(editor.highlights.empty());
    EXPECT_EQ(editor.focusRequests, 1) << "typing goes on in the editor";
    EXPECT_GE(reader.selectionClears, 1);

    // Reopening at 100 ms keeps both the query and the editor's count of 2; the reset timer from
    // the close still fires at 300 ms but finds the bar open.
    MainQueue::advance(100ms);
    controller->show();
    EXPECT_EQ(controller->query(), "harbour") << "reopened within 220 ms";
    EXPECT_EQ(counter(), std::make_pair(1, 2));
    MainQueue::advance(200ms);
    EXPECT_EQ(controller->query(), "harbour") << "the reset finds the bar open and does nothing";

    controller->close();
    // A second close resets the query and the counter after exactly 220 ms, not a millisecond
    // sooner.
    MainQueue::advance(219ms);
    EXPECT_EQ(controller->query(), "harbour");
    MainQueue::advance(1ms);
    EXPECT_EQ(controller->query(), "");
    EXPECT_EQ(counter(), std::make_pair(0, 0));

    // Nothing cancels a reset: closing again soon after reopening resets at the first one's time.
    controller->setQuery("harbour");
    // Timeline: closed at 0, reopened at 100, closed again at 150; the first reset fires at 220
    // while the bar is closed, well before the second close's reset at 370.
    controller->show();
    controller->close();
    MainQueue::advance(100ms);
    controller->show();
    MainQueue::advance(50ms);
    controller->close();
    MainQueue::advance(70ms);
    EXPECT_EQ(controller->query(), "");

    // A reset due after the controller is gone does nothing.
    controller->show();
    controller->close();
    // With the controller destroyed, the pending reset must do nothing when the clock passes it.
    controller.reset();
    MainQueue::advance(300ms);
}

TEST_F(FindControllerTest, SwitchingSurfaceWithTheBarOpenSearchesAgain) {
    reader.page = kFiveHarbours;
    reader.count = 5;
    // Two matches in the editor's text, against five on the page, so the counter shows which
    // surface answered.
    editor.body = "# Harbour\n\nOne harbour.\n";
    attachBoth();
    controller->setQuery("harbour");
    // Showing while reading with a stored query searches the page at once.
    controller->show();
    ASSERT_EQ(counter(), std::make_pair(1, 5));

    const int clears = reader.clearingFinds();
    // Switching with the bar open searches the editor and removes the page's highlight with one
    // clearing find.
    controller->setIsEditing(true);
    EXPECT_EQ(counter(), std::make_pair(1, 2)) << "the editor's own count";
    EXPECT_EQ(reader.clearingFinds(), clears + 1) << "the page's highlight goes";
    EXPECT_EQ(editor.highlights.size(), 2u);

    // Switching back clears the editor's highlights and searches the page again, waiting for
    // rendering a second time.
    controller->setIsEditing(false);
    EXPECT_EQ(counter(), std::make_pair(1, 5));
    EXPECT_TRUE(editor.highlights.empty());
    EXPECT_EQ(reader.renderWaits, 2);

    // With the bar closed the switch is only remembered.
    controller->close();
    const auto finds = reader.finds.size();
    // With the bar closed the switch is only recorded: no find reaches the page and no highlight
    // appears.
    controller->setIsEditing(true);
    EXPECT_EQ(reader.finds.size(), finds);
    EXPECT_TRUE(editor.highlights.empty());
}

TEST_F(FindControllerTest, TypingRecountsFromTheCaretAndLeavesTheSelection) {
    openInEditor("banana");
    controller->setQuery("an");
    controller->search("an");
    ASSERT_EQ(counter(), std::make_pair(1, 2));

    // After an edit "banana band" has matches at 1, 3 and 8; the first at or after caret 7 is the
    // one at 8, number 3 of 3.
    editor.body = "banana band";
    editor.selected = {7, 0};
    controller->refreshEditorMatches();
    EXPECT_EQ(counter(), std::make_pair(3, 3));
    // Unlike search, a refresh only renumbers and highlights and leaves the caret where it was.
    EXPECT_EQ(editor.selected, (Range{7, 0})) << "the next key types at the caret";
    EXPECT_EQ(editor.highlights, (Ranges{{1, 2}, {3, 2}, {8, 2}}));

    // Only with the bar open, while editing, with a query.
    struct Case {
        const char* what;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"closed", [&] { controller->close(); }},
        {"reading", [&] { controller->setIsEditing(false); }},
        {"empty query", [&] { controller->setQuery(""); }},
    };
    for (const auto& c : cases) {
        openInEditor("banana band");
        controller->setQuery("an");
        controller->search("an");
        c.setUp();
        const auto before = counter();
        editor.body = "an an an an";
        controller->refreshEditorMatches();
        EXPECT_EQ(counter(), before) << c.what;
    }
}

// Every answer is held so the test can choose the order in which completions arrive.
TEST_F(FindControllerTest, StaleCompletionsAreDropped) {
    reader.page = kFiveHarbours + " Tide, tide.";
    reader.count = 5;
    reader.hold = true;
    controller->setWebView(&reader);

    // A search overtaken before the page finished rendering never finds.
    controller->search("harbour");
    controller->search("tide");
    reader.deliver();
    EXPECT_EQ(reader.searchedTexts(), std::vector<std::string>{"tide"});
    EXPECT_EQ(counter(), std::make_pair(1, 5));

    // A count overtaken by a newer search is dropped.
    controller->search("harbour");
    // Delivery order: the older search's render answer leads to its find, whose answer then issues
    // a count that captures 99; the newer search's render wait is queued before that count is
    // delivered.
    reader.deliverOne();  // the wait; the find is held
    reader.count = 99;
    reader.deliverOne();  // the find; the count of 99 is held
    controller->search("tide");
    reader.count = 2;
    reader.deliverOne();
    // The count of 99 belongs to the superseded search and is dropped.
    EXPECT_EQ(counter(), std::make_pair(1, 5)) << "the old count is dropped";
    reader.deliver();
    EXPECT_EQ(counter(), std::make_pair(1, 2));

    // A step whose answer arrives after a newer search does not move the new counter.
    controller->setQuery("tide");
    // The step's find is decided at once, found in the current page; the page is then emptied
    // before the new search's find runs.
    controller->findNext();
    reader.page = "nothing";
    controller->search("harbour");
    reader.deliverOne();
    // The stale step answer arrives first and leaves the counter alone; the new search later finds
    // nothing in the emptied page.
    EXPECT_EQ(counter(), std::make_pair(1, 2));
    reader.deliver();
    EXPECT_EQ(counter(), std::make_pair(0, 0));

    // Answers after the controller is gone are dropped.
    reader.page = kFiveHarbours;
    controller->search("harbour");
    // Held answers whose controller is gone must run harmlessly.
    controller.reset();
    reader.deliver();
}

TEST_F(FindControllerTest, AReaderSearchIsSearchingUntilItsFindAndCountAnswer) {
    reader.page = kFiveHarbours;
    reader.count = 5;
    reader.hold = true;
    controller->setWebView(&reader);
    std::vector<bool> announced;
    // The handler reads isSearching inside the signal, so it sees the state the announcement is
    // about.
    controller->signalChanged().connect([&](FindController::Property p) {
        if (p == FindController::Property::isSearching) announced.push_back(controller->isSearching());
    });

    controller->search("harbour");
    EXPECT_TRUE(controller->isSearching());
    reader.deliverOne();  // the page finished rendering
    EXPECT_TRUE(controller->isSearching());
    reader.deliverOne();  // found
    // A found match shows as 1 of 0 until the count answers.
    EXPECT_TRUE(controller->isSearching()) << "the count is still to come";
    EXPECT_EQ(counter(), std::make_pair(1, 0));
    reader.deliverOne();  // counted
    EXPECT_FALSE(controller->isSearching());
    EXPECT_EQ(counter(), std::make_pair(1, 5));
    // Only the two changes are announced, despite three answers arriving.
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));

    // Nothing found: the find's answer ends it, with no count.
    controller->search("lighthouse");
    EXPECT_TRUE(controller->isSearching());
    // While searching, the previous counter stays on show.
    EXPECT_EQ(counter(), std::make_pair(1, 5)) << "the last count stays meanwhile";
    reader.deliver();
    EXPECT_FALSE(controller->isSearching());
    EXPECT_EQ(counter(), std::make_pair(0, 0));

    // A failing count ends it too.
    reader.count = std::nullopt;
    controller->search("wall");
    reader.deliver();
    EXPECT_FALSE(controller->isSearching());
    EXPECT_EQ(counter(), std::make_pair(1, 0));

    // Stepping is no search.
    reader.count = 5;
    controller->setQuery("harbour");
    // Steps make finds but never set isSearching.
    controller->findNext();
    EXPECT_FALSE(controller->isSearching());
    reader.deliver();

    // An editor search never is one, and neither is a reader search without a page.
    openInEditor("a harbour");
    controller->search("harbour");
    EXPECT_FALSE(controller->isSearching());
    // Back in reading mode with no page attached, a search has nothing to wait for.
    controller->setIsEditing(false);
    controller->setWebView(nullptr);
    controller->search("harbour");
    EXPECT_FALSE(controller->isSearching());
}

TEST_F(FindControllerTest, WhatSupersedesAReaderSearchDecidesIsSearching) {
    struct Case {
        const char* what;
        std::function<void()> supersede;
        bool searching;           // right after
        std::pair<int, int> end;  // the counter once every held answer arrived
    };
    // Cases: a newer search takes over and its count of 2 ends it; an empty query or the reset
    // after closing ends it with nothing; switching to the editor ends it with the editor's single
    // match; a plain close lets the held search finish with a count of 2; the page going ends it
    // at 1 of 0.
    const Case cases[] = {
        {"a newer reader search", [&] { controller->search("tide"); }, true, {1, 2}},
        {"an empty query", [&] { controller->search(""); }, false, {0, 0}},
        {"switching to the editor", [&] { controller->setIsEditing(true); }, false, {1, 1}},
        {"closing, before the reset", [&] { controller->close(); }, true, {1, 2}},
        {"the reset after closing",
         [&] {
             controller->close();
             MainQueue::advance(FindController::kResetDelay);
         },
         false,
         {0, 0}},
        {"the page going", [&] { controller->setWebView(nullptr); }, false, {1, 0}},
    };
    for (const auto& c : cases) {
        // Surfaces are reassigned in place and the controller recreated, so no held answer or
        // count carries between cases.
        reader = FakeReader();
        reader.page = kFiveHarbours + " Tide, tide.";
        reader.hold = true;
        editor = FakeEditor();
        editor.body = "Harbour wall.";
        controller = FindController::create();
        attachBoth();
        controller->setQuery("harbour");
        controller->show();
        // The held render answer runs and makes the find, whose answer stays held.
        reader.deliverOne();  // the page finished rendering; the find is held
        ASSERT_TRUE(controller->isSearching()) << c.what;

        // Set after the find is held: any count script issued during delivery captures 2.
        reader.count = 2;  // the count of whatever is counted from now on
        c.supersede();
        EXPECT_EQ(controller->isSearching(), c.searching) << c.what;
        reader.deliver();
        EXPECT_EQ(counter(), c.end) << c.what;
        // Whatever superseded the search, delivering the remaining answers must leave the
        // controller idle.
        EXPECT_FALSE(controller->isSearching()) << c.what << ": late answers leave nothing searching";
    }
}

TEST_F(FindControllerTest, RemovingTheEditorForgetsItsMatches) {
    openInEditor("A banana");
    controller->setQuery("a");
    controller->search("a");
    ASSERT_EQ(controller->textMatches().size(), 4u);
    // The highlights are cleared before the editor is detached, since nothing reaches the editor
    // once it is gone.
    controller->clearTextViewHighlights();
    controller->setTextView(nullptr);
    EXPECT_TRUE(controller->textMatches().empty());
    EXPECT_TRUE(editor.highlights.empty());
    controller->findNext();
    controller->refreshEditorMatches();
    // The one scroll is the search's own; stepping and refreshing after the removal add none.
    EXPECT_EQ(editor.scrolledTo.size(), 1u) << "nothing reaches the editor that went";
}

// The folded copy follows the editor's text span by span: after every edit the matches are those
// of the whole text searched afresh.
TEST_F(FindControllerTest, TheEditorsMatchesFollowEverySpan) {
    // The starting text mixes multibyte UTF-8 characters with their other-case forms.
    openInEditor("\xC3\x89t\xC3\xA9 caf\xC3\xA9 \xF0\x9F\x98\x80 ETE \xCE\xA3\xCF\x82 ete");
    controller->setQuery("\xC3\xA9t\xC3\xA9");
    controller->search("\xC3\xA9t\xC3\xA9");
    // A fixed seed makes every run make the same 500 edits, so a failing step can be replayed.
    std::mt19937 random(7);
    // The empty piece lets some edits only delete, and two pieces are joined per edit so inserts
    // reach up to two characters.
    const char* pieces[] = {"", "e", "\xC3\xA9", "t", "\xF0\x9F\x98\x80", "\xC3\x89T\xC3\x89", " ", "\n", "\xCF\x83"};
    for (int step = 0; step < 500; ++step) {
        // A span on character boundaries of the text as it stands.
        std::vector<std::size_t> boundaries;
        // A byte is a boundary unless it is a UTF-8 continuation byte, top bits 10, and the text's
        // end counts too, so no span splits a character.
        for (std::size_t i = 0; i <= editor.body.size(); ++i) {
            if (i == editor.body.size() || (static_cast<unsigned char>(editor.body[i]) & 0xC0) != 0x80)
                boundaries.push_back(i);
        }
        const std::size_t a = boundaries[random() % boundaries.size()];
        const std::size_t b = boundaries[random() % boundaries.size()];
        // Start, removed length and inserted text come from the two boundaries in either order;
        // equal boundaries make a pure insert.
        const TextChange change{
            std::min(a, b), std::max(a, b) - std::min(a, b),
            std::string(pieces[random() % std::size(pieces)]) + pieces[random() % std::size(pieces)]};
        // The body is changed first and then the controller is told of the same change, as the
        // editor would.
        quillmere::text::apply(editor.body, change);
        controller->editorTextChanged(change);
        controller->refreshEditorMatches();
        // The incremental matches must equal a fresh search of the whole body after every edit;
        // ASSERT stops at the first divergence and reports its step.
        ASSERT_EQ(controller->textMatches(), FindController::matchesIn(editor.body, controller->query()))
            << "step " << step;
    }
}

}  // namespace
}  // namespace quillmere
