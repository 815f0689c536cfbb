// SPDX-License-Identifier: GPL-3.0-or-later
// Tab groups with real windows and frames, on light documents (no document view).
#include "tabs/DocumentTabs.h"

#include "tabs/CustomTabScrollBar.h"
#include "tabs/DocumentTab.h"
#include "tabs/DocumentTabBar.h"

#include "support/TestSupport.h"
#include "support/Waits.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Document.h"
#include "documents/Notifications.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace quillmere {
namespace {

using platform::Document;
using platform::DocumentController;
using platform::Window;

// What a document's window-making saw of the groups while it ran.
struct WhileMaking {
    // The group DocumentTabs::current() returned during makeWindowControllers.
    DocumentTabs* current = nullptr;
    // The group DocumentTabs::owner() returned for the new window at that moment.
    DocumentTabs* owner = nullptr;
    // Whether the window's own registerWindow call made the group report it as a member.
    bool joinedItself = false;
};

// A text document for tests: read keeps the bytes as the text, and data hands the text back
// unchanged.
class LightDocument final : public Document {
public:
    std::string text;
    // Static and shared by every instance. When false, the document gets no window controller,
    // which makes opens and new tabs fail. SetUp sets it back to true.
    static inline bool makesWindows = true;
    // One record per makeWindowControllers call, in call order; SetUp clears it.
    static inline std::vector<WhileMaking> seen;

    std::optional<platform::Error> read(std::string bytes, const std::string&) override {
        // Any '\xff' byte fails the read with an encoding error, which lets a test write a file
        // that cannot be read.
        if (bytes.find('\xff') != std::string::npos)
            return platform::Error{
                platform::Error::kFileDomain, platform::Error::kFileReadInapplicableStringEncoding, {}};
        text = bytes;
        return std::nullopt;
    }
    std::string data(const std::string&) override { return text; }

    void makeWindowControllers() override {
        // Leaves the document without any window, the case the open and newTab failure test
        // checks.
        if (!makesWindows) return;
        auto window = std::make_unique<Window>("QuillmereDocument");
        auto* raw = window.get();
        addWindowController(std::make_unique<platform::WindowController>(std::move(window)));
        // A document view asks for its group and joins it as soon as it knows its window.
        WhileMaking record{&DocumentTabs::current(), &DocumentTabs::owner(*raw), false};
        auto& group = DocumentTabs::owner(*raw);
        group.registerWindow(*raw, WindowOpeningMode::tabbed);
        // The three-file test expects this to be false: a registration made while the group is
        // preparing the document does not yet show in contains().
        record.joinedItself = group.contains(*raw);
        seen.push_back(record);
    }
};

// Every document it makes is a LightDocument, whatever the type name. The open action is empty, so
// nothing interactive ever runs.
class LightController final : public DocumentController {
public:
    void openDocumentAction() override {}

protected:
    std::shared_ptr<Document> makeDocument(const std::string&) override { return std::make_shared<LightDocument>(); }
};

// A function-local static, built on first use and kept for the whole test program. SetUp calls it
// first and then checks that it is the shared controller.
LightController& controller() {
    static LightController instance;
    return instance;
}

// What an open's completion handler received. Left default-built, with a null document, when the
// open never answered.
struct Opened {
    std::shared_ptr<Document> document;
    bool alreadyOpen = false;
    std::optional<platform::Error> error;
};

class DocumentTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        (void)controller();
        ASSERT_EQ(&DocumentController::shared(), &controller());
        // Alerts with a single button are answered with that button. Others, such as the save
        // review, get reviewAnswer, so a test picks cancel or discard beforehand.
        platform::Alert::setResponder([this](const platform::AlertRequest& request) -> std::optional<std::string> {
            if (request.buttons.size() == 1) return request.buttons.front().id;
            return reviewAnswer;
        });
        // These statics outlive each test, so they are reset here.
        LightDocument::makesWindows = true;
        LightDocument::seen.clear();
        setTabs(true);
    }

    void TearDown() override {
        if (!test::hasDisplay()) return;
        // Closing every document should empty the group. The assertions below require each test to
        // end with an empty shared group and no further group.
        auto documents = controller().documents();
        for (auto& document : documents) document->close();
        platform::MainQueue::drain();
        test::spinFor(std::chrono::milliseconds(20));
        platform::UserDefaults::standard().remove(Settings::kWindowOpeningMode);
        platform::Alert::setResponder({});
        ASSERT_TRUE(DocumentTabs::shared().windows().empty());
        ASSERT_EQ(DocumentTabs::groups().size(), 1u);
    }

    static void setTabs(bool tabs) {
        platform::UserDefaults::standard().set(Settings::kWindowOpeningMode, tabs ? "tabs" : "windows");
    }

    // Blocks by spinning the main loop until the completion handler runs. On timeout, the EXPECT
    // fails and an empty Opened is returned.
    Opened open(const std::filesystem::path& path, DocumentTabs& group = DocumentTabs::current()) {
        std::optional<Opened> result;
        group.openDocument(path, true, [&](auto document, bool alreadyOpen, auto error) {
            result = Opened{document, alreadyOpen, error};
        });
        EXPECT_TRUE(test::spinUntil([&] { return result.has_value(); }));
        return result.value_or(Opened{});
    }

    // The window of the document's first window controller, or null when there is no document or
    // no controller.
    static Window* windowOf(const std::shared_ptr<Document>& document) {
        if (!document || document->windowControllers().empty()) return nullptr;
        return document->windowControllers().front()->window();
    }

    test::TemporaryDirectory files;
    // Defaults to "discard", so an edited document closes without a cancel unless a test asks for
    // one.
    std::optional<std::string> reviewAnswer = std::string("discard");
};

