// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/AppUpdates.h"
#include "updates/HeaderUpdateButton.h"

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "updatekit/SoupTransport.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>

using namespace quillmere;
using platform::Alert;
using platform::AlertRequest;
using platform::MainQueue;
using platform::UserDefaults;
using updatekit::UpdateItem;
using updatekit::UpdateStage;
using updatekit::UpdateState;
using updatekit::UserChoice;
using State = AppUpdates::HeaderState;
using namespace std::chrono_literals;

namespace {

// The model and its driver without an updater: the test plays the update framework.
class AppUpdatesTest : public ::testing::Test {
protected:
    // A manual clock lets MainQueue::advance drive the model's timers. Clearing the pending-build
    // key and the alert log keeps one test from leaking into the next. The responder answers every
    // alert with `answer`, so a test picks a button by setting it before the alert shows.
    void SetUp() override {
        MainQueue::useManualClock(true);
        UserDefaults::standard().remove(AppUpdates::kPendingUpdateBuildKey);
        Alert::clearShown();
        Alert::setResponder([this](const AlertRequest&) { return answer; });
    }
    // The responder is cleared first, then queued work is drained so nothing runs in a later test,
    // then the real clock is restored.
    void TearDown() override {
        Alert::setResponder({});
        MainQueue::drain();
        MainQueue::useManualClock(false);
    }

    // Each model gets no transport, a default configuration and an installation detected at a path
    // that does not exist; only the running build differs between tests.
    std::unique_ptr<AppUpdates> make(std::string build = "1") {
        updatekit::Updater::Host host;
        host.runningBuild = std::move(build);
        return std::make_unique<AppUpdates>(nullptr, updatekit::UpdateConfiguration{},
                                            updatekit::Installation::detect("/nonexistent"), host);
    }

    // `version` is the build number that the model stores and compares, and `displayVersion` is
    // what the user reads: item("2", "0.2") gives the heading "Quillmere 0.2 is available".
    static UpdateItem item(const std::string& build, const std::string& display) {
        UpdateItem item;
        item.version = build;
        item.displayVersion = display;
        return item;
    }

    // Records the replies given to the framework.
    std::vector<std::string> replies;
    // Any choice other than Install is recorded as ":dismiss", so "offer:install" proves that the
    // framework was told to go ahead.
    updatekit::Reply recorder(const std::string& name) {
        return [this, name](UserChoice choice) {
            replies.push_back(name + (choice == UserChoice::Install ? ":install" : ":dismiss"));
        };
    }

