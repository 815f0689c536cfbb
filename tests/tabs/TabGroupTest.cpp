// SPDX-License-Identifier: GPL-3.0-or-later
// The tab-group rules without a display: a host that records what the group asks of windows.
#include "tabs/TabGroup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using Id = TabGroup::WindowId;

// A Host that shows no windows: each request the group makes is appended to log as a short string,
// so a test can compare the exact order of calls, while the counters tally the group-wide
// notifications.
class RecordingHost final : public TabGroup::Host {
public:
    // Served by describe; an id missing from this map reads as a window that no longer exists,
    // which refresh drops from the tabs.
    std::map<Id, TabGroup::WindowInfo> windows;
    std::vector<std::string> log;
    // Returned by nonDocumentWindowIsKey; when true, the group orders the selected tab "below"
    // instead of bringing it "front".
    bool settingsKey = false;
    // Like the platform: making a window key tells the group at once.
    bool reportKey = true;
    // Needed for the key-change echo in makeKeyAndOrderFront; tests that build their own host may
    // leave it null, and then bringing a window front only logs.
    TabGroup* group = nullptr;
    int published = 0;
    int activations = 0;
    int emptied = 0;

    // Overwrites any earlier entry for the same id; the edited flag starts false.
    void add(Id id, std::string title = {}, std::optional<std::filesystem::path> file = {}) {
        windows[id] = TabGroup::WindowInfo{nullptr, std::move(title), false, std::move(file)};
    }

    std::optional<TabGroup::WindowInfo> describe(Id id) const override {
        auto found = windows.find(id);
        if (found == windows.end()) return std::nullopt;
        return found->second;
    }
    bool nonDocumentWindowIsKey() const override { return settingsKey; }
    void prepareForTab(Id id) override { log.push_back("prepare " + std::to_string(id)); }
    void takeFrame(Id id, Id from) override {
        log.push_back("frame " + std::to_string(id) + "<" + std::to_string(from));
    }
    void leaveSharedFrame(Id id) override { log.push_back("own " + std::to_string(id)); }
    // The echo is synchronous, so windowDidBecomeKey runs inside the group's own call, and its
    // effects belong to the same expected log.
    void makeKeyAndOrderFront(Id id) override {
        log.push_back("front " + std::to_string(id));
        if (reportKey && group) group->windowDidBecomeKey(id);
    }
    void orderBelowKey(Id id) override { log.push_back("below " + std::to_string(id)); }
    void orderOut(Id id) override { log.push_back("out " + std::to_string(id)); }
    void beep() override { log.push_back("beep"); }
    void groupDidActivate() override { ++activations; }
    void groupDidBecomeEmpty() override { ++emptied; }
    void itemsDidChange() override { ++published; }
};

class TabGroupTest : public ::testing::Test {
protected:
    // The host is declared before the group, so it is built first and the group's reference to it
    // is valid; this line then closes the loop for key reports.
    TabGroupTest() { host.group = &group; }

    // Joins windows 1…n; clears the log.
    void joinAll(int count) {
        // Ids 1 to count are joined in order, so window count ends up selected and the last tab.
        for (int id = 1; id <= count; ++id) {
            host.add(static_cast<Id>(id), "Doc " + std::to_string(id));
            group.join(static_cast<Id>(id));
        }
        // Only the calls made by the code under test stay in the log.
        host.log.clear();
    }

    // One string per tab, with "*" marking the selected one: after joining A and then B this gives
    // {"A", "B*"}.
    [[nodiscard]] std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (auto& item : group.items()) list.push_back(item.title + (item.isSelected ? "*" : ""));
        return list;
    }

    RecordingHost host;
    TabGroup group{host};
};

TEST_F(TabGroupTest, JoiningAppendsSelectsAndShowsOnlyTheNewTabInTheSelectedFrame) {
    host.add(1, "A");
    group.join(1);
    // The first tab has no frame to take: it gets one of its own.
    EXPECT_EQ(host.log, (std::vector<std::string>{"prepare 1", "own 1", "front 1"}));
    host.log.clear();

    host.add(2, "B");
    // The new window takes over the frame of the selected window 1, comes front, and only then is
    // 1 ordered out.
    group.join(2);
    EXPECT_EQ(host.log, (std::vector<std::string>{"prepare 2", "frame 2<1", "front 2", "out 1"}));
    EXPECT_EQ(group.windows(), (std::vector<Id>{1, 2}));
    EXPECT_EQ(group.selectedWindow(), Id{2});
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B*"}));
    // At least one activation per join; the exact count is left open.
    EXPECT_GE(host.activations, 2);
}