TEST_F(DocumentTabsTest, ThreeFilesInTabModeArePagesOfOneFrameShowingTheLast) {
    auto a = open(files.write("a.md", "A")).document;
    auto b = open(files.write("b.md", "B")).document;
    auto c = open(files.write("c.md", "C")).document;
    ASSERT_TRUE(a && b && c);

    auto& group = DocumentTabs::shared();
    // Tabs follow opening order: a, b, c.
    EXPECT_EQ(group.windows(), (std::vector<Window*>{windowOf(a), windowOf(b), windowOf(c)}));
    EXPECT_EQ(group.selectedWindow(), windowOf(c));
    auto* frame = windowOf(c)->frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->get_visible());
    for (auto* window : group.windows()) EXPECT_EQ(window->frame(), frame);
    // The frame shows only the selected page; the other pages stay hidden.
    EXPECT_EQ(frame->visibleWindow(), windowOf(c));
    EXPECT_FALSE(windowOf(a)->isVisible());
    EXPECT_TRUE(windowOf(c)->isKeyWindow());

    std::vector<std::string> titles;
    for (auto& item : group.items()) titles.push_back(item.title + (item.isSelected ? "*" : ""));
    EXPECT_EQ(titles, (std::vector<std::string>{"a.md", "b.md", "c.md*"}));

    // The document's window-making saw the preparing group and could not join it itself.
    ASSERT_EQ(LightDocument::seen.size(), 3u);
    for (auto& seen : LightDocument::seen) {
        EXPECT_EQ(seen.current, &group);
        EXPECT_EQ(seen.owner, &group);
        EXPECT_FALSE(seen.joinedItself);
    }

    // Selection wraps around: +1 from c (index 2) goes to a (index 0), and -1 from a goes back to
    // c.
    group.selectRelative(1);
    EXPECT_EQ(group.selectedWindow(), windowOf(a));
    EXPECT_EQ(frame->visibleWindow(), windowOf(a));
    group.selectRelative(-1);
    EXPECT_EQ(group.selectedWindow(), windowOf(c));
    EXPECT_TRUE(windowOf(c)->isKeyWindow());
}

TEST_F(DocumentTabsTest, RepeatedOpensOfOneFileMakeOneDocumentAndAnswerEveryRequestInOrder) {
    const auto file = files.write("notes/plan.md", "# Plan");
    std::filesystem::create_directories(files.path() / "other");
    std::filesystem::create_symlink(file, files.path() / "link.md");

    auto& group = DocumentTabs::current();
    std::vector<std::pair<int, Opened>> answers;
    // Three spellings of one file: the direct path, a symlink to it, and a path through
    // "other/..". All three resolve to the same canonical path.
    const std::vector<std::filesystem::path> spellings{file, files.path() / "link.md",
                                                       files.path() / "other" / ".." / "notes" / "plan.md"};
    for (int index = 0; index < 3; ++index) {
        group.openDocument(spellings[static_cast<std::size_t>(index)], true,
                           [&answers, index](auto document, bool alreadyOpen, auto error) {
                               answers.emplace_back(index, Opened{document, alreadyOpen, error});
                           });
    }
    // One open runs for all three.
    ASSERT_EQ(group.pendingOpens().size(), 1u);
    EXPECT_EQ(group.pendingOpens().begin()->second.size(), 3u);

    ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 3; }));
    EXPECT_TRUE(group.pendingOpens().empty());
    EXPECT_EQ(controller().documents().size(), 1u);
    for (int index = 0; index < 3; ++index) {
        // Handlers are answered in the order the requests were made.
        EXPECT_EQ(answers[static_cast<std::size_t>(index)].first, index);
        EXPECT_EQ(answers[static_cast<std::size_t>(index)].second.document, answers[0].second.document);
        EXPECT_FALSE(answers[static_cast<std::size_t>(index)].second.error);
    }
    auto document = answers[0].second.document;
    ASSERT_TRUE(document);
    // The document is keyed by the canonical path, not by any of the spellings used.
    EXPECT_EQ(document->fileURL(), std::filesystem::canonical(file));
    EXPECT_TRUE(windowOf(document)->isKeyWindow());

    // Later, once more: the document already open comes forward.
    open(files.write("other.md", "x"));
    // In tab mode, opening other.md selects it and hides the earlier page.
    EXPECT_FALSE(windowOf(document)->isVisible());
    auto again = open(spellings[2]);
    EXPECT_TRUE(again.alreadyOpen);
    EXPECT_EQ(again.document, document);
    EXPECT_TRUE(windowOf(document)->isVisible());
    // The reopen made no new document: plan.md and other.md make two.
    EXPECT_EQ(controller().documents().size(), 2u);
}