    // Tests set it to a button id such as "download", "later" or "ok".
    std::optional<std::string> answer;  // nothing leaves the alert up
};

// The stored build is compared as a number: "9" against a running "10" gives the notice, although
// "9" sorts after "10" as text. The notice shows whenever the running build is at least the stored
// one.
TEST_F(AppUpdatesTest, TheUpdateCompleteNoticeFollowsTheStoredBuildNumerically) {
    struct Case {
        const char* stored;
        const char* running;
        bool notice;
    };
    for (const auto& c :
         {Case{"100", "99", false}, Case{"100", "100", true}, Case{"100", "101", true}, Case{"9", "10", true}}) {
        UserDefaults::standard().set(AppUpdates::kPendingUpdateBuildKey, c.stored);
        auto updates = make(c.running);
        updates->start();
        // start() removes the key only when the notice is due: with "100" stored and "99" running
        // it stays for a later launch.
        EXPECT_EQ(UserDefaults::standard().contains(AppUpdates::kPendingUpdateBuildKey), !c.notice) << c.stored;
        // The notice appears 800ms after start and lasts 2500ms, so it is up from 800ms through
        // 3299ms and gone at 3300ms.
        MainQueue::advance(799ms);
        EXPECT_FALSE(updates->showUpdateComplete());
        MainQueue::advance(1ms);
        EXPECT_EQ(updates->showUpdateComplete(), c.notice) << c.stored << " " << c.running;
        MainQueue::advance(2499ms);
        EXPECT_EQ(updates->showUpdateComplete(), c.notice);
        MainQueue::advance(1ms);
        EXPECT_FALSE(updates->showUpdateComplete());
        UserDefaults::standard().remove(AppUpdates::kPendingUpdateBuildKey);
    }
}

TEST_F(AppUpdatesTest, ABackgroundOfferGoesToTheHeaderAndAClickRunsItInline) {
    auto updates = make();
    auto& driver = *updates->driver();
    // The second field of UpdateState is false here, so the offer is treated as not asked for and
    // goes to the header without an alert.
    driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::NotDownloaded, false}, recorder("offer"));
    EXPECT_EQ(updates->availableVersion(), "0.2");
    EXPECT_EQ(updates->headerState(), State::available);
    EXPECT_TRUE(Alert::shown().empty());

    // Clicking the header with an offer pending replies Install and stores build "2" under the
    // pending key, so the next launch can report the update.
    driver.activateInline();
    EXPECT_EQ(replies, std::vector<std::string>{"offer:install"});
    EXPECT_EQ(UserDefaults::standard().string(AppUpdates::kPendingUpdateBuildKey), "2");
    EXPECT_EQ(updates->headerState(), State::downloading);

    int cancelled = 0;
    driver.showDownloadInitiated([&] { ++cancelled; });
    // Progress stays indeterminate until the expected length is known.
    EXPECT_EQ(updates->downloadProgress(), std::nullopt);
    // Without a length the progress stays indeterminate.
    driver.showDownloadReceivedDataOfLength(500);
    EXPECT_EQ(updates->downloadProgress(), std::nullopt);
    driver.showDownloadExpectedContentLength(1000);
    driver.showDownloadReceivedDataOfLength(5);  // 0.505: the first value is published
    EXPECT_DOUBLE_EQ(*updates->downloadProgress(), 0.505);
    // Published progress moves only in steps of 0.01: 0.514 is 0.009 past 0.505 and is held back,
    // while 0.515 is a full step past it.
    driver.showDownloadReceivedDataOfLength(9);  // 0.514: below a step
    EXPECT_DOUBLE_EQ(*updates->downloadProgress(), 0.505);
    driver.showDownloadReceivedDataOfLength(1);  // 0.515: a whole step since the last
    EXPECT_DOUBLE_EQ(*updates->downloadProgress(), 0.515);
    driver.showDownloadReceivedDataOfLength(484);  // 0.999
    driver.showDownloadReceivedDataOfLength(1);    // exactly the whole
    // 1000 of 1000 bytes reaches 1.0, and extra bytes after that are capped at 1.0.
    EXPECT_DOUBLE_EQ(*updates->downloadProgress(), 1.0);
    driver.showDownloadReceivedDataOfLength(100);  // beyond: still 1.0
    EXPECT_DOUBLE_EQ(*updates->downloadProgress(), 1.0);

    // The cancel callback can be taken only once; taking it runs nothing until it is called.
    auto cancel = driver.takeCancellation();
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(driver.takeCancellation());
    cancel();
    EXPECT_EQ(cancelled, 1);
    // A fresh cancel is registered so that the next step can show that extracting drops it;
    // `cancelled` staying at 1 at the end proves it never ran.
    driver.showDownloadInitiated([&] { ++cancelled; });

    // Extracting switches the header to preparing, clears the progress and withdraws cancellation.
    driver.showDownloadStartedExtracting();
    EXPECT_EQ(updates->headerState(), State::preparing);
    EXPECT_EQ(updates->downloadProgress(), std::nullopt);
    EXPECT_FALSE(driver.takeCancellation());
    driver.showExtractionProgress(0.5);
    driver.showReadyToInstallAndRelaunch(recorder("install"));
    EXPECT_EQ(updates->headerState(), State::ready);

    // In the ready state a click answers the install reply and the header shows restarting.
    driver.activateInline();
    EXPECT_EQ(updates->headerState(), State::restarting);
    EXPECT_EQ(replies.back(), "install:install");

    int retried = 0;
    // A failed install puts the header back to ready, and every later click calls the retry
    // callback. Here that happens twice, until an install reports success.
    driver.showInstallingUpdate(false, [&] { ++retried; });
    EXPECT_EQ(updates->headerState(), State::ready);
    driver.activateInline();
    driver.activateInline();
    EXPECT_EQ(retried, 2);  // the retry stays until the app really quits
    driver.showInstallingUpdate(true, {});
    EXPECT_EQ(updates->headerState(), State::restarting);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(AppUpdatesTest, AnOfferTheUserAskedForIsAnAlertAndNotNowForgetsIt) {
    auto updates = make();
    auto& driver = *updates->driver();
    // The second field of UpdateState is true here, so the offer was asked for by the user and
    // appears as an alert, not in the header.
    driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::NotDownloaded, true}, recorder("offer"));
    ASSERT_EQ(Alert::shown().size(), 1u);
    const auto& alert = Alert::shown().front();
    EXPECT_EQ(alert.heading, "Quillmere 0.2 is available");
    // The body takes the running version from the driver and uses a typographic apostrophe
    // (U+2019).
    EXPECT_EQ(alert.body, "You\u2019re currently using version " + driver.runningVersion() +
                              ".\nWould you like to download the latest version?");
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].label, "Download Update");
    EXPECT_EQ(alert.buttons[1].label, "Not Now");
    ASSERT_TRUE(alert.accessory);
    EXPECT_EQ(alert.accessory->label, "Changelog");
    EXPECT_EQ(alert.accessory->width, 115);

    // A second request while it is up shows nothing more.
    driver.showUpdateInFocus();
    driver.presentOffer();
    EXPECT_EQ(Alert::shown().size(), 1u);

    // Answering "later" (Not Now) dismisses the reply, forgets the offer, stores no pending build
    // and leaves the inline flow.
    Alert::answerPending("later");
    EXPECT_EQ(replies, std::vector<std::string>{"offer:dismiss"});
    EXPECT_EQ(updates->availableVersion(), std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains(AppUpdates::kPendingUpdateBuildKey));
    EXPECT_FALSE(driver.isInlineFlow());
}

