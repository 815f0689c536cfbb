// SPDX-License-Identifier: GPL-3.0-or-later
// The new-tab view's rules, its drop opener and its drop background.
#include "platform/UserDefaults.h"
#include "settings/Settings.h"
#include "recents/RecentDocumentsStore.h"
#include "recents/RecentFilesSuggestionsSection.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "view/DropOpener.h"
#include "view/DropTargetBackground.h"
#include "view/EmptyDocumentStateView.h"
#include "view/GrainTexture.h"

#include <gtest/gtest.h>
#include <gtkmm/grid.h>
#include <gtkmm/window.h>

#include <cmath>
#include <limits>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Item = DropOpener::Item;
using namespace std::chrono_literals;

// The cases fit panel = 0.42 × width − 26.88, clamped to 300…660. For example, 1200 gives 504 −
// 26.88 = 477.12, 778 gives 299.88 and so rises to 300, and 1636 gives 660.24 and so drops to 660.
TEST(NewTabLayoutTest, ThePanelTakesItsShareBetween300And660) {
    const struct {
        double width;
        double panel;
        int columns;
    } cases[] = {
        {0, 300, 1},          {640, 300, 1},     {778, 300, 1},  {1200, 477.12, 1}, {1302, 519.96, 1},
        {1302.1, 520.002, 2}, {1600, 645.12, 2}, {1636, 660, 2}, {4000, 660, 2},
    };
    // 1302 → 519.96 stays at one column and 1302.1 → 520.002 has two, so these cases bracket the
    // step to two columns at a panel width of 520.
    for (const auto& entry : cases) {
        const double panel = EmptyDocumentStateView::recentsPanelWidth(entry.width);
        EXPECT_NEAR(panel, entry.panel, 1e-9) << entry.width;
        EXPECT_EQ(EmptyDocumentStateView::recentsColumnCount(panel), entry.columns) << entry.width;
    }
    // Input that is not a number falls to the lower bound, and infinity stops at the upper one.
    // The clamp therefore holds for any double.
    EXPECT_EQ(EmptyDocumentStateView::recentsPanelWidth(std::numeric_limits<double>::quiet_NaN()), 300);
    EXPECT_EQ(EmptyDocumentStateView::recentsPanelWidth(std::numeric_limits<double>::infinity()), 660);
}

TEST(NewTabLayoutTest, TheOpenPanelOffersSixTypes) {
    const auto types = EmptyDocumentStateView::openPanelContentTypes();
    ASSERT_EQ(types.size(), 6u);
    // shared-mime-info knows Markdown by these extensions; plain text stands in for any it does not.
    EXPECT_EQ(types[0], "text/markdown");
    // Entries 1 to 3 may be either type, because the check accepts whichever one the local MIME
    // database gives.
    for (std::size_t index = 1; index < 4; ++index)
        EXPECT_TRUE(types[index] == "text/markdown" || types[index] == "text/plain") << types[index];
    EXPECT_EQ(types[4], "text/plain");
    EXPECT_EQ(types[5], "text/*");
    EXPECT_STREQ(EmptyDocumentStateView::kOpenPanelMessage, "Choose a Markdown file from your computer");
}

