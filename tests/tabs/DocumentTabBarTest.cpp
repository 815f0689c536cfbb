// SPDX-License-Identifier: GPL-3.0-or-later
// The tab strip with real widgets, for a group of light windows.
#include "tabs/CustomTabScrollBar.h"
#include "tabs/DocumentTab.h"
#include "tabs/DocumentTabBar.h"
#include "tabs/DocumentTabs.h"

#include "support/TestSupport.h"
#include "support/Waits.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

namespace quillmere {
namespace {

using platform::Window;

// Each test fills the shared tab group with light document windows and shows a DocumentTabBar for
// that group in a plain GTK window of its own.
class DocumentTabBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        // Tab mode lets registerWindow with the tabbed mode put windows into the shared group.
        // TearDown removes the setting again.
        platform::UserDefaults::standard().set(Settings::kWindowOpeningMode, "tabs");
    }
    void TearDown() override {
        if (!test::hasDisplay()) return;
        // The fixture owns the strip, not the window, so the strip is detached before either is
        // destroyed.
        if (stripWindow) stripWindow->unset_child();
        strip.reset();
        stripWindow.reset();
        // Closing the windows empties the shared group for the next test.
        for (auto& window : windows) window->close();
        windows.clear();
        // Closing can queue work; draining the queue and spinning 20 ms let it finish before the
        // setting is removed.
        platform::MainQueue::drain();
        test::spinFor(std::chrono::milliseconds(20));
        platform::UserDefaults::standard().remove(Settings::kWindowOpeningMode);
    }

    void makeTabs(int count) {
        for (int index = 0; index < count; ++index) {
            auto window = std::make_unique<Window>("QuillmereDocument");
            // Each window gets a file named n0.md, n1.md and so on, so every tab has a title and
            // the folder menu has ancestor folders to list.
            window->setRepresentedFile(std::filesystem::path("/home/ann/notes/n" + std::to_string(index) + ".md"));
            window->setContent(*Gtk::make_managed<Gtk::Box>());
            DocumentTabs::shared().registerWindow(*window, WindowOpeningMode::tabbed);
            windows.push_back(std::move(window));
        }
    }

    void showStrip(int width) {
        stripWindow = std::make_unique<Gtk::Window>();
        // 52 px high, room for one row of tabs.
        stripWindow->set_default_size(width, 52);
        strip = std::make_unique<DocumentTabBar>("New Tab");
        strip->setTabs(&DocumentTabs::shared());
        stripWindow->set_child(*strip);
        stripWindow->present();
        // Tabs are laid out only once the strip has a width. The two frames after that give the
        // tab widgets their final sizes.
        ASSERT_TRUE(test::spinUntil([&] { return strip->get_width() > 0 && strip->tabWidth() > 0; }));
        test::waitForFrames(GTK_WIDGET(stripWindow->gobj()), 2);
    }

    std::vector<std::unique_ptr<Window>> windows;
    std::unique_ptr<Gtk::Window> stripWindow;
    std::unique_ptr<DocumentTabBar> strip;
};

TEST_F(DocumentTabBarTest, FiveTabsShareTheRowAndTheSelectedOneIsMarked) {
    makeTabs(5);
    showStrip(1000);
    const auto tabs = strip->tabWidgets();
    ASSERT_EQ(tabs.size(), 5u);
    // The tabs share the strip's width minus both insets. At 1000 px, five tabs fit, so the row
    // does not overflow and neither edge fades.
    const double available = strip->get_width() - DocumentTabBar::kLeadingInset - tabstrip::kTrailingInset;
    EXPECT_DOUBLE_EQ(strip->tabWidth(), tabstrip::computeTabWidth(available, 5));
    // The last registered window is the selected one.
    EXPECT_TRUE(tabs.back()->item().isSelected);
    // A tab widget's width is the strip's fractional tab width rounded to whole pixels.
    EXPECT_EQ(tabs.front()->get_width(), static_cast<int>(std::lround(strip->tabWidth())));
    EXPECT_GT(tabs.front()->get_height(), 30);
    EXPECT_FALSE(strip->scrollBar().layout().overflow);
    EXPECT_EQ(strip->fades(), (tabstrip::Fades{false, false}));
}

TEST_F(DocumentTabBarTest, TheMenuHoldsTheDocumentActionsThenTheFoldersUpToTheRoot) {
    makeTabs(1);
    auto untitled = std::make_unique<Window>("QuillmereDocument");
    untitled->setContent(*Gtk::make_managed<Gtk::Box>());
    DocumentTabs::shared().registerWindow(*untitled, WindowOpeningMode::tabbed);
    windows.push_back(std::move(untitled));
    showStrip(900);
    const auto tabs = strip->tabWidgets();
    ASSERT_EQ(tabs.size(), 2u);
    // Empty strings are separators. The folder entries run from the file's own folder up to "/",
    // then Close Tab ends the menu.
    EXPECT_EQ(tabs[0]->menuLabels(), (std::vector<std::string>{"Rename or Move...", "Duplicate Document", "Save As...",
                                                               "", "Show in File Manager", "Copy Full Path", "",
                                                               "notes", "ann", "home", "/", "", "Close Tab"}));
    // A window with no represented file gets only Save... and Close Tab.
    EXPECT_EQ(tabs[1]->menuLabels(), (std::vector<std::string>{"Save...", "", "Close Tab"}));
}

}  // namespace
}  // namespace quillmere