TEST_F(AppUpdatesTest, DownloadUpdateStoresTheBuildAndLeavesTheRestToTheStandardWindows) {
    auto updates = make();
    auto& driver = *updates->driver();
    answer = "download";
    driver.showUpdateFound(item("7", "0.7"), UpdateState{UpdateStage::NotDownloaded, true}, recorder("offer"));
    // Draining runs the queued work so the preset answer is acted on before the checks.
    MainQueue::drain();
    EXPECT_EQ(replies, std::vector<std::string>{"offer:install"});
    EXPECT_EQ(UserDefaults::standard().string(AppUpdates::kPendingUpdateBuildKey), "7");
    // Once the alert has been accepted, the offer leaves the header, and later download events do
    // not change the header, which stays at available.
    EXPECT_EQ(updates->availableVersion(), std::nullopt);
    EXPECT_FALSE(driver.isInlineFlow());
    // Not inline: the header is left alone.
    driver.showDownloadInitiated([] {});
    EXPECT_EQ(updates->headerState(), State::available);
}

TEST_F(AppUpdatesTest, ASecondOfferReplacesThePendingOneAndDropsItsReply) {
    auto updates = make();
    auto& driver = *updates->driver();
    // Only the second reply is ever answered: the first one is dropped when build 3 replaces build
    // 2.
    driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::NotDownloaded, false}, recorder("first"));
    driver.showUpdateFound(item("3", "0.3"), UpdateState{UpdateStage::NotDownloaded, false}, recorder("second"));
    EXPECT_EQ(updates->availableVersion(), "0.3");
    // Check for Updates with an offer pending brings the offer up rather than checking.
    CheckForUpdates::perform(*updates);
    ASSERT_EQ(Alert::shown().size(), 1u);
    EXPECT_EQ(Alert::shown().front().heading, "Quillmere 0.3 is available");
    Alert::answerPending("download");
    EXPECT_EQ(replies, std::vector<std::string>{"second:install"});
    EXPECT_EQ(UserDefaults::standard().string(AppUpdates::kPendingUpdateBuildKey), "3");
}