TEST(GrainTextureTest, TheSameTileEveryRun) {
    const std::uint32_t first = GrainTexture::next(GrainTexture::kSeed);
    // The first step must equal one linear congruential step on the seed, reduced mod 2^32. This
    // pins the generator's formula, not only its output.
    EXPECT_EQ(first, static_cast<std::uint32_t>((0x5DEECE66ull * 1664525 + 1013904223) % (1ull << 32)));
    EXPECT_EQ(first, 0x4fc2128du);
    EXPECT_EQ(GrainTexture::next(first), 0x6c731288u);
    EXPECT_NEAR(GrainTexture::value(first), 194.0 / 255, 1e-12);

    // The tile is 128 × 128 pixels at 4 bytes each.
    const auto& pixels = GrainTexture::pixels();
    ASSERT_EQ(pixels.size(), 128u * 128 * 4);
    // The generator starts at the bottom-left corner: the last row of the top-down tile.
    const std::size_t bottomLeft = 127u * 128 * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + bottomLeft, pixels.begin() + bottomLeft + 8),
              (std::vector<std::uint8_t>{255, 255, 255, 31, 0, 0, 0, 18}));
    // An xor-then-multiply 64-bit hash over every byte catches any change anywhere in the tile
    // with a single expected value.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto byte : pixels) hash = (hash ^ byte) * 0x100000001b3ull;
    EXPECT_EQ(hash, 0x5ac3a85d164a1f40ull);
    // The same address on a second call shows the tile is built once and then reused.
    EXPECT_EQ(&GrainTexture::pixels(), &pixels) << "made once";

    // Only white grains for the dark face, only black ones for the light face.
    const auto white = GrainTexture::grains(false);
    const auto black = GrainTexture::grains(true);
    // The step is 4, one pixel at a time. A red byte of 255 marks a white grain: `grains(false)`
    // keeps only those alphas, and `grains(true)` keeps only the rest.
    for (std::size_t index = 0; index < pixels.size(); index += 4) {
        const bool isWhite = pixels[index] == 255;
        EXPECT_EQ(white[index + 3], isWhite ? pixels[index + 3] : 0);
        EXPECT_EQ(black[index + 3], isWhite ? 0 : pixels[index + 3]);
    }
}

TEST(DropGlowTest, RestAndPulseValues) {
    const struct {
        double pulse;
        bool dark;
        DropGlow glow;
    } cases[] = {
        {0, true, {0.64, 0.96, 0.13, 0.03, 0.02, 0.02, 0.22}},
        {1, true, {0.78, 1.04, 0.22, 0.08, 0.05, 0.06, 0.22}},
        {0, false, {0.64, 0.96, 0.08, 0.02, 0.02, 0.02, 0.15}},
        {1, false, {0.78, 1.04, 0.14, 0.05, 0.05, 0.06, 0.15}},
        {0.5, false, {0.71, 1.0, 0.11, 0.035, 0.035, 0.04, 0.15}},
    };
    // Radius and scale are the same for both faces. Grain opacity depends only on the face (0.22
    // dark, 0.15 light). At pulse 0.5 every other value lies halfway, e.g. (0.64 + 0.78) / 2 =
    // 0.71.
    for (const auto& entry : cases) {
        const auto glow = DropGlow::at(entry.pulse, entry.dark);
        EXPECT_NEAR(glow.radiusFactor, entry.glow.radiusFactor, 1e-12);
        EXPECT_NEAR(glow.scale, entry.glow.scale, 1e-12);
        EXPECT_NEAR(glow.accentOpacity, entry.glow.accentOpacity, 1e-12);
        EXPECT_NEAR(glow.purpleOpacity, entry.glow.purpleOpacity, 1e-12);
        EXPECT_NEAR(glow.linearAccentOpacity, entry.glow.linearAccentOpacity, 1e-12);
        EXPECT_NEAR(glow.linearPurpleOpacity, entry.glow.linearPurpleOpacity, 1e-12);
        EXPECT_NEAR(glow.grainOpacity, entry.glow.grainOpacity, 1e-12);
    }
}

TEST(TopLeadingCornerBorderTest, AnOpenPathWithoutRightOrBottomEdge) {
    using Segment = TopLeadingCornerBorder::Segment;
    using Kind = Segment::Kind;
    // The path starts at the bottom-left (x, y + h), runs up, then runs right to (x + w, y). With
    // radius 0 no arc segment appears, and no right or bottom edge is ever drawn.
    EXPECT_EQ(TopLeadingCornerBorder::path(0, 0, 100, 50, 0),
              (std::vector<Segment>{{Kind::move, 0, 50}, {Kind::line, 0, 0}, {Kind::line, 100, 0}}));
    // With radius 8 the vertical line stops at y + r = 28, the arc segment carries (x + r, y + r)
    // = (18, 28), and the top line ends at x + w = 110.
    EXPECT_EQ(
        TopLeadingCornerBorder::path(10, 20, 100, 50, 8),
        (std::vector<Segment>{{Kind::move, 10, 70}, {Kind::line, 10, 28}, {Kind::arc, 18, 28}, {Kind::line, 110, 20}}));
}

