// SPDX-License-Identifier: GPL-3.0-or-later
// Settings chosen in the settings window restyle every open document at once: the reader page
// takes the new style without a reload and keeps its scroll position; the editor follows too.
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "preferences/ColumnWidthCard.h"
#include "preferences/PreferencesView.h"
#include "preferences/PreferencesWindow.h"
#include "preferences/TavrishSegmentedControl.h"
#include "preferences/TavrishSliderRow.h"
#include "preferences/TavrishVisualCard.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "tabs/DocumentTabs.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"
#include "view/SourceEditor.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <set>

using namespace quillmere;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// A document window holding a view of a text, as the document's content builds it.
class ViewWindow final {
public:
    // The document lives in a shared pointer that both binding functions capture: one hands out
    // the current document, the other applies each text change to it.
    explicit ViewWindow(std::string text)
        : document_(std::make_shared<MarkdownDocument>(MarkdownDocument{std::move(text)})) {
        auto document = document_;
        MarkdownDocumentBinding binding{
            [document]() -> const MarkdownDocument& { return *document; },
            [document](const TextChange& change, EditOrigin) { quillmere::text::apply(document->text, change); }};
        // The view is managed and made the window's content; the constructor waits for a frame so
        // the view has been drawn before the tests use it.
        view = Gtk::make_managed<DocumentView>(window, std::move(binding), std::nullopt);
        window.setContent(*view);
        window.makeKeyAndOrderFront();
        if (auto* frame = window.frame()) quillmere::test::waitForFrames(GTK_WIDGET(frame->gobj()));
    }
    // Spins 50 ms so pending work runs before the window closes.
    ~ViewWindow() {
        spinFor(50ms);
        window.close();
    }
    // Not copyable, since view points into this object's own window.
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    platform::Window window;
    DocumentView* view = nullptr;

private:
    std::shared_ptr<MarkdownDocument> document_;
};

// Runs the script as an async function in the reader's web view and waits up to 10 s; it yields a
// value only when the reply is a JSON number, and nothing on error, timeout or any other result.
std::optional<std::int64_t> evaluate(MarkdownReader& reader, const std::string& script) {
    std::optional<std::int64_t> result;
    bool done = false;
    reader.webView().callAsyncFunction(script, {}, [&](std::optional<std::string> json, std::optional<std::string>) {
        if (json) {
            const auto value = nlohmann::json::parse(*json, nullptr, false);
            if (value.is_number()) result = value.get<std::int64_t>();
        }
        done = true;
    });
    spinUntil([&] { return done; }, 10s);
    return result;
}

// 400 entries of two paragraphs each make the page tall enough to scroll 3000 px and keep well
// over 100 h2 headings.
std::string longDocument() {
    std::string text = "# Harbour log\n\n";
    for (int i = 0; i < 400; ++i)
        text += "## Entry " + std::to_string(i) + "\n\nThe tide came in at " + std::to_string(i % 12) +
                " and the boats were counted twice, as the harbour master asks.\n\n";
    return text;
}

// The reader's shown state in one number: body font size, column measure, heading face, scroll.
struct PageState {
    // Each field is -1 when its script gave no number; topEntry uses -2, because -1 already means
    // no heading was found.
    std::int64_t fontSize = 0;
    std::int64_t measure = 0;
    std::int64_t serifHeadings = 0;
    std::int64_t monoBody = 0;
    std::int64_t scrollY = 0;
    // Set by the test inside the page; a reload would clear it, so reading 1 afterwards shows the
    // same page survived.
    std::int64_t marker = 0;
    // The entry whose heading is the first one at or below the top of the view.
    std::int64_t topEntry = 0;
};