TEST_F(AppUpdatesTest, AnUpdateAlreadyDownloadedIsReadyAtOnceAndDismissClearsEverything) {
    auto updates = make();
    auto& driver = *updates->driver();
    // A stage of Downloaded skips the download steps: the header is ready at once and the flow is
    // inline.
    driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::Downloaded, false}, recorder("offer"));
    EXPECT_EQ(updates->headerState(), State::ready);
    EXPECT_TRUE(driver.isInlineFlow());
    driver.activateInline();
    EXPECT_EQ(updates->headerState(), State::restarting);
    EXPECT_EQ(replies, std::vector<std::string>{"offer:install"});

    // Dismissing clears the available version, the progress and the pending reply, and returns the
    // header to its idle available state; the next click has nothing to answer.
    driver.dismissUpdateInstallation();
    EXPECT_EQ(updates->headerState(), State::available);
    EXPECT_EQ(updates->availableVersion(), std::nullopt);
    EXPECT_EQ(updates->downloadProgress(), std::nullopt);
    EXPECT_FALSE(driver.hasPendingReply());
    driver.activateInline();  // nothing left to do
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(AppUpdatesTest, NotFoundIsTheUpToDateAlert) {
    auto updates = make();
    int acknowledged = 0;
    answer = "ok";
    // The error passed in does not appear in the alert; answering "ok" runs the acknowledgement
    // once, after the drain.
    updates->driver()->showUpdateNotFound(platform::Error::application("x"), [&] { ++acknowledged; });
    MainQueue::drain();
    ASSERT_EQ(Alert::shown().size(), 1u);
    EXPECT_EQ(Alert::shown().front().heading, "You\u2019re up to date");
    EXPECT_EQ(Alert::shown().front().body,
              "Quillmere " + updates->driver()->runningVersion() + " is the latest version.");
    // This alert's Changelog-style accessory is 90 wide, while the offer's is 115.
    EXPECT_EQ(Alert::shown().front().accessory->width, 90);
    EXPECT_EQ(acknowledged, 1);
}

TEST_F(AppUpdatesTest, TheHeaderButtonFollowsTheModel) {
    // Skipped when no display is available.
    QUILLMERE_REQUIRE_DISPLAY();
    auto updates = make();
    HeaderUpdateButton button(*updates);
    EXPECT_FALSE(button.get_visible());
    auto& driver = *updates->driver();
    driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::NotDownloaded, false}, recorder("offer"));
    EXPECT_TRUE(button.get_visible());
    EXPECT_TRUE(button.button().get_sensitive());
    EXPECT_EQ(button.labelText(), "Update available");
    // The tooltip joins the state label and the product with its display version, separated by a
    // middle dot.
    EXPECT_EQ(button.get_tooltip_text().raw(), "Update available \u00B7 Quillmere 0.2");
    EXPECT_FALSE(button.offersCancelDownload());

    // A real clicked signal has the same effect as activateInline: the download starts and the
    // button becomes insensitive.
    g_signal_emit_by_name(button.button().gobj(), "clicked");
    EXPECT_EQ(updates->headerState(), State::downloading);
    EXPECT_FALSE(button.button().get_sensitive());
    int cancelled = 0;
    driver.showDownloadInitiated([&] { ++cancelled; });
    // The spinner shows while the length is unknown; once 30 of 100 bytes have arrived, a progress
    // ring replaces it.
    EXPECT_TRUE(button.showsSpinner());
    EXPECT_FALSE(button.showsProgressRing());
    driver.showDownloadExpectedContentLength(100);
    driver.showDownloadReceivedDataOfLength(30);
    EXPECT_TRUE(button.showsProgressRing());
    EXPECT_FALSE(button.showsSpinner());

    button.setShowsLabel(false);
    int width = 0;
    int height = 0;
    button.button().get_size_request(width, height);
    // Without the label the button is a 30 by 30 square, and the tooltip still carries the state.
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(button.get_tooltip_text().raw(), "Downloading\u2026 \u00B7 Quillmere 0.2");

    ASSERT_TRUE(button.offersCancelDownload());
    // The second call finds no cancellation left to take, so the callback runs only once.
    button.cancelDownload();
    button.cancelDownload();
    EXPECT_EQ(cancelled, 1);
    // The header stays on downloading until the framework itself reports a change.
    EXPECT_EQ(updates->headerState(), State::downloading);  // the item itself changes no state

    driver.dismissUpdateInstallation();
    EXPECT_FALSE(button.get_visible());
}

