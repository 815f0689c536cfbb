// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/DocumentView.h"
#include "view/DocumentTitleMenuButton.h"
#include "view/EditModeButton.h"

#include "documents/Notifications.h"
#include "platform/Alert.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "tabs/DocumentTabs.h"
#include "recents/RecentDocumentsStore.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "view/EditModeButton.h"
#include "view/FeedbackOverlays.h"
#include "view/FindBar.h"
#include "view/FindController.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"
#include "view/SourceEditor.h"

#include <gtest/gtest.h>
#include <gdk/x11/gdkx.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <optional>
#include <string>

using quillmere::DocumentView;
using quillmere::EditOrigin;
using quillmere::MarkdownDocument;
using quillmere::MarkdownDocumentBinding;
using quillmere::ReadingView;
using quillmere::TextChange;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using namespace std::chrono_literals;

namespace {

using Layout = DocumentView::HeaderLayout;

// Cases cover Layout::forWidth(width, tabs shown, tab count, update). Without update the last
// three fields stay 0, 108 and 100. The first field turns true at 1100 px with tabs hidden or 3
// tabs shown, but only at 1530 px with 7 tabs shown. With update the last three grow, to 154, 262
// and 254 when wide at 1200 px, or to 36, 144 and 136 when narrow. In each case the third field
// exceeds the second by 108 and the fourth by 8.
TEST(DocumentViewHeader, WideAndReservedSpaceFollowTheWidthTabsAndUpdate) {
    struct Case {
        double width;
        bool tabs;
        std::size_t tabCount;
        bool update;
        Layout expected;
    };
    const Case cases[] = {
        {1100, false, 1, false, {true, 0, 108, 100}}, {1099, false, 1, false, {false, 0, 108, 100}},
        {1100, true, 3, false, {true, 0, 108, 100}},  {1529, true, 7, false, {false, 0, 108, 100}},
        {1530, true, 7, false, {true, 0, 108, 100}},  {1200, false, 9, true, {true, 154, 262, 254}},
        {900, false, 1, true, {false, 36, 144, 136}}, {1529, true, 7, true, {false, 36, 144, 136}},
    };
    // The message lists every input, so a failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(Layout::forWidth(c.width, c.tabs, c.tabCount, c.update), c.expected)
            << c.width << " px, " << c.tabCount << " tabs shown " << c.tabs << ", update " << c.update;
    }
}

// A view is the default no-file view only with no file and text that is empty or white space,
// Unicode spaces included (no-break, line separator, ideographic space, next line). One visible
// character or a file rules it out.
TEST(DocumentViewState, NewTabViewTabModeAndKeyWindow) {
    const std::filesystem::path file = "/tmp/notes.md";
    EXPECT_TRUE(DocumentView::isDefaultNoFileView("", std::nullopt));
    EXPECT_TRUE(DocumentView::isDefaultNoFileView(" \n\t\r\n  ", std::nullopt));
    EXPECT_TRUE(DocumentView::isDefaultNoFileView("\u00a0\u2028\u3000\u0085", std::nullopt));
    EXPECT_FALSE(DocumentView::isDefaultNoFileView("  x  ", std::nullopt));
    EXPECT_FALSE(DocumentView::isDefaultNoFileView("", file));

    // Blank text with no file is the new-tab presentation and blank text with a file is the
    // empty-file one. A lone "#" line counts as a document, and so does a byte that is not valid
    // UTF-8.
    EXPECT_EQ(ReadingView::presentationFor("\n\n", std::nullopt), ReadingView::Presentation::newTab);
    EXPECT_EQ(ReadingView::presentationFor("\n\n", file), ReadingView::Presentation::emptyFile);
    EXPECT_EQ(ReadingView::presentationFor("\n#\n", std::nullopt), ReadingView::Presentation::document);
    EXPECT_EQ(ReadingView::presentationFor("\xff", std::nullopt), ReadingView::Presentation::document);

    // Document tabs show only when the first flag is set and at least two tabs exist.
    EXPECT_FALSE(DocumentView::showsDocumentTabs(true, 1));
    EXPECT_TRUE(DocumentView::showsDocumentTabs(true, 2));
    EXPECT_FALSE(DocumentView::showsDocumentTabs(false, 5));

    quillmere::platform::Window a;
    quillmere::platform::Window b;
    // The arguments are the view's window, the key window and whether any window is key. A view
    // with a window counts only when that window is the key one. A view with no window counts only
    // when no window at all is key.
    EXPECT_TRUE(DocumentView::isKeyWindowView(&a, &a, true));
    EXPECT_FALSE(DocumentView::isKeyWindowView(&a, &b, true));
    EXPECT_FALSE(DocumentView::isKeyWindowView(&a, nullptr, false));
    EXPECT_TRUE(DocumentView::isKeyWindowView(nullptr, nullptr, false));
    EXPECT_FALSE(DocumentView::isKeyWindowView(nullptr, &b, true));
    EXPECT_FALSE(DocumentView::isKeyWindowView(nullptr, nullptr, true)) << "a settings window is key";

    EXPECT_EQ(DocumentView::titleFor(std::nullopt), "New Tab");
    EXPECT_EQ(DocumentView::titleFor(file), "notes.md");
}

// A document window holding a view of a text, as the document's content builds it.
class ViewWindow final {
public:
    // The document lives in a shared_ptr so the getter lambda keeps it alive. The edit callback
    // applies each TextChange to a copy of the current text and goes through write. Reader edits
    // therefore reach the view the same way as outside ones, and writes counts them. The edit
    // origin is ignored.
    explicit ViewWindow(std::string text, std::optional<std::filesystem::path> file = std::nullopt)
        : document_(std::make_shared<MarkdownDocument>(MarkdownDocument{std::move(text)})), file_(std::move(file)) {
        auto document = document_;
        MarkdownDocumentBinding binding{[document]() -> const MarkdownDocument& { return *document; },
                                        [this](const TextChange& change, EditOrigin) {
                                            std::string edited = this->text();
                                            quillmere::text::apply(edited, change);
                                            write(std::move(edited));
                                        }};
        // The view is managed: setContent hands it to the window, and view stays a non-owning
        // pointer.
        view = Gtk::make_managed<DocumentView>(window, std::move(binding), file_);
        window.setContent(*view);
        window.makeKeyAndOrderFront();
        // Let the frame settle before anything closes it again.
        if (auto* frame = window.frame()) quillmere::test::waitForFrames(GTK_WIDGET(frame->gobj()));
    }