TEST_F(TabGroupTest, JoinIsIgnoredWhilePreparingAndForClosedWindows) {
    host.add(1);
    // A join while a document is being prepared is dropped. A close reported before a window is
    // ever added still bars that id from joining.
    group.setPreparingDocument(true);
    group.join(1);
    group.setPreparingDocument(false);
    group.windowWillClose(2);
    host.add(2);
    group.join(2);
    EXPECT_TRUE(group.windows().empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.published, 0);
}

TEST_F(TabGroupTest, TheFiftyFirstWindowOnlyBeepsAndAMemberRejoiningOnlyRefreshes) {
    joinAll(50);
    host.add(51);
    // With 50 members the group is full: the join only beeps, and 51 gets no prepare or frame.
    group.join(51);
    EXPECT_EQ(host.log, std::vector<std::string>{"beep"});
    EXPECT_EQ(group.windows().size(), 50u);
    EXPECT_FALSE(group.contains(51));

    host.log.clear();
    // Rejoining member 7 only prepares it again; it takes no frame, and the selection stays on 50,
    // the last to join.
    group.join(7);
    EXPECT_EQ(host.log, std::vector<std::string>{"prepare 7"});
    EXPECT_EQ(group.selectedWindow(), Id{50});
}

TEST_F(TabGroupTest, ClosingMovesTheSelectionToTheRightNeighbourOrTheNewLastTab) {
    struct Case {
        Id selected;
        Id closed;
        Id expectedSelection;
        std::vector<std::string> expectedLog;
    };
    const std::vector<Case> cases{
        // The selected middle tab: its right neighbour takes its frame and comes forward.
        {2, 2, 3, {"frame 3<2", "front 3", "out 1"}},
        // The selected last tab: the new last tab.
        {3, 3, 2, {"frame 2<3", "front 2", "out 1"}},
        // An unselected tab: the selection stays.
        {2, 1, 2, {}},
    };
    for (auto& c : cases) {
        // A fresh host and group for each case, so selection and the closed set cannot carry over
        // between cases.
        RecordingHost localHost;
        TabGroup local{localHost};
        localHost.group = &local;
        for (Id id = 1; id <= 3; ++id) {
            localHost.add(id);
            local.join(id);
        }
        local.select(c.selected);
        localHost.log.clear();
        // The closed window is never ordered out itself; only the new selection's frame hand-off,
        // front and the hiding of the rest are logged.
        local.windowWillClose(c.closed);
        EXPECT_EQ(local.selectedWindow(), c.expectedSelection) << "closing " << c.closed;
        EXPECT_EQ(localHost.log, c.expectedLog) << "closing " << c.closed;
        EXPECT_FALSE(local.contains(c.closed));
        // The group remembers the id after the window has left its members.
        EXPECT_TRUE(local.hasClosed(c.closed));
        EXPECT_EQ(local.items().size(), 2u);
    }
}

TEST_F(TabGroupTest, ClosingTheLastTabEmptiesTheGroupAndAClosedWindowNeverJoinsAgain) {
    joinAll(1);
    group.windowWillClose(1);
    EXPECT_TRUE(group.windows().empty());
    EXPECT_FALSE(group.selectedWindow());
    EXPECT_TRUE(group.items().empty());
    EXPECT_EQ(host.emptied, 1);

    // A closed id is refused by both join and activate.
    group.join(1);
    group.activate(1);
    EXPECT_TRUE(group.windows().empty());
    // A window of no concern closing changes nothing but the closed set.
    group.windowWillClose(9);
    EXPECT_EQ(host.emptied, 1);
}

TEST_F(TabGroupTest, RelativeSelectionWrapsBothWays) {
    struct Case {
        Id selected;
        int offset;
        Id expected;
    };
    // Offsets wrap modulo the count. With three tabs, 1 by -4 is index 0 - 4 = -4, which wraps to
    // index 2 (window 3); 1 by 4 is index 4 mod 3 = 1 (window 2).
    for (auto c : std::vector<Case>{{3, 1, 1}, {1, -1, 3}, {2, 1, 3}, {2, -1, 1}, {1, 4, 2}, {1, -4, 3}}) {
        RecordingHost localHost;
        TabGroup local{localHost};
        for (Id id = 1; id <= 3; ++id) {
            localHost.add(id);
            local.join(id);
        }
        local.select(c.selected);
        local.selectRelative(c.offset);
        EXPECT_EQ(local.selectedWindow(), c.expected) << c.selected << " by " << c.offset;
    }
}

TEST_F(TabGroupTest, RelativeSelectionNeedsTwoTabs) {
    joinAll(1);
    // With one tab, neither direction calls the host.
    group.selectRelative(1);
    group.selectRelative(-1);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(group.selectedWindow(), Id{1});
}