TEST(DropOpenerTest, WhatAnItemNames) {
    EXPECT_TRUE(DropOpener::offersFile({Item::Kind::uri, "file:///tmp/a.md"}));
    // The `file` scheme is matched without regard to case.
    EXPECT_TRUE(DropOpener::offersFile({Item::Kind::uri, "FILE:///tmp/a.md"}));
    EXPECT_FALSE(DropOpener::offersFile({Item::Kind::uri, "https://example.org/a.md"}));
    // A string item always counts as offering a file, even a web link. Only `uri` items are
    // filtered by scheme here, so the string is rejected later by `fileURL`.
    EXPECT_TRUE(DropOpener::offersFile({Item::Kind::string, "https://example.org/a.md"}));

    // URI items are percent-decoded, so `%20` becomes a space.
    EXPECT_EQ(DropOpener::fileURL({Item::Kind::uri, "file:///tmp/a%20b.md"}), fs::path("/tmp/a b.md"));
    EXPECT_EQ(DropOpener::fileURL({Item::Kind::string, "/tmp/a b.md"}), fs::path("/tmp/a b.md"));
    EXPECT_EQ(DropOpener::fileURL({Item::Kind::string, "file:///tmp/c.md"}), fs::path("/tmp/c.md"));
    EXPECT_EQ(DropOpener::fileURL({Item::Kind::string, "https://example.org/a.md"}), std::nullopt);
    // A string is accepted as an absolute path or as a `file` URL. A relative name yields nothing.
    EXPECT_EQ(DropOpener::fileURL({Item::Kind::string, "notes.md"}), std::nullopt);

    // Lines split on both CRLF and LF. Lines starting with `#` and blank lines are dropped, and
    // the others are trimmed.
    const auto items = DropOpener::itemsOfString("# a list\r\nfile:///a.md\r\n\n  /b.md  \n");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "file:///a.md");
    EXPECT_EQ(items[1].text, "/b.md");
}

// The tab groups, as the drop sees them.
struct FakeTabs {
    // This is the answer the empty tab gives. Setting it to false makes the opener fall back to
    // opening the document normally.
    bool emptyTabTakes = true;
    std::vector<std::string> log;
    // Each open's completion is held here instead of being called, so the test decides when and in
    // what order opens finish.
    std::vector<DropOpener::DocumentCompletion> waiting;
    std::vector<int> errors;

    DropOpener::Actions actions(bool windowKnown = true) {
        DropOpener::Actions actions;
        // Without a known window no empty-tab action is set at all, which is the case the opener
        // must handle by skipping the empty tab.
        if (windowKnown) {
            actions.openInEmptyTab = [this](const fs::path& url) {
                log.push_back("tab " + url.string());
                return emptyTabTakes;
            };
        }
        actions.openDocument = [this](const fs::path& url, DropOpener::DocumentCompletion done) {
            log.push_back("open " + url.string());
            waiting.push_back(std::move(done));
        };
        actions.presentError = [this](const platform::Error& error) { errors.push_back(error.code); };
        return actions;
    }
    // Answers the oldest open still waiting.
    void finishOne(std::optional<platform::Error> error = std::nullopt) {
        // Completions are answered oldest first. The vector is assumed non-empty; calling this
        // with nothing waiting would read `front()` of an empty vector.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done(std::move(error));
    }
};