    // The spin lets pending idle and frame work run before the window closes under it.
    ~ViewWindow() {
        spinFor(50ms);
        window.close();
    }
    // The edit callback captures this, so a copy would send edits to the original.
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    // An edit from anywhere: the document takes it and tells the view.
    void write(std::string text) {
        // writes counts every edit, including those coming from the reader's callback.
        ++writes;
        // The text is stored before the view is told, because documentDidChange reads it back
        // through the binding's getter.
        document_->text = std::move(text);
        view->documentDidChange(file_);
    }
    void setFile(std::optional<std::filesystem::path> file) {
        // A new file with unchanged text goes through the same notification, as a save, move or
        // rename would.
        file_ = std::move(file);
        view->documentDidChange(file_);
    }
    [[nodiscard]] const std::string& text() const { return document_->text; }

    quillmere::platform::Window window;
    DocumentView* view = nullptr;
    int writes = 0;

private:
    std::shared_ptr<MarkdownDocument> document_;
    std::optional<std::filesystem::path> file_;
};

class DocumentViewTest : public ::testing::Test {
protected:
    // Five reading and window settings are removed so each test starts from their defaults,
    // whatever an earlier test stored.
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        auto& defaults = quillmere::platform::UserDefaults::standard();
        for (const char* key : {"fontSize", "readingWidth", "readingFont", "headingFont", "windowOpeningMode"})
            defaults.remove(key);
    }
};

// The view's reader once its first render went out, or null.
quillmere::MarkdownReader* renderedReader(quillmere::DocumentView& view) {
    // A view that just came forward makes its reader with its next frame.
    const bool rendered = spinUntil(
        [&] {
            // The reader is created lazily. A submitted payload shows that the first render went
            // out, not merely that the reader exists.
            auto* reader = view.readingView().reader();
            return reader && reader->coordinator().lastSubmittedPayload().has_value();
        },
        std::chrono::seconds(20));
    // Null once 20 s pass without a render, so callers can assert on it.
    return rendered ? view.readingView().reader() : nullptr;
}

// 5,000 paragraphs; the only "zeppelin" is in the last one.
std::string longLogEndingInAZeppelin() {
    std::string text;
    // Each paragraph ends with a blank line, so the 5,000 stay separate blocks ahead of the final
    // one.
    for (int i = 0; i < 5000; ++i)
        text += "Paragraph " + std::to_string(i) + " of the long log, with filler words.\n\n";
    return text + "The zeppelin lands at last.\n";
}

}  // namespace

// Text of only white space with no file gives the new-tab view. It has no header margin, no title,
// no edit button and no reader.
TEST_F(DocumentViewTest, ANewTabShowsTheNewTabViewUpToTheTopUntilTextArrives) {
    ViewWindow window("  \n");
    auto& view = *window.view;
    spinFor(50ms);

    EXPECT_TRUE(view.isDefaultNoFileView());
    EXPECT_EQ(view.readingView().presentation(), ReadingView::Presentation::newTab);
    EXPECT_EQ(view.readingView().get_margin_top(), 0);
    EXPECT_FALSE(view.showsTitle());
    EXPECT_FALSE(view.showsEditModeButton());
    EXPECT_EQ(view.readingView().reader(), nullptr) << "no web view for an empty tab";

    // Editing the empty tab shows the editor, the title and an edit button labelled "New Tab", but
    // no mode feedback.
    view.toggleEditing();
    EXPECT_TRUE(view.isEditing());
    EXPECT_TRUE(view.editor().get_visible());
    EXPECT_TRUE(view.showsEditModeButton());
    EXPECT_EQ(view.editModeButton().texts().label, "New Tab");
    EXPECT_TRUE(view.showsTitle());
    EXPECT_FALSE(view.feedback().state().showsModeFeedback()) << "no mode feedback for the new-tab view";

    // One visible character makes it a document. Still in the editor, the button now reads "View",
    // and the reader gets the header margin and the document presentation.
    window.write("H");
    EXPECT_FALSE(view.isDefaultNoFileView());
    EXPECT_TRUE(view.showsTitle());
    EXPECT_EQ(view.editModeButton().texts().label, "View");
    EXPECT_EQ(view.readingView().get_margin_top(), DocumentView::kHeaderHeight);
    EXPECT_EQ(view.readingView().presentation(), ReadingView::Presentation::document);
}

// A long file name ellipsizes between the leading controls and the edit button.
TEST_F(DocumentViewTest, ALongTitleLeavesRoomForTheControlsAtEitherSide) {
    // The phrase repeats until the name is at least 160 characters, far wider than the header.
    std::string name;
    while (name.size() < 160) name += "A document whose name goes on and on ";
    ViewWindow window("# Heading\n\nText.\n", std::filesystem::path("/tmp") / (name + ".md"));
    auto& view = *window.view;
    // Both widths must be non-zero before bounds are computed. The extra 100 ms lets the
    // ellipsized layout settle.
    ASSERT_TRUE(spinUntil([&] { return view.get_width() > 0 && view.titleButton().get_width() > 0; }, 5s));
    spinFor(100ms);
    graphene_rect_t title;
    graphene_rect_t edit;
    // Bounds are taken in the view's coordinates. The title's right edge may not pass the edit
    // button's left edge, nor may its left edge be negative.
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(view.titleButton().gobj()), GTK_WIDGET(view.gobj()), &title));
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(view.editModeButton().gobj()), GTK_WIDGET(view.gobj()), &edit));
    EXPECT_LE(title.origin.x + title.size.width, edit.origin.x) << view.get_width();
    EXPECT_GE(title.origin.x, 0);
}