TEST_F(DocumentTabsTest, AHandlerOpeningTheSameFileAgainStartsANewOpen) {
    const auto file = files.write("x.md", "x");
    auto& group = DocumentTabs::current();
    int answers = 0;
    // The second request is made from inside the first answer. It must get an answer of its own,
    // reporting the document as already open, rather than being lost with the open that is
    // finishing.
    group.openDocument(file, true, [&](auto, bool, auto) {
        ++answers;
        group.openDocument(file, true, [&](auto, bool alreadyOpen, auto) {
            EXPECT_TRUE(alreadyOpen);
            ++answers;
        });
        EXPECT_EQ(group.pendingOpens().size(), 1u);
    });
    // answers reaching 2 shows that both handlers ran.
    ASSERT_TRUE(test::spinUntil([&] { return answers == 2; }));
}

TEST_F(DocumentTabsTest, TheFiftyFirstWindowBeepsAndLeavesNoHiddenDocument) {
    // Fifty opens fill the group up to its limit.
    for (int index = 0; index < 50; ++index) {
        ASSERT_TRUE(open(files.write("f" + std::to_string(index) + ".md", "x")).document);
    }
    auto& group = DocumentTabs::shared();
    ASSERT_EQ(group.windows().size(), 50u);
    const int beeps = platform::Application::shared().beepCount();

    const auto extra = files.write("f50.md", "x");
    auto refused = open(extra);
    // The refused open only beeps. It reports neither a document nor an error.
    EXPECT_EQ(platform::Application::shared().beepCount(), beeps + 1);
    EXPECT_FALSE(refused.document);
    EXPECT_FALSE(refused.error);
    EXPECT_FALSE(controller().documentForURL(extra));
    EXPECT_EQ(controller().documents().size(), 50u);
    EXPECT_EQ(group.windows().size(), 50u);
    // No window outside the group was left behind by the refused open.
    for (auto* window : Window::all()) {
        if (!window->isClosed()) {
            EXPECT_TRUE(group.contains(*window));
        }
    }

    // Fifty tabs and none of them empty: a new tab only beeps.
    EXPECT_FALSE(group.newTab());
    // A full group with no ready empty tab to reuse cannot take a new one, so newTab returns null
    // and beeps.
    EXPECT_EQ(platform::Application::shared().beepCount(), beeps + 2);
    EXPECT_EQ(controller().documents().size(), 50u);
}

TEST_F(DocumentTabsTest, WindowModeShowsTheWindowOnItsOwnOutsideEveryGroup) {
    setTabs(false);
    auto a = open(files.write("a.md", "A")).document;
    auto b = open(files.write("b.md", "B")).document;
    ASSERT_TRUE(a && b);
    // With the setting on windows, opened windows never join the shared group.
    EXPECT_TRUE(DocumentTabs::shared().windows().empty());
    EXPECT_TRUE(windowOf(a)->isVisible());
    EXPECT_TRUE(windowOf(b)->isVisible());
    // Each window has its own frame.
    EXPECT_NE(windowOf(a)->frame(), windowOf(b)->frame());
    EXPECT_TRUE(windowOf(b)->isKeyWindow());
}

TEST_F(DocumentTabsTest, NewTabReusesTheReadyEmptyTab) {
    auto& group = DocumentTabs::shared();
    // A new tab is an untitled document that counts as ready until it is edited.
    auto empty = group.newTab();
    ASSERT_TRUE(empty);
    auto file = open(files.write("a.md", "A")).document;
    EXPECT_EQ(group.selectedWindow(), windowOf(file));

    // Rather than adding a tab, newTab selects the existing ready one again; the window and
    // document counts stay at 2.
    EXPECT_EQ(group.newTab(), empty);
    EXPECT_EQ(group.selectedWindow(), windowOf(empty));
    EXPECT_EQ(group.windows().size(), 2u);
    EXPECT_EQ(controller().documents().size(), 2u);

    // An edited empty tab is no longer ready.
    empty->updateChangeCount(platform::ChangeKind::done);
    // The edited tab is not ready any more, so a third tab is made.
    auto fresh = group.newTab();
    EXPECT_TRUE(fresh);
    EXPECT_NE(fresh, empty);
    EXPECT_EQ(group.windows().size(), 3u);
}

TEST_F(DocumentTabsTest, NewWindowMakesAFurtherGroupOnlyInTabMode) {
    setTabs(false);
    // In window mode, newWindow makes a document but no further group.
    DocumentTabs::newWindow();
    EXPECT_EQ(DocumentTabs::groups().size(), 1u);
    EXPECT_EQ(controller().documents().size(), 1u);

    setTabs(true);
    DocumentTabs::newWindow();
    auto groups = DocumentTabs::groups();
    ASSERT_EQ(groups.size(), 2u);
    // In tab mode, it makes a second group whose only window is a ready new tab, key, and the
    // current group.
    ASSERT_EQ(groups[1]->windows().size(), 1u);
    auto* window = groups[1]->windows().front();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(&DocumentTabs::current(), groups[1]);
    EXPECT_TRUE(DocumentTabs::isReadyNewTab(*window));

    // Files go to the group of the key window, and a window belongs to one group only.
    auto a = open(files.write("a.md", "A")).document;
    EXPECT_TRUE(groups[1]->contains(*windowOf(a)));
    // Registering a window in another group moves it there. The further group keeps its own
    // selection and frame.
    DocumentTabs::shared().registerWindow(*windowOf(a), WindowOpeningMode::tabbed);
    EXPECT_TRUE(DocumentTabs::shared().contains(*windowOf(a)));
    EXPECT_FALSE(groups[1]->contains(*windowOf(a)));
    EXPECT_EQ(groups[1]->selectedWindow(), window);
    EXPECT_NE(window->frame(), windowOf(a)->frame());
    EXPECT_TRUE(window->frame()->get_visible());

    // Closing the further group's last tab removes the group.
    DocumentTabs::documentOf(*window)->close();
    EXPECT_EQ(DocumentTabs::groups().size(), 1u);
}