TEST(DropOpenerTest, OnlyTheFirstDistinctFileGoesToTheEmptyTab) {
    auto opener = DropOpener::create();
    FakeTabs tabs;
    std::vector<bool> opening;
    opener->onOpeningChanged = [&](bool value) { opening.push_back(value); };
    // Five items: a web link given as a string, the same file twice (`./` normalises away), and
    // two more files. The first distinct file goes to the empty tab, and the rest are opened one
    // at a time.
    ASSERT_TRUE(opener->drop({{Item::Kind::string, "https://example.org/x"},
                              {Item::Kind::uri, "file:///n/a.md"},
                              {Item::Kind::uri, "file:///n/./a.md"},
                              {Item::Kind::uri, "file:///n/b.md"},
                              {Item::Kind::string, "/n/c.md"}},
                             tabs.actions()));
    // The string web link passes `offersFile` but has no file path, so it is reported as an
    // invalid file name instead of being skipped silently.
    EXPECT_EQ(tabs.errors, std::vector<int>{platform::Error::kFileReadInvalidFileName});
    // `/n/c.md` is not opened yet. Opens run one after another, and the next waits for `/n/b.md`
    // to complete.
    EXPECT_EQ(tabs.log, (std::vector<std::string>{"tab /n/a.md", "open /n/b.md"}));
    EXPECT_TRUE(opener->isOpeningDrop());
    // One drop at a time.
    FakeTabs other;
    // While one drop is still opening, a second drop is refused and touches none of its actions.
    EXPECT_FALSE(opener->drop({{Item::Kind::uri, "file:///n/d.md"}}, other.actions()));
    EXPECT_TRUE(other.log.empty());

    // A failed open is reported through `presentError` and does not stop the queue. The next file
    // is opened right after.
    tabs.finishOne(platform::Error{platform::Error::kFileDomain, platform::Error::kFileReadNoSuchFile, "gone"});
    EXPECT_EQ(tabs.log.back(), "open /n/c.md");
    EXPECT_EQ(tabs.errors.back(), platform::Error::kFileReadNoSuchFile);
    // When the last completion arrives, the opening state ends. Its callback fired exactly twice:
    // true at the start and false at the end.
    tabs.finishOne();
    EXPECT_FALSE(opener->isOpeningDrop());
    EXPECT_EQ(opening, (std::vector<bool>{true, false}));
}

TEST(DropOpenerTest, ARefusedEmptyTabOrNoWindowSendsEverythingToTheGroup) {
    {
        auto opener = DropOpener::create();
        FakeTabs tabs;
        tabs.emptyTabTakes = false;
        ASSERT_TRUE(
            opener->drop({{Item::Kind::uri, "file:///a.md"}, {Item::Kind::uri, "file:///b.md"}}, tabs.actions()));
        // After the empty tab refuses, the same file goes to `openDocument`. `/b.md` is opened
        // only once that first open completes.
        tabs.finishOne();
        EXPECT_EQ(tabs.log, (std::vector<std::string>{"tab /a.md", "open /a.md", "open /b.md"}));
    }
    {
        auto opener = DropOpener::create();
        FakeTabs tabs;
        // Without a window the file goes straight to `openDocument`, and no tab entry is logged.
        ASSERT_TRUE(opener->drop({{Item::Kind::uri, "file:///a.md"}}, tabs.actions(false)));
        EXPECT_EQ(tabs.log, std::vector<std::string>{"open /a.md"});
    }
}

TEST(DropOpenerTest, AWebLinkAloneIsRefused) {
    auto opener = DropOpener::create();
    FakeTabs tabs;
    EXPECT_FALSE(opener->drop({{Item::Kind::uri, "https://example.org/a.md"}}, tabs.actions()));
    // An empty drop is refused too. Neither refusal starts an opening state or reports an error.
    EXPECT_FALSE(opener->drop({}, tabs.actions()));
    EXPECT_FALSE(opener->isOpeningDrop());
    EXPECT_TRUE(tabs.log.empty());
    EXPECT_TRUE(tabs.errors.empty());
}