// The file exists on disk, so a reader is made at once. The first submitted version is kept to
// count versions later.
TEST_F(DocumentViewTest, EditingKeepsTheReaderButSendsItNothing) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("notes.md", "# Notes\n");
    ViewWindow window("# Notes\n", file);
    auto& view = *window.view;
    ASSERT_NE(view.readingView().reader(), nullptr);
    const auto& coordinator = view.readingView().reader()->coordinator();
    ASSERT_TRUE(spinUntil([&] { return coordinator.lastSubmittedPayload().has_value(); }, 20s));
    const auto firstVersion = coordinator.lastSubmittedPayload()->version;
    EXPECT_EQ(view.readingView().get_margin_top(), DocumentView::kHeaderHeight);
    EXPECT_TRUE(view.showsTitle());
    EXPECT_EQ(view.editModeButton().texts().label, "Edit");

    // In the editor the reader is kept but hidden by opacity 0 and made untargetable. Its
    // coordinator goes inactive, mode feedback shows, and the button offers "View".
    view.toggleEditing();
    EXPECT_TRUE(view.editor().get_visible());
    EXPECT_EQ(view.readingView().get_opacity(), 0);
    EXPECT_FALSE(view.readingView().get_can_target());
    EXPECT_FALSE(coordinator.isActive());
    EXPECT_TRUE(view.feedback().state().showsModeFeedback());
    EXPECT_EQ(view.editModeButton().texts().label, "View");
    // The caret is checked against an empty Range, the start of the text. The wait gives the
    // editor time to place it.
    spinUntil([&] { return view.editor().selection() == quillmere::SourceEditor::Range{}; }, 1s);
    EXPECT_EQ(view.editor().selection(), quillmere::SourceEditor::Range{}) << "the caret starts at the top";

    // Typing while the editor shows delivers nothing; switching back delivers the final text once.
    window.write("# Notes\n\nmore");
    window.write("# Notes\n\nmore text");
    quillmere::test::waitForFrames(GTK_WIDGET(view.gobj()), 2);
    // The last submitted payload still holds the text from before editing, while the pending
    // payload already has the latest write.
    EXPECT_EQ(*coordinator.lastSubmittedPayload()->source, "# Notes\n");
    EXPECT_EQ(*coordinator.payload()->source, "# Notes\n\nmore text");

    view.toggleEditing();
    EXPECT_TRUE(coordinator.isActive());
    EXPECT_FALSE(view.editor().get_visible());
    EXPECT_EQ(view.readingView().get_opacity(), 1);
    ASSERT_TRUE(spinUntil([&] { return *coordinator.lastSubmittedPayload()->source == "# Notes\n\nmore text"; }));
    // Each of the two writes raised the version, though only the final text was submitted, so it
    // is first plus 2.
    EXPECT_EQ(coordinator.lastSubmittedPayload()->version, firstVersion + 2) << "one version per change";
}

// The text uses CRLF line ends and a character outside the Basic Multilingual Plane, so offsets in
// the page and in the source differ.
TEST_F(DocumentViewTest, ATaskClickedInTheReaderEditsTheDocument) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("tasks.md", "");
    ViewWindow window("Intro 𝄞\r\n\r\n- [ ] one\r\n- [x] two\r\n", file);
    auto* reader = renderedReader(*window.view);
    ASSERT_NE(reader, nullptr);

    bool done = false;
    // Script clicks the second checkbox, the checked "two".
    reader->webView().callAsyncFunction("document.getElementsByClassName('task-list-item-checkbox')[1].click();", {},
                                        [&done](auto, auto) { done = true; });
    // Exactly one write, changing only "[x]" to "[ ]". The CRLF line ends stay as they were, and
    // the reader's payload follows the new text.
    ASSERT_TRUE(spinUntil([&] { return done && window.writes == 1; }));
    EXPECT_EQ(window.text(), "Intro 𝄞\r\n\r\n- [ ] one\r\n- [ ] two\r\n");
    EXPECT_EQ(*reader->coordinator().payload()->source, window.text());
}

TEST_F(DocumentViewTest, TheReaderFollowsTheReadingSettings) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("notes.md", "");
    ViewWindow window("# Notes\n", file);
    auto* reader = window.view->readingView().reader();
    ASSERT_NE(reader, nullptr);
    // The version before any setting changes, to show settings never raise it.
    const auto version = reader->coordinator().payload()->version;

    auto& defaults = quillmere::platform::UserDefaults::standard();
    defaults.set("fontSize", 20);
    defaults.set("readingWidth", 0);
    defaults.set("readingFont", "instrumentSerif");
    defaults.set("headingFont", "serif");
    // The payload is read right after the settings change, with no spinning, so the reader picks
    // settings up synchronously.
    const auto& payload = *reader->coordinator().payload();
    EXPECT_EQ(payload.fontSize, 20);
    EXPECT_EQ(payload.width, 0);
    // With readingFont "instrumentSerif" and headingFont "serif", the body still gets "system" and
    // headings get "instrumentSerif".
    EXPECT_EQ(payload.bodyFont, "system") << "body text is never set in the serif face";
    EXPECT_EQ(payload.headingFont, "instrumentSerif");
    EXPECT_EQ(payload.version, version) << "settings keep the version";
    // The editor follows the font size too.
    EXPECT_EQ(window.view->editor().fontSize(), 20);
}

TEST_F(DocumentViewTest, CopyAllPutsTheTextOnTheClipboardAndHidesTheModeOverlay) {
    ViewWindow window("Some text to copy ✓\n");
    auto& view = *window.view;
    // Entering the editor raises the mode feedback that the copy must then replace.
    view.toggleEditing();
    ASSERT_TRUE(view.feedback().state().showsModeFeedback());

    view.copyAllToClipboard();
    // Copy feedback replaces the mode feedback; the two do not show together.
    EXPECT_FALSE(view.feedback().state().showsModeFeedback());
    EXPECT_TRUE(view.feedback().state().showsCopyFeedback());
    std::optional<std::string> pasted;
    bool read = false;
    quillmere::platform::Pasteboard::string([&](std::optional<std::string> text) {
        pasted = std::move(text);
        read = true;
    });
    ASSERT_TRUE(spinUntil([&] { return read; }));
    // The clipboard gets the document text exactly, trailing newline and non-ASCII mark included.
    EXPECT_EQ(pasted, "Some text to copy ✓\n");
}