PageState pageState(MarkdownReader& reader) {
    const std::string reader_ = "document.getElementById('reader')";
    PageState state;
    // parseInt keeps only the leading number of the computed size, so "17px" gives 17.
    state.fontSize = evaluate(reader, "return parseInt(getComputedStyle(" + reader_ + ").fontSize);").value_or(-1);
    state.measure = evaluate(reader, "return Math.round(" + reader_ + ".getBoundingClientRect().width);").value_or(-1);
    // 1 when the whole family list mentions serif and its first family has no "sans" in it.
    state.serifHeadings = evaluate(reader,
                                   "const h = document.querySelector('#reader h2'); return h && "
                                   "/serif/i.test(getComputedStyle(h).fontFamily) && "
                                   "!/sans/i.test(getComputedStyle(h).fontFamily.split(',')[0]) ? 1 : 0;")
                              .value_or(-1);
    state.monoBody = evaluate(reader,
                              "const p = document.querySelector('#reader p'); return p && "
                              "/mono/i.test(getComputedStyle(p).fontFamily.split(',')[0]) ? 1 : 0;")
                         .value_or(-1);
    state.scrollY = evaluate(reader, "return Math.round(document.scrollingElement.scrollTop);").value_or(-1);
    state.marker = evaluate(reader, "return window.__quillmereStayed || 0;").value_or(-1);
    // The index of the first h2 whose bottom is below the view's top edge, so a heading partly in
    // view still counts.
    state.topEntry = evaluate(reader,
                              "const hs = document.querySelectorAll('#reader h2'); for (let i = 0; i < hs.length; ++i) "
                              "{ if (hs[i].getBoundingClientRect().bottom > 0) return i; } return -1;")
                         .value_or(-2);
    return state;
}

// SetUp clears all seven keys; TearDown clears five, and the window-mode test removes
// windowOpeningMode itself.
class RestyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        for (const char* key : {"appTheme", "backgroundStyle", "windowOpeningMode", "headingFont", "readingFont",
                                "fontSize", "readingWidth"})
            platform::UserDefaults::standard().remove(key);
        AppTheme::apply("system");
    }
    void TearDown() override {
        PreferencesWindow::destroy();
        for (const char* key : {"appTheme", "headingFont", "readingFont", "fontSize", "readingWidth"})
            platform::UserDefaults::standard().remove(key);
        AppTheme::apply("system");
    }
};

}  // namespace

// Two documents are in reading mode and one is in editing mode; each reader is waited on until it
// has submitted a payload and rendered more than 100 headings.
TEST_F(RestyleTest, ThreeDocumentsFollowEveryChangeWithoutReloading) {
    const std::string text = longDocument();
    ViewWindow first(text), second(text), third(text);
    std::vector<MarkdownReader*> readers;
    for (auto* window : {&first, &second}) {
        auto* reader = window->view->readingView().reader();
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(spinUntil([&] { return reader->coordinator().lastSubmittedPayload().has_value(); }, 30s));
        ASSERT_TRUE(spinUntil(
            [&] {
                return evaluate(*reader, "return document.querySelectorAll('#reader h2').length;").value_or(0) > 100;
            },
            30s));
        readers.push_back(reader);
    }
    third.view->toggleEditing();
    quillmere::test::waitForFrames(GTK_WIDGET(third.view->gobj()), 2);
    ASSERT_TRUE(third.view->isEditing());

    // Scrolled well down, and marked: a reload would lose both.
    for (auto* reader : readers) {
        // Sets the marker and scrolls to 3000, then waits two animation frames so the scroll has
        // taken effect before the state is read.
        evaluate(*reader, "window.__quillmereStayed = 1; document.scrollingElement.scrollTop = 3000; return 0;");
    }
    for (auto* reader : readers)
        evaluate(*reader, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;");
    std::vector<PageState> scrolled;
    for (auto* reader : readers) scrolled.push_back(pageState(*reader));

    PreferencesWindow::present();
    auto& view = PreferencesWindow::existing()->view();
    quillmere::test::waitForFrames(GTK_WIDGET(PreferencesWindow::existing()->gobj()), 2);
    const auto before = pageState(*readers[0]);
    EXPECT_EQ(before.fontSize, 16);

    // Clicked signals are emitted directly, without the pointer: size 16 to 17, the narrow width
    // of 620, serif headings, a monospaced body and the dark theme.
    g_signal_emit_by_name(view.fontSizeRow().plusButton().gobj(), "clicked");
    g_signal_emit_by_name(view.widthCard(PageWidthPreset::narrow).gobj(), "clicked");
    g_signal_emit_by_name(view.headingControl().segment(1).gobj(), "clicked");
    g_signal_emit_by_name(view.bodyControl().segment(1).gobj(), "clicked");
    g_signal_emit_by_name(view.themeControl().segment(2).gobj(), "clicked");

    for (std::size_t index = 0; index < readers.size(); ++index) {
        auto& reader = *readers[index];
        // Waits, for each reader, until its last payload carries the new size, width and dark flag
        // and no send is pending.
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto& sent = reader.coordinator().lastSubmittedPayload();
                return sent && sent->fontSize == 17 && sent->width == 620 && sent->dark &&
                       !reader.coordinator().sending();
            },
            10s))
            << "reader " << index;
        // Once the render call has answered, the page already shows the new style.
        const auto after = pageState(reader);
        EXPECT_EQ(after.fontSize, 17) << index;
        EXPECT_LT(after.measure, before.measure) << index;
        EXPECT_EQ(after.serifHeadings, 1) << index;
        EXPECT_EQ(after.monoBody, 1) << index;
        EXPECT_EQ(after.marker, 1) << "no reload, " << index;
        // Larger text moves everything down; the page holds the block at the top of the view.
        EXPECT_GT(scrolled[index].scrollY, 2000) << index;
        EXPECT_GT(after.scrollY, 2000) << index;
        EXPECT_EQ(after.topEntry, scrolled[index].topEntry) << "the reader keeps its place, " << index;
    }
    // The editing document's editor takes the new size too.
    EXPECT_EQ(third.view->editor().fontSize(), 17);
    PreferencesWindow::existing()->close();
}