TEST_F(DocumentTabsTest, AFileOpenInAnotherGroupIsBroughtForwardThere) {
    auto a = open(files.write("a.md", "A")).document;
    DocumentTabs::newWindow();
    auto* further = DocumentTabs::groups().at(1);
    ASSERT_EQ(&DocumentTabs::current(), further);

    // The file is already open in the shared group, so the request made from the further group
    // brings it forward in the shared group instead of adding it.
    auto again = open(*a->fileURL(), *further);
    EXPECT_TRUE(again.alreadyOpen);
    EXPECT_EQ(again.document, a);
    EXPECT_TRUE(DocumentTabs::shared().contains(*windowOf(a)));
    EXPECT_FALSE(further->contains(*windowOf(a)));
    EXPECT_EQ(further->windows().size(), 1u);
    EXPECT_TRUE(windowOf(a)->isKeyWindow());
    // Bringing it forward makes its group current again.
    EXPECT_EQ(&DocumentTabs::current(), &DocumentTabs::shared());
}

TEST_F(DocumentTabsTest, LookupsFollowTheKeyWindowThenTheLastActiveGroup) {
    auto a = open(files.write("a.md", "A")).document;
    DocumentTabs::newWindow();
    auto* further = DocumentTabs::groups().at(1);
    EXPECT_EQ(&DocumentTabs::current(), further);
    // owner() reports the group a window belongs to, whichever group is current.
    EXPECT_EQ(&DocumentTabs::owner(*windowOf(a)), &DocumentTabs::shared());

    // A non-document window in front: no key document window, so the last active group.
    Gtk::Window settings;
    // The settings window is tracked as a non-document window, so while it is shown no document
    // window is key.
    Window::trackNonDocumentWindow(settings);
    settings.set_visible(true);
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_EQ(&DocumentTabs::current(), further);
    // Selecting a tab makes the shared group the last active one, even though its window does not
    // become key.
    DocumentTabs::shared().select(DocumentTabs::shared().items().front());
    EXPECT_EQ(&DocumentTabs::current(), &DocumentTabs::shared());
    // Activated below the settings window, which stays key.
    EXPECT_EQ(Window::keyNonDocumentWindow(), &settings);
    EXPECT_TRUE(windowOf(a)->isVisible());
    settings.set_visible(false);
}

// Counts the posts of "documentTabGroupsDidChange" while it lives.
struct GroupChangeCounter {
    int posts = 0;
    // The handler captures this, so the counter has to stay where it was made for as long as it
    // observes.
    platform::NotificationCenter::Observer observer = platform::NotificationCenter::defaultCenter().addObserver(
        notifications::kDocumentTabGroupsDidChange, [this] { ++posts; });
};

TEST_F(DocumentTabsTest, WindowModeGivesEveryTabItsOwnWindowBelowTheKeySettingsWindow) {
    auto a = open(files.write("a.md", "A")).document;
    auto b = open(files.write("b.md", "B")).document;
    auto c = open(files.write("c.md", "C")).document;
    ASSERT_TRUE(a && b && c);
    auto& group = DocumentTabs::shared();
    // b, the selected tab, is the anchor whose frame the mode change keeps.
    group.select(group.items().at(1));
    auto* frameOfB = windowOf(b)->frame();

    Gtk::Window settings;
    Window::trackNonDocumentWindow(settings);
    settings.set_visible(true);
    ASSERT_EQ(Window::keyNonDocumentWindow(), &settings);

    GroupChangeCounter counter;
    setTabs(false);
    // The setting is changed first, then the group is told. One change posts once.
    group.changeMode(WindowOpeningMode::separateWindows);
    EXPECT_EQ(counter.posts, 1);
    EXPECT_TRUE(group.windows().empty());
    EXPECT_TRUE(group.items().empty());
    EXPECT_EQ(group.selectedWindow(), nullptr);
    std::set<platform::WindowFrame*> frames;
    for (auto& document : {a, b, c}) {
        auto* window = windowOf(document);
        EXPECT_TRUE(window->isVisible());
        ASSERT_NE(window->frame(), nullptr);
        EXPECT_EQ(window->frame()->windows().size(), 1u);
        frames.insert(window->frame());
    }
    // Three distinct frames, each holding a single window.
    EXPECT_EQ(frames.size(), 3u);
    // The anchor keeps its frame; the others have new ones.
    EXPECT_EQ(windowOf(b)->frame(), frameOfB);
    EXPECT_EQ(Window::keyNonDocumentWindow(), &settings);
    platform::MainQueue::drain();
    // The settings window stays key even after queued work has run.
    EXPECT_EQ(Window::keyNonDocumentWindow(), &settings);
    settings.set_visible(false);
}

