// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "support/TestSupport.h"
#include "updatekit/StandardUserDriver.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

using namespace quillmere::updatekit;

namespace {

// Searches depth first, checking the widget itself before its children in sibling order, and
// returns the first Gtk::Button or nullptr. The tests click whatever button comes first in that
// order.
Gtk::Button* findButton(Gtk::Widget& widget) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) return button;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findButton(*child)) return found;
    return nullptr;
}

// Closing the progress window ends what it showed, and the window shows the next update again;
// a quit that was cancelled leaves Install and Relaunch clickable.
TEST(StandardUserDriverTest, TheProgressWindowComesBackAfterItWasClosedAndOffersTheInstallAgain) {
    // Skips the test when no display is available.
    QUILLMERE_REQUIRE_DISPLAY();
    StandardUserDriver driver("Quillmere", "0.1");
    int cancelled = 0;
    // The callback runs when the progress window is closed.
    driver.showDownloadInitiated([&] { ++cancelled; });
    ASSERT_TRUE(driver.isShowingProgress());
    auto* window = driver.progressWindow();
    window->close();
    // The close is handled on the main loop, so the loop is spun before the counter and state are
    // checked.
    quillmere::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(driver.isShowingProgress());
    driver.dismissUpdateInstallation();

    std::vector<UserChoice> replies;
    driver.showReadyToInstallAndRelaunch([&](UserChoice choice) { replies.push_back(choice); });
    // The same window pointer is checked, so the driver maps its existing progress window again
    // rather than building a new one.
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return driver.isShowingProgress() && window->get_mapped(); }));
    EXPECT_EQ(driver.progressText(), "Ready to Install");

    auto* button = findButton(*window);
    ASSERT_TRUE(button);
    // Emits "clicked" directly, so no pointer events or window focus are needed.
    g_signal_emit_by_name(button->gobj(), "clicked");
    EXPECT_EQ(replies, std::vector<UserChoice>{UserChoice::Install});
    int retried = 0;
    // showInstallingUpdate(false, …) keeps the text and the button, and rewires a click to the
    // retry callback. Passing true at 238 makes the button insensitive.
    driver.showInstallingUpdate(false, [&] { ++retried; });
    EXPECT_EQ(driver.progressText(), "Ready to Install");
    EXPECT_TRUE(button->get_sensitive());
    g_signal_emit_by_name(button->gobj(), "clicked");
    EXPECT_EQ(retried, 1);
    driver.showInstallingUpdate(true, {});
    EXPECT_FALSE(button->get_sensitive());
    driver.dismissUpdateInstallation();
}

}  // namespace

namespace {

// The progress window stands over the document window, wherever the window manager put it.
TEST(StandardUserDriverTest, TheProgressWindowStandsOverTheDocumentWindow) {
    QUILLMERE_REQUIRE_DISPLAY();
    quillmere::platform::Window document;
    Gtk::Label content("notes");
    document.setContent(content);
    document.makeKeyAndOrderFront();
    // The progress window can only be transient for a frame that already exists, so the test waits
    // until the document frame is mapped.
    ASSERT_TRUE(quillmere::test::spinUntil([&] { return document.frame() && document.frame()->get_mapped(); }));
    StandardUserDriver driver("Quillmere", "0.1");
    driver.showDownloadInitiated([] {});
    ASSERT_TRUE(driver.isShowingProgress());
    // The transient parent is the document's frame, not the platform window object.
    EXPECT_EQ(driver.progressWindow()->get_transient_for(), document.frame());
    driver.progressWindow()->close();
    document.close();
}

}  // namespace