// Find, find next and find previous are the view's own commands, each with one accelerator;
// stepping is enabled only while the bar is open, so Ctrl+G otherwise goes on.
TEST_F(DocumentViewTest, TheViewsCommandsHaveOneKeyEachAndStepOnlyWhileFindIsOpen) {
    // Each command needs a unique name, a unique accelerator and an accelerator that parses as a
    // shortcut trigger. Exactly the three find commands exist.
    std::set<std::string_view> names, accelerators;
    for (const auto& command : DocumentView::commands()) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_TRUE(accelerators.insert(command.accelerator).second) << command.accelerator;
        EXPECT_TRUE(Gtk::ShortcutTrigger::parse_string(std::string(command.accelerator))) << command.accelerator;
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"find", "find-next", "find-previous"}));

    ViewWindow window("one banana, two bananas\n");
    auto& view = *window.view;
    auto& find = view.findController();
    ASSERT_NE(renderedReader(view), nullptr);
    ASSERT_TRUE(spinUntil([&] { return view.get_mapped(); }, 5s));
    // Activated in the "doc." group. Its return value is checked only where the action is expected
    // to be enabled.
    view.activate_action("doc.find-next");
    EXPECT_FALSE(find.isVisible()) << "closed: Find Next is disabled and does nothing";
    EXPECT_TRUE(view.activate_action("doc.find"));
    EXPECT_TRUE(find.isVisible());
    view.findBar().field().set_text("banana");
    // The count must reach 2 and a current match must be chosen before stepping, or the next step
    // could race the first search.
    ASSERT_TRUE(spinUntil([&] { return find.matchCount() == 2 && find.currentMatch() > 0; }, 10s));
    const int first = find.currentMatch();
    EXPECT_TRUE(view.activate_action("doc.find-next"));
    EXPECT_TRUE(spinUntil([&] { return find.currentMatch() != first; }, 10s));
    EXPECT_TRUE(view.activate_action("doc.find-previous"));
    EXPECT_TRUE(spinUntil([&] { return find.currentMatch() == first; }, 10s));
    // "doc.find" toggles: a second activation closes the bar. Stepping backwards then leaves it
    // closed.
    EXPECT_TRUE(view.activate_action("doc.find"));
    EXPECT_FALSE(find.isVisible());
    view.activate_action("doc.find-previous");
    EXPECT_FALSE(find.isVisible());
}

TEST_F(DocumentViewTest, MenuNotificationsActOnlyInTheKeyWindow) {
    ViewWindow first("# First\n");
    ViewWindow second("# Second\n");
    // The second window is raised last and must become key. Without a window manager nothing
    // becomes key, and the test is reported as unavailable.
    second.window.makeKeyAndOrderFront();
    if (!spinUntil([&] { return quillmere::platform::Window::keyWindow() == &second.window; }, 2s))
        QUILLMERE_UNAVAILABLE("no window became key (no window manager)");

    auto& center = quillmere::platform::NotificationCenter::defaultCenter();
    // Notifications are posted to the shared centre, yet only the key window's view acts on them.
    center.post(quillmere::notifications::kToggleEditMode);
    EXPECT_FALSE(first.view->isEditing());
    EXPECT_TRUE(second.view->isEditing());
    center.post(quillmere::notifications::kCopyAllDocumentText);
    EXPECT_FALSE(first.view->feedback().state().showsCopyFeedback());
    EXPECT_TRUE(second.view->feedback().state().showsCopyFeedback());
}

namespace {

// The rendered text holds "harbour" six times and "it's" twice; the source holds "harbour" once
// more, in the link's address.
const std::string kHarbourNotes =
    "# Harbour notes\n\n"
    "The harbour is quiet. A harbour cat sleeps.\n\n"
    "- harbour wall\n"
    "- old Harbour\n\n"
    "It's the harbour's day, it's said. A back\\\\slash path.\n\n"
    "[map](harbour-map.md)\n\n"
    "```\none\ntwo\n```\n\n"
    "```\none\ntwo\n```\n";

// Formats the controller's state the way the find bar's label reads, such as "2 of 6", so failures
// print the same text.
std::string counterOf(quillmere::FindController& find) {
    return std::to_string(find.currentMatch()) + " of " + std::to_string(find.matchCount());
}

// Real keys through the X server, into the frame of a document window.
class DocumentViewKeysTest : public DocumentViewTest {
protected:
    // The base setup may already have skipped or failed, and then the xdotool check must not run.
    // Keys need xdotool as well as a display.
    void SetUp() override {
        DocumentViewTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        QUILLMERE_REQUIRE_XDOTOOL();
    }

    // False when another window (of a test running beside this one) took the keyboard meanwhile.
    [[nodiscard]] static bool input(ViewWindow& window, const std::string& command) {
        // Finds the window by its exact title, anchored at both ends, and waits for focus before
        // sending the command. Output is discarded; only the exit status counts.
        const std::string line = "xdotool search --name '^" + window.window.title() + "$' windowfocus --sync " +
                                 command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        // Waits until the frame has handled the input. True only when xdotool succeeded and the
        // frame is still the active window.
        if (window.window.frame()) quillmere::test::waitForInput(GTK_WIDGET(window.window.frame()->gobj()));
        return ran && window.window.frame() && window.window.frame()->is_active();
    }
};

constexpr const char* kKeyboardTaken = "another window took the keyboard";

}  // namespace