TEST_F(DocumentTabsTest, WindowModeWithoutASettingsWindowMakesTheAnchorKey) {
    auto a = open(files.write("a.md", "A")).document;
    auto b = open(files.write("b.md", "B")).document;
    auto& group = DocumentTabs::shared();
    // a is selected and becomes the anchor.
    group.select(group.items().front());
    GroupChangeCounter counter;
    setTabs(false);
    group.changeMode(WindowOpeningMode::separateWindows);
    EXPECT_EQ(counter.posts, 1);
    // With no settings window shown, the anchor takes the keyboard.
    EXPECT_TRUE(windowOf(a)->isKeyWindow());
    EXPECT_TRUE(windowOf(b)->isVisible());
    EXPECT_NE(windowOf(a)->frame(), windowOf(b)->frame());
}

TEST_F(DocumentTabsTest, TabModeGathersTheSeparateWindowsAndSelectsTheFirst) {
    setTabs(false);
    auto a = open(files.write("a.md", "A")).document;
    auto b = open(files.write("b.md", "B")).document;
    auto c = open(files.write("c.md", "C")).document;
    auto& group = DocumentTabs::shared();
    ASSERT_TRUE(group.windows().empty());

    GroupChangeCounter counter;
    setTabs(true);
    // Separate windows join in the order they were opened, and the first becomes selected.
    DocumentTabs::current().changeMode(WindowOpeningMode::tabbed);
    EXPECT_EQ(counter.posts, 1);
    EXPECT_EQ(group.windows(), (std::vector<Window*>{windowOf(a), windowOf(b), windowOf(c)}));
    EXPECT_EQ(group.selectedWindow(), windowOf(a));
    EXPECT_TRUE(windowOf(a)->isVisible());
    EXPECT_FALSE(windowOf(b)->isVisible());
    auto* frame = windowOf(a)->frame();
    for (auto* window : group.windows()) EXPECT_EQ(window->frame(), frame);

    // Again with everything gathered: nothing joins, the selection stays, one more post.
    group.select(group.items().at(2));
    // Changing to tab mode again is still posted, even with nothing left to gather.
    group.changeMode(WindowOpeningMode::tabbed);
    EXPECT_EQ(counter.posts, 2);
    EXPECT_EQ(group.windows().size(), 3u);
    EXPECT_EQ(group.selectedWindow(), windowOf(c));
    EXPECT_TRUE(windowOf(c)->isKeyWindow());

    // And back: three windows, none lost, none twice.
    setTabs(false);
    // Splitting again gives each of the three windows a frame of its own, and every one is shown.
    group.changeMode(WindowOpeningMode::separateWindows);
    std::set<platform::WindowFrame*> frames;
    for (auto& document : {a, b, c}) {
        EXPECT_TRUE(windowOf(document)->isVisible());
        frames.insert(windowOf(document)->frame());
    }
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(counter.posts, 3);
}

TEST_F(DocumentTabsTest, TabModeTakesWindowsOutOfOtherGroupsUpToTheLimit) {
    setTabs(false);
    std::vector<std::shared_ptr<Document>> documents;
    // 52 separate windows, two more than a group may hold.
    for (int index = 0; index < 52; ++index)
        documents.push_back(open(files.write("f" + std::to_string(index) + ".md", "x")).document);
    setTabs(true);
    // Gathering stops at the limit: 52 - 2 leaves kMaxWindows in the group.
    DocumentTabs::current().changeMode(WindowOpeningMode::tabbed);
    auto& group = DocumentTabs::current();
    EXPECT_EQ(group.windows().size(), DocumentTabs::kMaxWindows);
    // The two beyond the limit stay separate windows, still shown.
    EXPECT_TRUE(windowOf(documents[50])->isVisible());
    EXPECT_TRUE(windowOf(documents[51])->isVisible());
    EXPECT_FALSE(group.contains(*windowOf(documents[51])));
}

TEST_F(DocumentTabsTest, CloseActiveTabReviewsAndSelectsTheRightNeighbour) {
    auto a = open(files.write("a.md", "A")).document;
    auto b = open(files.write("b.md", "B")).document;
    auto c = open(files.write("c.md", "C")).document;
    auto& group = DocumentTabs::shared();
    group.select(group.items()[1]);
    // Marking b edited and refreshing updates its item, so closing it triggers a review.
    b->updateChangeCount(platform::ChangeKind::done);
    group.refresh();
    EXPECT_TRUE(group.items()[1].isEdited);

    // Cancelled: the tab stays as it was.
    reviewAnswer = "cancel";
    platform::Alert::clearShown();
    // The review is answered after the call returns, so the test spins until the alert is recorded
    // and then drains the queue.
    group.closeActiveTab();
    ASSERT_TRUE(test::spinUntil([] { return !platform::Alert::shown().empty(); }));
    platform::MainQueue::drain();
    EXPECT_EQ(group.windows().size(), 3u);
    EXPECT_EQ(group.selectedWindow(), windowOf(b));

    reviewAnswer = "discard";
    group.closeActiveTab();
    ASSERT_TRUE(test::spinUntil([&] { return group.windows().size() == 2; }));
    EXPECT_TRUE(b->isClosed());
    // The tab to the right of the closed one, c, becomes selected, shown and key.
    EXPECT_EQ(group.selectedWindow(), windowOf(c));
    EXPECT_TRUE(windowOf(c)->isVisible());
    EXPECT_TRUE(windowOf(c)->isKeyWindow());
    // One alert for the cancelled review and one for the discarded one.
    EXPECT_EQ(platform::Alert::shown().size(), 2u);

    // An unedited tab closes without a review.
    group.close(group.items()[0]);
    ASSERT_TRUE(test::spinUntil([&] { return group.windows().size() == 1; }));
    EXPECT_TRUE(a->isClosed());
    EXPECT_EQ(group.selectedWindow(), windowOf(c));
    // No new alert: a was unedited and closed without a review.
    EXPECT_EQ(platform::Alert::shown().size(), 2u);
}