// A click, as the pointer's release gives it.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// The widgets, on a store of the test's own.
struct FakeSystemList final : RecentDocumentsStore::SystemList {
    // A no-op system list, so the store holds only the files each test registers.
    void note(const fs::path&) override {}
    [[nodiscard]] std::vector<fs::path> urls() const override { return {}; }
    void clear() override {}
    void remove(const fs::path&) override {}
};

class RecentsSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        // The display mode lives in the shared defaults rather than the store's own file. It is
        // removed so every test starts in the default list mode.
        platform::UserDefaults::standard().remove(Settings::kRecentDocumentsDisplayMode);
    }
    void TearDown() override {
        // Guarded because `SetUp` may have skipped without a display.
        if (test::hasDisplay()) platform::UserDefaults::standard().remove(Settings::kRecentDocumentsDisplayMode);
    }
    std::unique_ptr<RecentDocumentsStore> storeWith(int count) {
        auto store =
            std::make_unique<RecentDocumentsStore>(defaults, std::make_unique<FakeSystemList>(), folder.path());
        // Files are registered from the highest index down, so `n0` is registered last and appears
        // first. `n1` is written empty, giving a document with no preview text.
        for (int index = count - 1; index >= 0; --index) {
            store->registerURL(folder.write("Notes/n" + std::to_string(index) + ".md",
                                            index == 1 ? "" : "# Note " + std::to_string(index) + "\nBody text"));
        }
        return store;
    }
    test::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path() / "defaults.json"};
};

TEST_F(RecentsSectionTest, RowsOrCardsByTheSettingAndTheEmptyState) {
    auto store = storeWith(3);
    std::vector<fs::path> opened;
    RecentFilesSuggestionsSection::Actions actions;
    actions.openFile = [&](const fs::path& url) { opened.push_back(url); };
    Gtk::Window window;
    // The 22 reappears as the section's combined top margin, checked below.
    auto* section = Gtk::make_managed<RecentFilesSuggestionsSection>(2, 22, actions, *store);
    window.set_child(*section);
    window.set_default_size(560, 600);
    window.present();
    test::waitForFrames(GTK_WIDGET(window.gobj()), 2);

    EXPECT_FALSE(section->showsGrid());
    EXPECT_TRUE(section->listButton().has_css_class("selected"));
    ASSERT_EQ(section->views().size(), 3u);
    EXPECT_NE(dynamic_cast<RecentFileListRowView*>(section->views()[0]), nullptr);
    EXPECT_EQ(section->views()[0]->nameLabel().get_text(), "n0.md");
    EXPECT_EQ(section->views()[0]->folderLabel().get_text(), "Notes");
    EXPECT_TRUE(section->views()[0]->timeLabel().get_visible()) << "the file's date, just now";
    // The top space is split between the section and its first child, and the two margins together
    // equal the 22 passed in.
    EXPECT_EQ(section->get_margin_top() + section->get_first_child()->get_margin_top(), 22);
    // The header with its controls fits the narrowest panel, in the system's font.
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    section->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    // The limit of 300 is the panel's smallest width, so the section must fit even the narrowest
    // panel.
    EXPECT_LE(minimum, 300);

    // Anything but "grid" is the list.
    platform::UserDefaults::standard().set(Settings::kRecentDocumentsDisplayMode, "");
    EXPECT_FALSE(section->showsGrid());
    click(section->gridButton());
    // The frame loop is spun so the mode change takes effect before the views are read back.
    test::spinFor(50ms);
    EXPECT_TRUE(section->showsGrid());
    EXPECT_TRUE(section->gridButton().has_css_class("selected"));
    ASSERT_EQ(section->views().size(), 3u);
    auto* card = dynamic_cast<RecentFileCardView*>(section->views()[1]);
    ASSERT_NE(card, nullptr);
    // `n1.md` is empty, so its card shows the styled placeholder text.
    EXPECT_EQ(card->previewLabel().get_text(), "Markdown document");
    EXPECT_TRUE(card->previewLabel().has_css_class("placeholder"));
    // The preview drops the heading marker and joins the lines: `# Note 0\nBody text` becomes
    // `Note 0 Body text`.
    EXPECT_EQ(dynamic_cast<RecentFileCardView*>(section->views()[0])->previewLabel().get_text(), "Note 0 Body text");
    // Two in the first row, one in the left column of the second; all alike in height.
    auto* grid = dynamic_cast<Gtk::Grid*>(section->views()[0]->get_parent());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->get_child_at(0, 0), section->views()[0]);
    EXPECT_EQ(grid->get_child_at(1, 0), section->views()[1]);
    EXPECT_EQ(grid->get_child_at(0, 1), section->views()[2]);
    EXPECT_EQ(section->views()[0]->get_height(), section->views()[1]->get_height());

    click(*section->views()[2]);
    // A click on a view opens the URL of the item at that same index.
    EXPECT_EQ(opened, std::vector<fs::path>{store->recentItems()[2].url});

    // Clearing removes every view, shows the empty state, and unmaps the clear button.
    click(section->clearButton());
    test::spinFor(20ms);
    EXPECT_TRUE(section->showsEmptyState());
    EXPECT_TRUE(section->views().empty());
    EXPECT_FALSE(section->clearButton().get_mapped());
    window.close();
}