TEST_F(DocumentViewKeysTest, CtrlFFindsInTheReaderReturnStepsEscapeCloses) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("quillmere-find-keys.md", kHarbourNotes);
    ViewWindow window(kHarbourNotes, file);
    auto& view = *window.view;
    auto& find = view.findController();
    auto* reader = renderedReader(view);
    ASSERT_NE(reader, nullptr);

    // With the bar closed, Ctrl+G goes on past the view, because find-next is disabled.
    if (!input(window, "key ctrl+g")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_FALSE(find.isVisible()) << "Ctrl+G does nothing while the bar is closed";

    if (!input(window, "key ctrl+f")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    ASSERT_TRUE(find.isVisible());
    EXPECT_TRUE(view.showsFindBar());
    // Opening moves the keyboard into the search field, so typing fills in the query.
    EXPECT_TRUE(spinUntil([&] { return view.findBar().isFieldFocused(); }, 2s)) << "typing goes into the field";

    if (!input(window, "type --delay 20 harbour")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    // The reader counts the rendered text: 6 matches, not the source's 7.
    EXPECT_TRUE(spinUntil([&] { return view.findBar().countLabel().get_text() == "1 of 6"; }, 5s)) << counterOf(find);
    // Return and Ctrl+G step forward, from 1 to 2 and then 3.
    if (!input(window, "key Return")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_TRUE(spinUntil([&] { return counterOf(find) == "2 of 6"; }, 5s)) << counterOf(find);
    if (!input(window, "key ctrl+g")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_TRUE(spinUntil([&] { return counterOf(find) == "3 of 6"; }, 5s)) << counterOf(find);
    // Three steps back go from 3 to 2 to 1, then wrap to the last, 6.
    if (!input(window, "key ctrl+shift+g ctrl+shift+g ctrl+shift+g")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_TRUE(spinUntil([&] { return counterOf(find) == "6 of 6"; }, 5s)) << "previous from 1 is the last";

    // Escape hides the bar at once. The bar's exit, and the query reset that follows after a
    // delay, are waited for.
    if (!input(window, "key Escape")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_FALSE(find.isVisible());
    EXPECT_TRUE(spinUntil([&] { return !view.showsFindBar(); }, 2s)) << "the bar leaves";
    EXPECT_TRUE(spinUntil([&] { return find.query().empty(); }, 2s)) << "the query resets after 220 ms";
    EXPECT_EQ(view.findBar().field().get_text().raw(), "");

    // Ctrl+F toggles: open, then closed again.
    if (!input(window, "key ctrl+f")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_TRUE(find.isVisible());
    if (!input(window, "key ctrl+f")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_FALSE(find.isVisible());
}

// Closing find, leaving the editor and a dialog going away give the keyboard back to what
// shows, so Page Down scrolls the page again.
TEST_F(DocumentViewKeysTest, TheKeyboardReturnsToTheShownSurface) {
    // 200 paragraphs make the page long enough for Page Down to scroll.
    std::string text = "# Harbour log\n\n";
    for (int day = 1; day <= 200; ++day) text += "Day " + std::to_string(day) + ": the harbour was quiet.\n\n";
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("harbour-log.md", text);
    ViewWindow window(text, file);
    auto& view = *window.view;
    auto* reader = renderedReader(view);
    ASSERT_NE(reader, nullptr);
    // The window's focus widget, or null when the view has no root yet.
    const auto focused = [&]() -> Gtk::Widget* {
        auto* root = view.get_root();
        return root ? root->get_focus() : nullptr;
    };
    // The reader counts as focused when it holds focus itself or through any widget inside it.
    const auto readerHasFocus = [&] {
        auto* focus = focused();
        return focus && (focus == &reader->widget() || focus->is_ancestor(reader->widget()));
    };
    // Page script returns scrollY as text. A failed call falls back to "0", and atof turns it into
    // a number.
    const auto scrollY = [&] {
        std::optional<std::string> result;
        reader->webView().callAsyncFunction("return window.scrollY;", {},
                                            [&](auto json, auto error) { result = json ? json : error; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 10s));
        return std::atof(result.value_or("0").c_str());
    };
    // Page Down must raise scrollY within 3 s. False as well when the keyboard was taken.
    const auto pageDownScrolls = [&] {
        const double before = scrollY();
        if (!input(window, "key Page_Down")) return false;
        return spinUntil([&] { return scrollY() > before; }, 3s);
    };

    if (!input(window, "key ctrl+f")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    ASSERT_TRUE(spinUntil([&] { return view.findBar().isFieldFocused(); }, 2s));
    if (!input(window, "type --delay 20 quiet")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    if (!input(window, "key Escape")) QUILLMERE_UNAVAILABLE(kKeyboardTaken);
    EXPECT_TRUE(spinUntil(readerHasFocus, 2s))
        << "after find: " << (focused() ? G_OBJECT_TYPE_NAME(focused()->gobj()) : "none");
    EXPECT_TRUE(pageDownScrolls()) << "after find";

    // Toggle Edit Mode, as the application's Ctrl+E posts it.
    auto& center = quillmere::platform::NotificationCenter::defaultCenter();
    center.post(quillmere::notifications::kToggleEditMode);
    // Entering the editor puts the keyboard in its text view. Leaving must hand it back to the
    // reader, not leave it on a hidden widget.
    ASSERT_TRUE(spinUntil([&] { return view.isEditing() && view.editor().textView().has_focus(); }, 2s));
    center.post(quillmere::notifications::kToggleEditMode);
    spinUntil([&] { return !view.isEditing(); }, 2s);
    EXPECT_FALSE(view.isEditing());
    EXPECT_TRUE(spinUntil(readerHasFocus, 2s))
        << "after the editor: " << (focused() ? G_OBJECT_TYPE_NAME(focused()->gobj()) : "none");
    EXPECT_TRUE(pageDownScrolls()) << "after the editor";

    // A command chosen in the header leaves the keyboard there; its dialog comes and goes.
    Gtk::Widget* headerButton = nullptr;
    // Walks down the chain of first children from the edit button until it meets a GtkButton, the
    // focusable part of the header control.
    for (auto* widget = &static_cast<Gtk::Widget&>(view.editModeButton()); widget && !headerButton;) {
        auto* child = widget->get_first_child();
        if (!child) break;
        if (GTK_IS_BUTTON(child->gobj())) headerButton = child;
        widget = child;
    }
    ASSERT_NE(headerButton, nullptr);
    // Focus is parked on the header, so the reader holding focus afterwards shows the dialog's
    // close moved it.
    headerButton->grab_focus();
    ASSERT_FALSE(readerHasFocus());
    quillmere::platform::AlertRequest request;
    request.heading = "Harbour closed";
    request.buttons = {{"ok", "OK", quillmere::platform::AlertRequest::Button::Style::suggested}};
    request.defaultId = "ok";
    std::optional<std::string> answer;
    quillmere::platform::Alert::show(&window.window, request, [&](const std::string& id) { answer = id; });
    // The alert appears as a sheet attached to the window. The wait covers its creation.
    ASSERT_TRUE(spinUntil([&] { return window.window.attachedSheet() != nullptr; }, 2s));
    auto* sheet = window.window.attachedSheet();
    // Answered with Return, in the alert.
    const auto xid = std::to_string(gdk_x11_surface_get_xid(sheet->get_surface()->gobj()));
    // Return goes to the sheet's own X window, found by its XID, rather than through input, which
    // targets the document window by title.
    EXPECT_EQ(std::system(("xdotool windowfocus --sync " + xid + " key Return >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 3s));
    // Once the alert is answered, focus returns to the reader, not to the header button that had
    // it before.
    EXPECT_TRUE(spinUntil(readerHasFocus, 2s))
        << "after the dialog: " << (focused() ? G_OBJECT_TYPE_NAME(focused()->gobj()) : "none");
    EXPECT_TRUE(pageDownScrolls()) << "after the dialog";
}

TEST_F(DocumentViewTest, TheReaderCountMatchesWhatItsFindSees) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("notes.md", kHarbourNotes);
    ViewWindow window(kHarbourNotes, file);
    auto& view = *window.view;
    auto& find = view.findController();
    auto* reader = renderedReader(view);
    ASSERT_NE(reader, nullptr);

    struct Case {
        std::string query;
        int count;
    };
    // Matching ignores case: "IT'S" finds both "It's" and "it's". The C++ "k\\s" is k, backslash,
    // s; it matches the rendered "back\slash" once, since the doubled backslash in the source
    // renders as one. The current match is 1 when any exist and 0 otherwise.
    const Case cases[] = {{"harbour", 6}, {"IT'S", 2}, {"k\\s", 1}, {"absent words", 0}};
    for (const auto& c : cases) {
        // The query is set before the bar opens, and the bar is opened only once; later cases just
        // change the query.
        find.setQuery(c.query);
        if (!find.isVisible()) find.show();
        EXPECT_TRUE(
            spinUntil([&] { return find.matchCount() == c.count && find.currentMatch() == (c.count ? 1 : 0); }, 5s))
            << c.query << ": " << counterOf(find);
    }

    // Line breaks reach the page's script as themselves: a line feed matches, a carriage return
    // (none in the page's text) counts nothing rather than breaking the script.
    for (const auto& [query, count] : {std::pair{"ONE\ntwo", "2"}, std::pair{"ONE\r\ntwo", "0"}}) {
        std::optional<std::string> result;
        bool done = false;
        // countScript builds the counting expression, which runs here directly in the page. The
        // result comes back as JSON text, or as "error: " plus the message.
        reader->webView().callAsyncFunction("return " + quillmere::FindController::countScript(query) + ";", {},
                                            [&](std::optional<std::string> json, std::optional<std::string> error) {
                                                result = error ? "error: " + *error : json;
                                                done = true;
                                            });
        ASSERT_TRUE(spinUntil([&] { return done; }));
        // "ONE\ntwo" matches both code blocks, so 2. The CRLF query finds nothing, so 0, rather
        // than an error.
        EXPECT_EQ(result, count) << query;
    }
}

TEST_F(DocumentViewTest, EditingWithTheBarOpenCountsInTheSource) {
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("notes.md", kHarbourNotes);
    ViewWindow window(kHarbourNotes, file);
    auto& view = *window.view;
    auto& find = view.findController();
    auto* reader = renderedReader(view);
    ASSERT_NE(reader, nullptr);

    // Counting starts in the reader, which sees 6 in the rendered text.
    find.setQuery("harbour");
    find.show();
    ASSERT_TRUE(spinUntil([&] { return counterOf(find) == "1 of 6"; }, 5s)) << counterOf(find);

    view.toggleEditing();
    // The switch to the editor recounts at once, with no wait: 7 in the source, the link's address
    // included.
    EXPECT_EQ(counterOf(find), "1 of 7") << "the link's address counts in the source";
    quillmere::test::waitForFrames(GTK_WIDGET(view.gobj()), 2);
    EXPECT_EQ(view.editor().selection().length, 0u) << "no match is selected for the next key to replace";

    // A change recounts, counting from the caret, and leaves the caret where it is.
    view.editor().setSelection({30, 0});
    window.write(kHarbourNotes + "\nharbour\n");
    // The appended line makes 8 matches. With matches at 2 and 21 before the caret, the first
    // match after it is number 3.
    EXPECT_EQ(counterOf(find), "3 of 8");
    EXPECT_EQ(view.editor().selection(), (quillmere::SourceEditor::Range{30, 0}));

    // Ctrl+G steps in the editor; closing gives the keyboard back to the editor.
    find.findNext();
    // Stepping in the editor moves from 3 to 4 without moving on to the reader.
    EXPECT_EQ(counterOf(find), "4 of 8");
    find.close();
    EXPECT_TRUE(spinUntil([&] { return view.editor().textView().has_focus(); }, 2s));

    // Reopened in the reader within 220 ms, with the query kept.
    view.toggleEditing();
    find.show();
    EXPECT_EQ(find.query(), "harbour");
    EXPECT_TRUE(spinUntil([&] { return counterOf(find) == "1 of 7"; }, 5s)) << "the reader again: " << counterOf(find);
}

TEST_F(DocumentViewTest, FindSeesTheWholeOfALongDocumentWhileItsSlicesArrive) {
    const std::string text = longLogEndingInAZeppelin();
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("long.md", text);
    ViewWindow window(text, file);
    auto& view = *window.view;
    auto& find = view.findController();
    auto* reader = renderedReader(view);
    ASSERT_NE(reader, nullptr);

    // At once after the first slice.
    find.setQuery("zeppelin");
    find.show();
    EXPECT_TRUE(spinUntil([&] { return counterOf(find) == "1 of 1"; }, 20s)) << counterOf(find);
}

// Blocks far off screen are not laid out; find, Select All and copy still see them.
TEST_F(DocumentViewTest, TextFarOffScreenIsFoundSelectedAndCopied) {
    const std::string text = longLogEndingInAZeppelin();
    quillmere::test::TemporaryDirectory folder;
    const auto file = folder.write("long.md", text);
    ViewWindow window(text, file);
    auto* reader = renderedReader(*window.view);
    ASSERT_NE(reader, nullptr);
    // Runs page script and returns its JSON or its error text. It waits up to 20 s, and an empty
    // string means no answer.
    const auto evaluate = [&](const std::string& body) {
        std::optional<std::string> result;
        reader->webView().callAsyncFunction(body, {}, [&](auto json, auto error) { result = json ? json : error; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 20s)) << body;
        return result.value_or("");
    };
    // Awaiting the page's render-finishing function first; the page is still at the top
    // afterwards.
    EXPECT_EQ(evaluate("await window.quillmereFinishRender(); return window.scrollY;"), "0");

    std::optional<bool> found;
    // The web view's own find selects the match; it does not go through the find controller.
    reader->webView().find("zeppelin", {}, [&](bool value) { found = value; });
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }, 20s));
    EXPECT_TRUE(*found);
    // The match is selected and scrolled into view at the far end of the page.
    EXPECT_TRUE(spinUntil(
        [&] {
            // The selection must be the word itself, the page must have scrolled past 10,000 px,
            // and the match's box must lie inside the viewport.
            return evaluate(
                       "const box = getSelection().getRangeAt(0).getBoundingClientRect();"
                       "return getSelection().toString() === 'zeppelin' && window.scrollY > 10000 &&"
                       " box.top >= 0 && box.bottom <= window.innerHeight;") == "true";
        },
        5s));

    auto* webView = reader->webView().webKitWebView();
    webkit_web_view_execute_editing_command(webView, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    webkit_web_view_execute_editing_command(webView, WEBKIT_EDITING_COMMAND_COPY);
    std::optional<std::string> copied;
    // The copy can land on the clipboard later than the command returns, so the clipboard is read
    // again until it holds the last paragraph's word.
    ASSERT_TRUE(spinUntil(
        [&] {
            bool read = false;
            quillmere::platform::Pasteboard::string([&](auto value) {
                copied = value;
                read = true;
            });
            spinUntil([&] { return read; }, 5s);
            return copied && copied->find("zeppelin") != std::string::npos;
        },
        10s));
    // Paragraphs from the start, the middle and the end must all be in the copy, though far-off
    // blocks were never laid out.
    EXPECT_NE(copied->find("Paragraph 0 of the long log"), std::string::npos);
    EXPECT_NE(copied->find("Paragraph 2500 of the long log"), std::string::npos);
    EXPECT_NE(copied->find("Paragraph 4999 of the long log"), std::string::npos);
}

namespace {

// The page's vertical scroll, or -1.
double pageScroll(quillmere::MarkdownReader& reader) {
    std::optional<std::string> result;
    // A failed call leaves its error text, or "-1".
    reader.webView().callAsyncFunction("return window.scrollY;", {},
                                       [&](auto json, auto error) { result = json ? *json : error.value_or("-1"); });
    // -1 when the page gives no answer within 10 s.
    if (!spinUntil([&] { return result.has_value(); }, 10s)) return -1;
    return std::atof(result->c_str());
}

}  // namespace

TEST_F(DocumentViewTest, SwitchingModesBackAndForthKeepsEveryDocumentItsEditsAndItsScroll) {
    auto& defaults = quillmere::platform::UserDefaults::standard();
    // The setting is stored before the windows are made, so all five open into one tab group.
    defaults.set("windowOpeningMode", "tabs");
    quillmere::test::TemporaryDirectory folder;
    std::string longText;
    for (int i = 0; i < 400; ++i) longText += "Paragraph " + std::to_string(i) + " of the long log.\n\n";
    std::vector<std::unique_ptr<ViewWindow>> windows;
    for (int index = 0; index < 5; ++index) {
        const auto name = "doc" + std::to_string(index) + ".md";
        // Only the second document is long enough to scroll; the others hold a single heading.
        const std::string text = index == 1 ? longText : "# Document " + std::to_string(index) + "\n";
        windows.push_back(std::make_unique<ViewWindow>(text, folder.write(name, text)));
    }
    auto& group = quillmere::DocumentTabs::shared();
    ASSERT_TRUE(spinUntil([&] { return group.windows().size() == 5; }));

    // The long one scrolled half-way, another edited.
    group.select(group.items().at(1));
    auto* reader = renderedReader(*windows[1]->view);
    ASSERT_NE(reader, nullptr);
    std::optional<std::string> scrolled;
    // The render is finished first so the full height is known before scrolling to half of it.
    // Over 500 px shows the scroll happened.
    reader->webView().callAsyncFunction(
        "await window.quillmereFinishRender(); window.scrollTo(0, document.documentElement.scrollHeight / 2);"
        "return window.scrollY;",
        {}, [&](auto json, auto error) { scrolled = json ? *json : error.value_or(""); });
    ASSERT_TRUE(spinUntil([&] { return scrolled.has_value(); }));
    ASSERT_GT(std::atof(scrolled->c_str()), 500);
    // Segments above the view still learn their heights for a moment, and the page holds the block at
    // the top of the view in place meanwhile: the position to keep is the one it settles at.
    double halfWay = -1;
    // The scroll is sampled every 300 ms until two samples in a row agree, within a 10 s bound.
    // halfWay starts at -1, so at least two samples are always taken.
    ASSERT_TRUE(spinUntil(
        [&] {
            const double before = halfWay;
            // The page announces no end of its measuring: the scroll is sampled until it holds.
            spinFor(300ms);
            halfWay = pageScroll(*reader);
            return halfWay == before;
        },
        10s));
    // An edit to a window not in front, which must survive the regrouping.
    windows[3]->write("# Document 3\n\nEdited.\n");
    auto* webView = &reader->webView();

    // Distinct frames among the five windows: 5 with separate windows, 1 when they share a tab
    // group.
    const auto frames = [&] {
        std::set<quillmere::platform::WindowFrame*> all;
        for (auto& window : windows) all.insert(window->window.frame());
        return all;
    };
    for (int round = 0; round < 2; ++round) {
        // The stored setting is changed with each mode change, so the two stay in step.
        defaults.set("windowOpeningMode", "windows");
        group.changeMode(quillmere::WindowOpeningMode::separateWindows);
        spinUntil([&] { return frames().size() == 5u; }, 10s);
        // Each document gets a window of its own, none lost or shown twice, and without the tab
        // bar.
        EXPECT_EQ(frames().size(), 5u) << "one window each, none lost or twice";
        for (auto& window : windows) EXPECT_TRUE(window->window.isVisible());
        EXPECT_FALSE(windows[1]->view->showsDocumentTabs());

        defaults.set("windowOpeningMode", "tabs");
        group.changeMode(quillmere::WindowOpeningMode::tabbed);
        // Regrouped into one frame holding all five windows, the first one selected.
        spinUntil([&] { return frames().size() == 1u && group.windows().size() == 5u; }, 10s);
        EXPECT_EQ(frames().size(), 1u);
        EXPECT_EQ(group.windows().size(), 5u);
        // The group had no windows: the first document window is selected.
        EXPECT_EQ(group.selectedWindow(), &windows[0]->window);
        EXPECT_TRUE(windows[1]->view->showsDocumentTabs());
    }
    // The same page, not reloaded: its scroll is where it was; the edit is kept.
    group.select(group.items().at(1));
    quillmere::test::waitForFrames(GTK_WIDGET(windows[1]->view->gobj()), 2);
    // Pointer equality shows the page object is the one from before both rounds, not a reload.
    EXPECT_EQ(&windows[1]->view->readingView().reader()->webView(), webView);
    // The scroll matches the settled sample within 2 px.
    EXPECT_NEAR(pageScroll(*reader), halfWay, 2);
    EXPECT_EQ(windows[3]->text(), "# Document 3\n\nEdited.\n");
    EXPECT_EQ(windows[0]->text(), "# Document 0\n");
    // Clearing closes every window through its destructor; the wait then lets the setting be
    // removed with nothing on screen.
    windows.clear();
    quillmere::test::waitUntilNoWindowShown();
    defaults.remove("windowOpeningMode");
}

// A tab makes its page when it first shows; the keyboard then goes to that page, not to the
// header's first button.
TEST_F(DocumentViewTest, ATabShownForTheFirstTimeReadsWithTheKeyboardOnItsPage) {
    auto& defaults = quillmere::platform::UserDefaults::standard();
    defaults.set("windowOpeningMode", "tabs");
    quillmere::test::TemporaryDirectory folder;
    std::vector<std::unique_ptr<ViewWindow>> windows;
    for (int index = 0; index < 4; ++index) {
        const std::string text = "# Document " + std::to_string(index) + "\n";
        windows.push_back(
            std::make_unique<ViewWindow>(text, folder.write("tab" + std::to_string(index) + ".md", text)));
    }
    auto& group = quillmere::DocumentTabs::shared();
    ASSERT_TRUE(spinUntil([&] { return group.windows().size() == 4; }));
    // The last tab is shown and rendered first, so the tabs visited after it include ones never
    // shown yet.
    group.select(group.items().at(3));
    ASSERT_NE(renderedReader(*windows[3]->view), nullptr);

    // Tabs 1 and 0 show for the first time here, while 3 comes back after being shown before. Each
    // must end with the keyboard on its page.
    for (const int index : {1, 3, 0}) {
        group.select(group.items().at(static_cast<std::size_t>(index)));
        auto& view = *windows[static_cast<std::size_t>(index)]->view;
        auto* reader = renderedReader(view);
        ASSERT_NE(reader, nullptr) << index;
        // The wait's result is ignored; the assertions below report where the keyboard went if it
        // never reached the page.
        spinUntil(
            [&] {
                auto* focus = view.get_root() ? view.get_root()->get_focus() : nullptr;
                return focus && (focus == &reader->widget() || focus->is_ancestor(reader->widget()));
            },
            5s);
        auto* focus = view.get_root() ? view.get_root()->get_focus() : nullptr;
        ASSERT_NE(focus, nullptr) << index;
        EXPECT_TRUE(focus == &reader->widget() || focus->is_ancestor(reader->widget()))
            << "tab " << index << ": the keyboard is on " << G_OBJECT_TYPE_NAME(focus->gobj());
    }
    windows.clear();
    quillmere::test::waitUntilNoWindowShown();
    defaults.remove("windowOpeningMode");
}

// The first save of an untitled document, a move or a rename gives the view a file: it becomes
// the most recent document.
TEST_F(DocumentViewTest, AFileTheViewGetsLaterBecomesTheMostRecentDocument) {
    quillmere::test::TemporaryDirectory folder;
    ViewWindow window("Draft\n");
    const auto saved = folder.write("saved.md", "Draft\n");
    // Giving the untitled view a file puts it first among recent documents, under its canonical
    // path.
    window.setFile(saved);
    auto& store = quillmere::RecentDocumentsStore::shared();
    ASSERT_FALSE(store.recentItems().empty());
    EXPECT_EQ(store.recentItems().front().id, std::filesystem::canonical(saved).string());

    const auto moved = folder.path() / "moved.md";
    // The file is renamed on disk before setFile, because canonical needs the path to exist. The
    // new path then becomes the first recent item.
    std::filesystem::rename(saved, moved);
    window.setFile(moved);
    EXPECT_EQ(store.recentItems().front().id, std::filesystem::canonical(moved).string());
}