TEST_F(DocumentTabsTest, AFileGoesIntoTheEmptyTabInPlace) {
    auto& group = DocumentTabs::shared();
    auto empty = group.newTab();
    auto* window = windowOf(empty);
    const auto file = files.write("in place.md", "text");
    std::filesystem::path registered;
    // The registrar records the path the controller passes on when it adds a recent document.
    platform::DocumentController::setRecentDocumentsRegistrar(
        [&](const std::filesystem::path& url) { registered = url; });

    // The file is read into the empty tab's own document; no new window or document is made.
    EXPECT_TRUE(group.openFileInEmptyTab(file, *window));
    platform::DocumentController::setRecentDocumentsRegistrar({});
    EXPECT_EQ(DocumentTabs::documentOf(*window), empty);
    // The document and window now carry the canonical path, and the title becomes the file name.
    EXPECT_EQ(empty->fileURL(), std::filesystem::canonical(file));
    EXPECT_FALSE(empty->isDocumentEdited());
    EXPECT_EQ(window->title(), "in place.md");
    EXPECT_EQ(window->representedFile(), std::filesystem::canonical(file));
    EXPECT_EQ(group.items().front().title, "in place.md");
    EXPECT_EQ(registered, std::filesystem::canonical(file));
    EXPECT_EQ(static_cast<LightDocument&>(*empty).text, "text");

    // It has a file now: the next file is not for this window.
    EXPECT_FALSE(group.openFileInEmptyTab(files.write("next.md", "n"), *window));
}

TEST_F(DocumentTabsTest, AnEmptyTabGivesWayToTheTabThatAlreadyShowsTheFile) {
    auto& group = DocumentTabs::shared();
    const auto file = files.write("a.md", "A");
    auto a = open(file).document;
    auto empty = group.newTab();
    ASSERT_EQ(group.selectedWindow(), windowOf(empty));

    // "./a.md" names the already open file. The empty tab closes and the tab that shows the file
    // is selected instead.
    EXPECT_TRUE(group.openFileInEmptyTab(files.path() / "." / "a.md", *windowOf(empty)));
    EXPECT_TRUE(empty->isClosed());
    EXPECT_EQ(group.windows(), std::vector<Window*>{windowOf(a)});
    EXPECT_EQ(group.selectedWindow(), windowOf(a));
    EXPECT_TRUE(windowOf(a)->isVisible());
}

TEST_F(DocumentTabsTest, AnUnreadableFileLeavesTheEmptyTabAndShowsTheError) {
    auto& group = DocumentTabs::shared();
    auto empty = group.newTab();
    const auto presented = platform::Application::shared().presentedErrors().size();

    // The call still returns true, so the file is taken as handled even though the read failed.
    // The error is presented, and the tab stays empty and ready.
    EXPECT_TRUE(group.openFileInEmptyTab(files.write("bad.md", "\xff\xfe"), *windowOf(empty)));
    ASSERT_EQ(platform::Application::shared().presentedErrors().size(), presented + 1);
    EXPECT_EQ(platform::Application::shared().presentedErrors().back().code,
              platform::Error::kFileReadInapplicableStringEncoding);
    EXPECT_FALSE(empty->fileURL());
    EXPECT_FALSE(empty->isClosed());
    EXPECT_TRUE(DocumentTabs::isReadyNewTab(*windowOf(empty)));

    // An edited empty tab is not offered the file.
    empty->updateChangeCount(platform::ChangeKind::done);
    // An edited empty tab declines the file and returns false.
    EXPECT_FALSE(group.openFileInEmptyTab(files.write("good.md", "g"), *windowOf(empty)));
}

TEST_F(DocumentTabsTest, ADocumentWithoutAWindowFailsTheOpenAndNewTab) {
    LightDocument::makesWindows = false;
    auto failed = open(files.write("a.md", "A"));
    ASSERT_TRUE(failed.error);
    // A document that makes no window fails the open with kFileReadUnknown. The group stops
    // preparing, so later opens are not blocked.
    EXPECT_EQ(failed.error->code, platform::Error::kFileReadUnknown);
    EXPECT_FALSE(DocumentTabs::current().isPreparingDocument());

    const auto presented = platform::Application::shared().presentedErrors().size();
    EXPECT_FALSE(DocumentTabs::shared().newTab());
    ASSERT_EQ(platform::Application::shared().presentedErrors().size(), presented + 1);
    const auto& error = platform::Application::shared().presentedErrors().back();
    // newTab presents an application error with domain "Quillmere" and code 1 instead of returning
    // a tab.
    EXPECT_EQ(error, platform::Error::application("The new document window could not be created."));
    EXPECT_EQ(error.domain, "Quillmere");
    EXPECT_EQ(error.code, 1);
    // Set back here as well as in SetUp, since the flag is static.
    LightDocument::makesWindows = true;
}