TEST_F(RecentsSectionTest, RowsAndCardsCarryTheSameMenuAndHoverSwapsTimeForArrow) {
    // Empty strings mark separators between the groups of menu items.
    EXPECT_EQ(RecentFileView::menuItems(),
              (std::vector<std::string>{"Open Document", "Open in Separate Window", "", "Show in File Manager",
                                        "Copy Full Path", "", "Remove from Suggestions"}));
    RecentFileItem item;
    item.id = "/x/a.md";
    item.url = "/x/a.md";
    item.fileName = "a.md";
    item.pathDisplay = "x";
    RecentFileListRowView row(item, {});
    // With no date the time label is hidden. The chevron starts fully transparent until hover
    // brings it in.
    EXPECT_FALSE(row.timeLabel().get_visible()) << "no date, no time";
    EXPECT_EQ(row.chevron().get_opacity(), 0);
}

TEST_F(RecentsSectionTest, TheNewTabViewLaysOutItsColumnsByTheWidth) {
    Gtk::Window window;
    auto* view = Gtk::make_managed<EmptyDocumentStateView>();
    view->update(std::nullopt);
    window.set_child(*view);
    window.set_default_size(1600, 800);
    window.present();
    ASSERT_TRUE(test::spinUntil([&] { return view->recentsPanel().get_width() > 0; }));
    test::spinFor(50ms);
    // 0.42 × 1600 − 26.88 = 645.12, so the layout gives the panel 645 pixels. That is above 520,
    // so it has two columns.
    EXPECT_EQ(view->recentsPanel().get_width(), 645);
    EXPECT_EQ(view->divider().get_width(), 1);
    EXPECT_EQ(view->recents()->columnCount(), 2);
    EXPECT_EQ(view->caption().get_text(), "Drop a file to open");
    // The section fits its panel, header and window controls' room included.
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    view->recents()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_LE(minimum, view->recentsPanel().get_width());

    // Showing document tabs hides the divider but leaves the panel width unchanged.
    view->setShowsDocumentTabs(true);
    test::spinFor(50ms);
    EXPECT_FALSE(view->divider().get_visible());
    EXPECT_EQ(view->recentsPanel().get_width(), 645);

    Gtk::Window narrow;
    auto* narrowView = Gtk::make_managed<EmptyDocumentStateView>();
    narrowView->update(std::nullopt);
    narrow.set_child(*narrowView);
    narrow.set_default_size(1000, 700);
    narrow.present();
    ASSERT_TRUE(test::spinUntil([&] { return narrowView->recentsPanel().get_width() > 0; }));
    // 0.42 × 1000 − 26.88 = 393.12, so the panel is 393 pixels wide with one column.
    EXPECT_EQ(narrowView->recentsPanel().get_width(), 393);
    EXPECT_EQ(narrowView->recents()->columnCount(), 1);
    narrowView->recents()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_LE(minimum, narrowView->recentsPanel().get_width());
    narrow.close();

    // Given a document path, the view switches from the recents panel to the start-writing button.
    view->update(fs::path("/tmp/empty.md"));
    test::spinFor(20ms);
    EXPECT_FALSE(view->recentsPanel().get_mapped());
    EXPECT_TRUE(view->startWritingButton().get_mapped());
    int written = 0;
    // The callback is set after `update`, and the click still reaches it.
    view->setOnStartWriting([&] { ++written; });
    click(view->startWritingButton());
    EXPECT_EQ(written, 1);
    window.close();
}