TEST_F(TabGroupTest, ActivatingWhileSettingsIsKeyOrdersTheTabBelowIt) {
    joinAll(2);
    host.settingsKey = true;
    // With a settings window key, the tab takes the frame and is placed below the key window
    // instead of coming front; window 2 is still hidden.
    group.select(1);
    EXPECT_EQ(host.log, (std::vector<std::string>{"frame 1<2", "below 1", "out 2"}));
    EXPECT_EQ(group.selectedWindow(), Id{1});
}

TEST_F(TabGroupTest, AHiddenMemberBecomingKeyBecomesTheSelectedTab) {
    joinAll(3);
    // Window 1 is hidden behind 3, the last joined and selected tab. When 1 becomes key, it takes
    // 3's frame and comes front, and 2 and 3 are hidden.
    group.windowDidBecomeKey(1);
    EXPECT_EQ(group.selectedWindow(), Id{1});
    EXPECT_EQ(host.log, (std::vector<std::string>{"frame 1<3", "front 1", "out 2", "out 3"}));

    // The selected member becoming key only hides the others again.
    host.log.clear();
    group.windowDidBecomeKey(1);
    EXPECT_EQ(host.log, (std::vector<std::string>{"out 2", "out 3"}));

    // Not a member, or while a window is being made: nothing.
    host.log.clear();
    group.windowDidBecomeKey(42);
    // The preparing flag blocks key handling as well as joins.
    group.setPreparingDocument(true);
    group.windowDidBecomeKey(2);
    group.setPreparingDocument(false);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(group.selectedWindow(), Id{1});
}

TEST_F(TabGroupTest, AGroupNeverSelectsAWindowThatIsNotItsMember) {
    joinAll(2);
    host.add(9);
    // 9 is described by the host but never joined, so neither activate nor select changes
    // anything.
    group.activate(9);
    group.select(9);
    EXPECT_EQ(group.selectedWindow(), Id{2});
    EXPECT_TRUE(host.log.empty());
}

TEST_F(TabGroupTest, ALeavingSelectedWindowHandsItsFrameToTheNeighbour) {
    joinAll(3);
    group.select(2);
    host.log.clear();
    // The neighbour rule is the same as for closing the selected tab, but the id is not recorded
    // as closed.
    group.leave(2);
    EXPECT_EQ(group.windows(), (std::vector<Id>{1, 3}));
    EXPECT_EQ(group.selectedWindow(), Id{3});
    EXPECT_EQ(host.log, (std::vector<std::string>{"frame 3<2", "front 3", "out 1"}));
    // Leaving is not closing: the window may join a group again.
    EXPECT_FALSE(group.hasClosed(2));
}

TEST_F(TabGroupTest, RefreshPublishesOnlyRealChanges) {
    joinAll(2);
    // refresh compares the rebuilt items with the previous ones and notifies only when they
    // differ.
    const int before = host.published;
    group.refresh();
    EXPECT_EQ(host.published, before);

    // A change to the edited flag alone counts as a change.
    host.windows[1].isEdited = true;
    group.refresh();
    EXPECT_EQ(host.published, before + 1);
    EXPECT_TRUE(group.items()[0].isEdited);

    // A represented file supplies both the tab title (its file name) and fileURL.
    host.windows[2].representedFile = "/docs/notes.md";
    group.refresh();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Doc 1", "notes.md*"}));
    EXPECT_EQ(group.items()[1].fileURL, std::filesystem::path("/docs/notes.md"));

    // A member that no longer exists is no tab.
    host.windows.erase(1);
    group.refresh();
    EXPECT_EQ(titles(), std::vector<std::string>{"notes.md*"});
}

// The file name wins. Without a file, an empty title or exactly "Untitled" becomes "New Tab"; the
// match is exact and case-sensitive, so "Untitled 2" and "untitled" pass through unchanged.
TEST(TabTitle, FileNameElseTitleElseNewTab) {
    struct Case {
        std::string title;
        std::optional<std::filesystem::path> file;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Untitled", std::nullopt, "New Tab"},
        {"", std::nullopt, "New Tab"},
        {"Untitled 2", std::nullopt, "Untitled 2"},
        {"untitled", std::nullopt, "untitled"},
        {"Whatever", std::filesystem::path("/a/b/read me.md"), "read me.md"},
        {"Untitled", std::filesystem::path("/a/b/c.txt"), "c.txt"},
    };
    for (auto& c : cases) EXPECT_EQ(TabGroup::resolveTabTitle(c.title, c.file), c.expected) << c.title;
}

}  // namespace
}  // namespace quillmere