// The tab strip for the shared group, in a window of its own, driven by the X server's pointer.
class TabStripPointerTest : public DocumentTabsTest {
protected:
    // Skips when xdotool is missing. Rename actions only count, and every alert answered counts as
    // one review.
    void SetUp() override {
        QUILLMERE_REQUIRE_XDOTOOL();
        DocumentTabsTest::SetUp();
        previousActions =
            DocumentTabBar::setDocumentActions({.renameOrSave = [this](Window&, const auto&) { ++renames; }});
        platform::Alert::setResponder([this](const platform::AlertRequest& request) -> std::optional<std::string> {
            ++reviews;
            if (request.buttons.size() == 1) return request.buttons.front().id;
            return reviewAnswer;
        });
    }
    void TearDown() override {
        // The strip is detached and destroyed before the base TearDown closes the documents it
        // shows.
        if (stripWindow) stripWindow->unset_child();
        strip.reset();
        stripWindow.reset();
        // The document actions are static, so the earlier set is put back for the following tests.
        DocumentTabBar::setDocumentActions(previousActions);
        DocumentTabsTest::TearDown();
    }

    void openTabs(int count) {
        for (int index = 0; index < count; ++index)
            documents.push_back(open(files.write("t" + std::to_string(index) + ".md", "T")).document);
    }

    void showStrip(int width) {
        stripWindow = std::make_unique<Gtk::Window>();
        stripWindow->set_title("quillmere-tab-strip-test");
        stripWindow->set_decorated(false);
        // 100 px high, with the strip aligned to the top.
        stripWindow->set_default_size(width, 100);
        strip = std::make_unique<DocumentTabBar>("New Tab");
        strip->set_valign(Gtk::Align::START);
        strip->setTabs(&DocumentTabs::shared());
        stripWindow->set_child(*strip);
        stripWindow->present();
        ASSERT_TRUE(test::spinUntil([&] { return strip->get_width() > 0 && strip->tabWidth() > 0; }));
        test::waitForFrames(GTK_WIDGET(stripWindow->gobj()), 2);
    }

    // Raises the strip's window over the document frames (no window manager here) and runs the
    // xdotool command in it.
    bool input(const std::string& command) {
        // xdotool finds the undecorated window by its title; "%1" in the command refers to that
        // window. The exit status shows only whether the command ran, and the wait afterwards lets
        // GTK handle the input.
        const std::string line = "xdotool search --name quillmere-tab-strip-test windowraise windowfocus --sync " +
                                 command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        test::waitForInput(GTK_WIDGET(stripWindow->gobj()));
        return ran;
    }
    std::string pointAt(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5) {
        graphene_rect_t bounds;
        // Bounds are in the strip window's coordinates. fx and fy pick a point inside the widget
        // as fractions of its size, truncated to whole pixels.
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(stripWindow->gobj()), &bounds));
        return std::to_string(static_cast<int>(bounds.origin.x + bounds.size.width * fx)) + " " +
               std::to_string(static_cast<int>(bounds.origin.y + bounds.size.height * fy));
    }
    std::string click(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5) {
        return "mousemove --window %1 --sync " + pointAt(widget, fx, fy) + " click 1";
    }
    // Tab widgets are looked up again on every call, because closing a tab rebuilds the list.
    DocumentTab& tab(std::size_t index) { return *strip->tabWidgets().at(index); }

    std::vector<std::shared_ptr<Document>> documents;
    std::unique_ptr<Gtk::Window> stripWindow;
    std::unique_ptr<DocumentTabBar> strip;
    DocumentTabBar::DocumentActions previousActions;
    int renames = 0;
    int reviews = 0;
};

TEST_F(TabStripPointerTest, ClickingATabSelectsItAndItsTitleRenamesOnlyAfterTwoSeconds) {
    openTabs(3);
    showStrip(900);
    // The cooldown's 2 s pass on the manual clock, when the test says so.
    struct ManualClock {
        // MainQueue timers then advance only when the test calls advance(), and the destructor
        // switches the real clock back on even when an assertion fails.
        ManualClock() { platform::MainQueue::useManualClock(true); }
        ~ManualClock() { platform::MainQueue::useManualClock(false); }
    } manualClock;
    auto& group = DocumentTabs::shared();
    ASSERT_EQ(group.selectedWindow(), windowOf(documents[2]));
    // Left of the middle: the title, not the close button.
    ASSERT_TRUE(input(click(tab(0), 0.3)));
    EXPECT_EQ(group.selectedWindow(), windowOf(documents[0]));
    // Selecting the tab by a click starts its rename cooldown.
    EXPECT_TRUE(tab(0).isRenameCooldownActive());
    // Within the cooldown the selected title does nothing.
    ASSERT_TRUE(input(click(tab(0), 0.3)));
    {
        EXPECT_EQ(renames, 0);
        EXPECT_FALSE(tab(0).isTitleHovering());
    }
    const int before = renames;
    // The pointer rests on the title: the highlight comes when the 2 s pass.
    platform::MainQueue::advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(tab(0).isRenameCooldownActive());
    EXPECT_TRUE(tab(0).isTitleHovering());
    // A click on the title of the selected tab now runs the rename action once.
    ASSERT_TRUE(input(click(tab(0), 0.3)));
    EXPECT_EQ(renames, before + 1);
}