// A new tab brought by a key (Ctrl+T, Ctrl+N) shows no focus ring until the keyboard moves on.
TEST_F(RecentsSectionTest, ANewTabComesForwardWithoutAFocusRing) {
    Gtk::Window window;
    window.set_default_size(1000, 700);
    window.set_focus_visible(true);
    auto* view = Gtk::make_managed<EmptyDocumentStateView>();
    view->update(std::nullopt);
    window.set_child(*view);
    window.present();
    ASSERT_TRUE(test::spinUntil([&] { return view->get_mapped(); }));
    // Focus is placed on the open button with a visible ring. Unmapping and mapping then stand for
    // the tab coming forward.
    view->openButton().grab_focus();
    window.set_focus_visible(true);
    view->unmap();
    view->map();
    // Within two seconds the view must clear the window's focus ring, while focus stays where it
    // was.
    EXPECT_TRUE(test::spinUntil([&] { return !window.get_focus_visible(); }, 2s));
    EXPECT_EQ(window.get_focus(), &view->openButton()) << "the focus itself stays";
    window.close();
}

// The pixels of a widget as it draws now.
std::vector<guchar> pixelsOf(Gtk::Widget& widget) {
    // The widget's paintable reflects what the widget draws at this moment. Its intrinsic size
    // sets the capture size.
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    const int width = gdk_paintable_get_intrinsic_width(paintable);
    const int height = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    // No node means nothing was drawn, and then an empty vector is returned.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    std::vector<guchar> pixels;
    if (node) {
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(widget.get_native()->gobj()), node, &bounds);
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        // Four bytes per pixel, with rows packed at a stride of width × 4.
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return pixels;
}

// A drag over the view puts it in GTK's drop state: the theme draws no frame for it.
TEST_F(RecentsSectionTest, TheDropStateDrawsNoFrame) {
    Gtk::Window window;
    auto* view = Gtk::make_managed<EmptyDocumentStateView>();
    view->update(std::nullopt);
    window.set_child(*view);
    window.set_default_size(1000, 700);
    window.present();
    ASSERT_TRUE(test::spinUntil([&] { return view->recentsPanel().get_width() > 0; }));
    // The spin lets any transition settle before each capture, so the two captures compare
    // finished frames.
    test::spinFor(100ms);
    const auto resting = pixelsOf(*view);
    // Only the drop state is added here, so any difference in the pixels can come from that state
    // alone.
    view->set_state_flags(Gtk::StateFlags::DROP_ACTIVE, false);
    test::spinFor(100ms);
    const auto dropping = pixelsOf(*view);
    // The flag is cleared before the assertions, so the view is not left in the drop state if they
    // fail.
    view->unset_state_flags(Gtk::StateFlags::DROP_ACTIVE);
    ASSERT_FALSE(resting.empty());
    EXPECT_TRUE(resting == dropping) << "the drop state changed what the view draws";
    window.close();
}

}  // namespace
}  // namespace quillmere