// A roll-back is told once, at the next launch.
TEST_F(AppUpdatesTest, ARollBackIsToldAtTheNextLaunch) {
    namespace fs = std::filesystem;
    // The layout has a binary under versions/1, `current` linked to it, and a .rolled-back file
    // naming build 2.
    test::TemporaryDirectory folder;
    const auto root = folder.path() / "quillmere";
    folder.write("quillmere/versions/1/bin/quillmere", "");
    fs::create_directory_symlink("versions/1", root / "current");
    std::ofstream(root / ".rolled-back") << "2\n";
    // Both passes use the same folder. The second must show nothing, so the first launch must use
    // up whatever records the roll-back.
    for (const bool told : {true, false}) {
        Alert::clearShown();
        updatekit::Updater::Host host;
        host.runningBuild = "1";
        AppUpdates updates(nullptr, updatekit::UpdateConfiguration{},
                           updatekit::Installation::detect(root / "current/bin/quillmere"), host);
        updates.start();
        // No document window in this test: it shows on its own after a while.
        MainQueue::advance(5s);
        MainQueue::drain();
        ASSERT_EQ(Alert::shown().size(), told ? 1u : 0u);
        if (told) {
            EXPECT_EQ(Alert::shown().front().heading, "The update could not start");
            EXPECT_EQ(Alert::shown().front().body, "Quillmere " + updates.driver()->runningVersion() +
                                                       ", the version you had before, is running again.");
        }
    }
}

// The button is disabled while downloading, yet a real right click reaches Cancel Download.
TEST_F(AppUpdatesTest, CancelDownloadIsReachedByARightClickWhileDownloading) {
    QUILLMERE_REQUIRE_DISPLAY();
    QUILLMERE_REQUIRE_XDOTOOL();
    // GTK and spinUntil run on real time, so the manual clock from SetUp is turned off here.
    MainQueue::useManualClock(false);
    auto updates = make();
    auto& driver = *updates->driver();
    Gtk::Window window;
    window.set_title("HeaderUpdateButtonTest");
    window.set_default_size(200, 60);
    // make_managed hands the button to the window, which frees it.
    auto* button = Gtk::make_managed<HeaderUpdateButton>(*updates);
    window.set_child(*button);
    driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::NotDownloaded, false}, recorder("offer"));
    driver.activateInline();
    int cancelled = 0;
    driver.showDownloadInitiated([&] { ++cancelled; });
    ASSERT_FALSE(button->button().get_sensitive());
    window.present();
    std::string id;
    // The window must be visible to xdotool, and the button mapped with a real width, before
    // coordinates mean anything.
    ASSERT_TRUE(test::spinUntil([&] {
        id = test::commandOutput("xdotool search --onlyvisible --name HeaderUpdateButtonTest 2>/dev/null | head -1");
        return !id.empty() && button->get_mapped() && button->get_width() > 0;
    }));
    // Trailing newline and spaces are trimmed before the id is spliced into a command.
    id.erase(id.find_last_not_of("\n ") + 1);
    test::spinFor(200ms);
    double x = 0;
    double y = 0;
    // `mousemove --window` takes coordinates relative to the window, so the button's centre is
    // translated into window space.
    button->translate_coordinates(window, button->get_width() / 2.0, button->get_height() / 2.0, x, y);
    // Button 3 is the right mouse button.
    test::commandOutput("xdotool mousemove --window " + id + " " + std::to_string(static_cast<int>(x)) + " " +
                        std::to_string(static_cast<int>(y)) + " click 3");
    Gtk::PopoverMenu* menu = nullptr;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // The menu is a child of the button; the first visible PopoverMenu among the children
            // counts.
            for (auto* child = button->get_first_child(); child; child = child->get_next_sibling())
                if (auto* popover = dynamic_cast<Gtk::PopoverMenu*>(child); popover && popover->get_visible())
                    menu = popover;
            return menu != nullptr;
        },
        5s))
        << "no menu after a right click on the disabled button";
    // The action is activated directly instead of clicking the menu item, and then the menu is
    // closed.
    gtk_widget_activate_action(GTK_WIDGET(button->gobj()), "update.cancel-download", nullptr);
    menu->popdown();
    EXPECT_EQ(cancelled, 1);
    window.set_visible(false);
    test::spinFor(100ms);
    MainQueue::useManualClock(true);
}