TEST_F(TabStripPointerTest, TheCloseButtonClosesAndReviewsAnEditedDocument) {
    openTabs(3);
    showStrip(900);
    auto& group = DocumentTabs::shared();
    // An unselected, unhovered tab's close button is faint but works.
    EXPECT_DOUBLE_EQ(tab(0).closeButtonOpacity(), 0.35);
    // 97% of the tab's width lands on its close button.
    ASSERT_TRUE(input(click(tab(0), 0.97)));
    EXPECT_TRUE(test::spinUntil([&] { return group.windows().size() == 2; }, std::chrono::seconds(3)));
    EXPECT_EQ(reviews, 0);
    // The strip rebuilds its tabs after the close, so tab(0) is now documents[1].
    EXPECT_TRUE(test::spinUntil([&] { return strip->tabWidgets().size() == 2; }, std::chrono::seconds(3)));

    // An edited document asks first; cancelling keeps the tab.
    documents[1]->updateChangeCount(platform::ChangeKind::done);
    group.refresh();
    reviewAnswer = "cancel";
    ASSERT_TRUE(input(click(tab(0), 0.97)));
    // One review, answered cancel: the tab and its window stay.
    EXPECT_TRUE(test::spinUntil([&] { return reviews == 1; }, std::chrono::seconds(3)));
    platform::MainQueue::drain();
    // The cancelled close may still redraw the strip, so the test waits two frames before clicking
    // the same spot again.
    test::waitForFrames(GTK_WIDGET(stripWindow->gobj()), 2);
    EXPECT_EQ(group.windows().size(), 2u);
    reviewAnswer = "discard";
    ASSERT_TRUE(input(click(tab(0), 0.97)));
    EXPECT_TRUE(test::spinUntil([&] { return group.windows().size() == 1; }, std::chrono::seconds(3)));
    // The second click reviews again and discards, so the count reaches 2.
    EXPECT_EQ(reviews, 2);
}

TEST_F(TabStripPointerTest, TheThinBarJumpsDragsAndTheWheelScrollsTheRow) {
    openTabs(30);
    // 30 tabs at 700 px overflow the row, so the thin bar appears.
    showStrip(700);
    auto& controller = strip->scrollController();
    auto& bar = strip->scrollBar();
    ASSERT_TRUE(bar.layout().overflow);
    const auto layout = [&] { return bar.layout(); };
    // The last tab is selected and kept in view: the row sits at its end.
    EXPECT_NEAR(controller.scrollOffset(), layout().maxOffset, 1);
    EXPECT_TRUE(strip->fades().leading);
    EXPECT_FALSE(strip->fades().trailing);

    // Pressing beside the thumb centres the thumb on the pointer.
    const double barWidth = bar.get_width();
    const double pressX = barWidth * 0.25;
    ASSERT_TRUE(input("mousemove --window %1 --sync " + pointAt(bar, 0.25, 0.8) + " click 1"));
    const auto before = layout();
    // For example, with track 500, thumbLength 100 and pressX 175: (175 - 50) / 500 = 0.25, so the
    // offset becomes 0.25 × maxOffset. The tolerance is one pixel of track in offset units, plus
    // 1.
    const double expected =
        std::clamp((static_cast<int>(pressX) - before.thumbLength / 2) / before.track, 0.0, 1.0) * before.maxOffset;
    EXPECT_NEAR(controller.scrollOffset(), expected, before.maxOffset / before.track + 1);
    EXPECT_TRUE(strip->fades().leading);
    EXPECT_TRUE(strip->fades().trailing);

    // Dragging the thumb 40 px moves the row by 40 px scaled by the range over the track.
    const auto start = layout();
    // The drag starts at the thumb's centre, at 80% of the bar's height.
    const int thumbCentre = static_cast<int>(start.thumbX + start.thumbLength / 2);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(bar.gobj(), GTK_WIDGET(stripWindow->gobj()), &bounds));
    const int x = static_cast<int>(bounds.origin.x) + thumbCentre;
    const int y = static_cast<int>(bounds.origin.y + bounds.size.height * 0.8);
    const double offsetBefore = controller.scrollOffset();
    ASSERT_TRUE(input("mousemove --window %1 --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1"));
    // Four 10 px moves make 40 px. With track 500 and maxOffset 2000, that moves the row by 40 /
    // 500 × 2000 = 160.
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(input("mousemove --window %1 --sync " + std::to_string(x + step * 10) + " " + std::to_string(y)));
    EXPECT_TRUE(controller.isDragging());
    ASSERT_TRUE(input("mouseup 1"));
    EXPECT_FALSE(controller.isDragging());
    EXPECT_NEAR(controller.scrollOffset() - offsetBefore, 40 / start.track * start.maxOffset, 2);

    // A mouse wheel turned down over the tabs scrolls the row towards its end, up back.
    const double atWheel = controller.scrollOffset();
    // X buttons 4 and 5 are the wheel up and down; button 5 scrolls towards the end of the row.
    ASSERT_TRUE(input("mousemove --window %1 --sync " + pointAt(*strip, 0.5, 0.4) + " click 5"));
    EXPECT_GT(controller.scrollOffset(), atWheel);
    const double down = controller.scrollOffset();
    ASSERT_TRUE(input("click 4 click 4"));
    EXPECT_LT(controller.scrollOffset(), down);
    EXPECT_TRUE(controller.isRecentlyScrolled());
}

}  // namespace
}  // namespace quillmere