// In tabs mode the three documents share one frame, which counting the distinct frame pointers
// shows.
TEST_F(RestyleTest, TheWindowModeChosenOrResetRegroupsTheOpenDocuments) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("windowOpeningMode", "tabs");
    std::vector<std::unique_ptr<ViewWindow>> windows;
    for (int index = 0; index < 3; ++index)
        windows.push_back(std::make_unique<ViewWindow>("# Document " + std::to_string(index) + "\n"));
    auto& group = DocumentTabs::shared();
    ASSERT_TRUE(spinUntil([&] { return group.windows().size() == 3; }, 10s));
    const auto frames = [&] {
        std::set<platform::WindowFrame*> all;
        for (auto& window : windows) all.insert(window->window.frame());
        return all.size();
    };
    ASSERT_EQ(frames(), 1U);

    PreferencesWindow::present();
    auto& view = PreferencesWindow::existing()->view();
    quillmere::test::waitForFrames(GTK_WIDGET(PreferencesWindow::existing()->gobj()), 2);
    // The reset writes "windows" at once, while the regrouping happens on a later turn, which is
    // why it is waited for.
    g_signal_emit_by_name(view.resetButton().gobj(), "clicked");
    EXPECT_EQ(defaults.string("windowOpeningMode", ""), "windows");
    // On the next turn every tab becomes a window of its own; none is lost.
    ASSERT_TRUE(spinUntil([&] { return frames() == 3; }, 5s));
    for (auto& window : windows) EXPECT_TRUE(window->window.isVisible());

    // Choosing tabbed gathers the three documents back into one frame and keeps all three in the
    // group.
    g_signal_emit_by_name(view.windowModeCard(WindowOpeningMode::tabbed).gobj(), "clicked");
    EXPECT_EQ(defaults.string("windowOpeningMode", ""), "tabs");
    ASSERT_TRUE(spinUntil([&] { return frames() == 1; }, 5s));
    EXPECT_EQ(group.windows().size(), 3U);

    // Closes the settings, destroys the documents, waits until no window shows, and removes the
    // mode key that TearDown leaves in place.
    PreferencesWindow::existing()->close();
    windows.clear();
    quillmere::test::waitUntilNoWindowShown(5s);
    defaults.remove("windowOpeningMode");
}