// Return in the offer and up-to-date alerts takes their default button, not the Changelog button.
TEST_F(AppUpdatesTest, TheAlertsDefaultButtonHasTheKeyboard) {
    QUILLMERE_REQUIRE_DISPLAY();
    // Without a responder, the alerts become real dialogs that can take keyboard focus.
    Alert::setResponder({});
    MainQueue::useManualClock(false);
    auto updates = make();
    auto& driver = *updates->driver();
    struct Case {
        std::function<void()> show;
        const char* heading;
        const char* button;
    };
    // Each case shows an alert, then names its heading and the label of the button that should
    // hold the focus.
    const Case cases[] = {
        {[&] {
             driver.showUpdateFound(item("2", "0.2"), UpdateState{UpdateStage::NotDownloaded, true}, recorder("offer"));
         },
         "Quillmere 0.2 is available", "Download Update"},
        {[&] { driver.showUpdateNotFound(platform::Error::application("x"), [] {}); }, "You\u2019re up to date", "OK"},
    };
    for (const auto& c : cases) {
        c.show();
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            // Each toplevel taken from the list comes with a new reference, which is released at
            // once because the list keeps the window alive.
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
                g_object_unref(window);
                if (ADW_IS_MESSAGE_DIALOG(window) && gtk_widget_get_mapped(GTK_WIDGET(window))) dialog = window;
            }
            return dialog != nullptr;
        })) << c.heading;
        // The dialog is given time to settle its focus before it is read.
        test::spinFor(100ms);
        GtkWidget* focus = gtk_window_get_focus(dialog);
        ASSERT_TRUE(focus && GTK_IS_BUTTON(focus)) << c.heading;
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(focus)), c.button) << c.heading;
        // The dialog is closed so that the next case's search cannot find it.
        gtk_window_close(dialog);
        test::spinFor(100ms);
    }
    MainQueue::useManualClock(true);
}

// The start-up error waits for the document window, so it stands over it instead of behind it.
TEST_F(AppUpdatesTest, TheStartUpErrorWaitsForTheDocumentWindow) {
    namespace fs = std::filesystem;
    test::TemporaryDirectory folder;
    const auto root = folder.path() / "quillmere";
    folder.write("quillmere/versions/1/bin/quillmere", "");
    fs::create_directory_symlink("versions/1", root / "current");
    updatekit::Updater::Host host;
    host.runningBuild = "1";
    // The feed URL is plain HTTP to port 1, which produces the secure-connection error.
    AppUpdates updates(std::make_unique<updatekit::SoupTransport>(),
                       updatekit::UpdateConfiguration{"http://127.0.0.1:1/feed.json", "key"},
                       updatekit::Installation::detect(root / "current/bin/quillmere"), host);
    // The application's error list is shared across the process, so only the change from this
    // count is checked.
    const auto before = platform::Application::shared().presentedErrors().size();
    updates.start();
    MainQueue::drain();
    // Nothing is presented right after start: with no document window, the error waits for the
    // five-second delay.
    EXPECT_EQ(platform::Application::shared().presentedErrors().size(), before);
    MainQueue::advance(5s);
    MainQueue::drain();
    ASSERT_EQ(platform::Application::shared().presentedErrors().size(), before + 1);
    EXPECT_EQ(platform::Application::shared().presentedErrors().back().description,
              "The update feed must use a secure connection.");
}

}  // namespace
