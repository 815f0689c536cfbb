// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome sheet's sequence on the main queue's manual clock, its buttons and keys, and how
// FirstLaunch shows it over the key window.
#include "welcome/FirstLaunch.h"
#include "welcome/InlineMarkdown.h"
#include "welcome/WelcomeView.h"

#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "platform/Workspace.h"
#include "support/TestSupport.h"

#include <adwaita.h>
#include <giomm/desktopappinfo.h>
#include <gtest/gtest.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <fstream>

namespace quillmere {
namespace {

using platform::MainQueue;
using platform::UserDefaults;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Desktop entry text written both into the fake install prefix and into the user's applications
// directory. Its MimeType line is what lets the desktop pick it as the Markdown handler.
constexpr const char* kEntry =
    "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=/bin/true %U\nMimeType=text/markdown;\n";

// Each case pairs input with the exact Pango markup expected. Code spans become tt, while bold,
// italic and strike become b, i and s. A link keeps only its text, and &, < and > are escaped.
// Text stays literal in these cases: asterisks inside code or between spaced numbers, underscores
// inside words, an unclosed backtick, and backslash escapes. For example, "**Denied**: *try*
// again" gives "<b>Denied</b>: <i>try</i> again".
TEST(InlineMarkdown, FormatsInlineSpansAndEscapesTheRest) {
    struct Case {
        const char* text;
        const char* markup;
    };
    for (const auto& [text, markup] : {
             Case{"Make Quillmere the default app for opening `.md` files",
                  "Make Quillmere the default app for opening <tt>.md</tt> files"},
             Case{"**Denied**: *try* again", "<b>Denied</b>: <i>try</i> again"},
             Case{"a ~~b~~ c", "a <s>b</s> c"},
             Case{"see [the settings](https://example.invalid/x) now", "see the settings now"},
             Case{"<b>not markup</b> & more", "&lt;b&gt;not markup&lt;/b&gt; &amp; more"},
             Case{"`<tag>` & `a*b*c`", "<tt>&lt;tag&gt;</tt> &amp; <tt>a*b*c</tt>"},
             Case{"snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4"},
             Case{"an `unclosed code span", "an `unclosed code span"},
             Case{"\\*literal\\*", "*literal*"},
             Case{"", ""},
         }) {
        // Streaming the input names the failing case. The check below then parses the output with
        // Pango itself, so escaping errors fail even where the expected string was wrong too.
        EXPECT_EQ(InlineMarkdown::toPangoMarkup(text), markup) << text;
        // Whatever comes in, GTK accepts what comes out.
        EXPECT_TRUE(
            pango_parse_markup(InlineMarkdown::toPangoMarkup(text).c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr))
            << text;
    }
}

// Runs each test with a display, the main queue on its manual clock, and animations enabled.
// Reduced-motion cases switch animations off themselves.
class WelcomeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the test without a display. TearDown checks hasDisplay first because SetUp stopped
        // here in that case.
        QUILLMERE_REQUIRE_DISPLAY();
        // With the manual clock, the view's timed steps run only when a test calls advance or
        // drain. That is what lets tests check a boundary such as 2999 ms against 3000 ms exactly.
        MainQueue::useManualClock(true);
        Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    }

    // The window is destroyed before draining, so work queued by the view's teardown runs while
    // the clock is still manual. After that, the clock, animation setting and executable path are
    // reset so the next test starts clean.
    void TearDown() override {
        if (!test::hasDisplay()) return;
        if (window_) window_->destroy();
        window_.reset();
        MainQueue::drain();
        MainQueue::useManualClock(false);
        Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
        FirstLaunch::setExecutablePathForTesting({});
        // Set only by tests that wrote Quillmere's entry into the user's applications directory.
        if (madeDefault_) {
            // Without its entry the desktop has no default for Markdown again.
            fs::remove(applications() / std::string(FirstLaunch::kDesktopEntry));
            // Waits up to 3 s for the desktop to see the removal, so a later test does not find
            // Quillmere still the default.
            test::spinUntil([] { return !FirstLaunch::isDefault(); }, 3s);
            madeDefault_ = false;
        }
        test::spinFor(20ms);
    }

    // The per-user applications directory under XDG_DATA_HOME. Gio looks up desktop entries by
    // their id there.
    static fs::path applications() { return fs::path(std::getenv("XDG_DATA_HOME")) / "applications"; }

    // A copy that counts as installed: its prefix holds the desktop entry.
    void installed() {
        // A placeholder script at usr/bin/quillmere in the scratch directory. Together with the
        // sibling usr/share/applications entry, it makes isInstalled true once the executable path
        // points here.
        const auto executable = scratch_.write("usr/bin/quillmere", "#!/bin/sh\n");
        scratch_.write("usr/share/applications/" + std::string(FirstLaunch::kDesktopEntry), kEntry);
        FirstLaunch::setExecutablePathForTesting(executable);
        ASSERT_TRUE(FirstLaunch::isInstalled());
    }

    // The desktop knows the entry and has it as the default handler of Markdown.
    void alreadyDefault() {
        // Being installed is a precondition. The entry is then also copied to the user's directory
        // so Gio can resolve it by id and make it the default.
        installed();
        fs::create_directories(applications());
        std::ofstream(applications() / std::string(FirstLaunch::kDesktopEntry)) << kEntry;
        // Gio may not see the new file at once, so this waits up to 3 s before asking Workspace. A
        // nullopt result means the change succeeded.
        ASSERT_TRUE(test::spinUntil(
            [] { return bool(Gio::DesktopAppInfo::create(std::string(FirstLaunch::kDesktopEntry))); }, 3s));
        ASSERT_EQ(platform::Workspace::setAsDefaultForMarkdown(std::string(FirstLaunch::kDesktopEntry)), std::nullopt);
        ASSERT_TRUE(FirstLaunch::isDefault());
        // Set only after the default is made, so TearDown removes the entry.
        madeDefault_ = true;
    }

    // Builds a fresh window holding a WelcomeView, which the window owns through make_managed.
    // intro selects the timed name-then-offer sequence. The dismiss callback counts calls, so
    // tests can check that the sheet closes exactly once.
    WelcomeView& show(bool intro) {
        window_ = std::make_unique<Gtk::Window>();
        auto* view = Gtk::make_managed<WelcomeView>(intro, [this] { ++dismissed_; });
        window_->set_child(*view);
        window_->present();
        // Tests advance the clock only after the view is mapped, because the sequence stops when
        // it goes away.
        EXPECT_TRUE(test::spinUntil([view] { return view->get_mapped(); }, 5s));
        return *view;
    }

    // Holds the fake install prefix that installed() writes.
    test::TemporaryDirectory scratch_;
    std::unique_ptr<Gtk::Window> window_;
    bool madeDefault_ = false;
    // Number of times the view has called its dismiss callback.
    int dismissed_ = 0;
};

// An installed copy shows the name for exactly 3000 ms, during which Return and Escape return
// false. At 3000 ms the offer appears with Not Now and an enabled Make Default, and it never times
// out.
TEST_F(WelcomeViewTest, FirstLaunchOfAnInstalledCopyTurnsFromTheNameToTheOfferAfterThreeSeconds) {
    installed();
    auto& view = show(true);
    EXPECT_TRUE(view.showsIntro());
    EXPECT_TRUE(view.isContentVisible());
    EXPECT_TRUE(view.isAuraExpanded());
    EXPECT_EQ(view.notNowButton(), nullptr);
    // Keys do nothing while the name shows.
    EXPECT_FALSE(view.activateDefault());
    EXPECT_FALSE(view.activateCancel());

    // Advancing 2999 ms and then 1 ms brackets the 3000 ms boundary.
    MainQueue::advance(2999ms);
    EXPECT_TRUE(view.showsIntro());
    MainQueue::advance(1ms);
    EXPECT_FALSE(view.showsIntro());
    EXPECT_EQ(view.titleText(), "Use Quillmere for Markdown files?");
    EXPECT_EQ(view.detailText(), "Make Quillmere the default app for opening .md files");
    // detailText is the plain text, while detailMarkup is the InlineMarkdown conversion with .md
    // in tt.
    EXPECT_EQ(view.detailMarkup(), "Make Quillmere the default app for opening <tt>.md</tt> files");
    ASSERT_NE(view.notNowButton(), nullptr);
    ASSERT_NE(view.makeDefaultButton(), nullptr);
    EXPECT_EQ(view.notNowButton()->get_label(), "Not Now");
    EXPECT_EQ(view.makeDefaultButton()->get_label(), "Make Default");
    EXPECT_TRUE(view.makeDefaultButton()->is_sensitive());
    EXPECT_EQ(view.continueButton(), nullptr);

    // The offer stays until a button is used.
    MainQueue::advance(60s);
    EXPECT_EQ(dismissed_, 0);
    // Escape stands for Not Now and dismisses once.
    EXPECT_TRUE(view.activateCancel());
    EXPECT_EQ(dismissed_, 1);
}

// When no offer follows the intro, the content hides at the intro's end, a fade of fade ms runs,
// and then the sheet dismisses itself. With reduced motion the intro takes 500 ms and the
// dismissal comes at once with opacity already 0.
TEST_F(WelcomeViewTest, WithoutAnOfferTheSheetFadesOutAndDismissesItself) {
    struct Case {
        const char* name;
        bool reduceMotion;
        bool isDefault;
        std::chrono::milliseconds intro;
        std::chrono::milliseconds fade;
    };
    for (const auto& [name, reduceMotion, isDefault, intro, fade] : {
             Case{"not installed", false, false, 3000ms, 400ms},
             Case{"not installed, reduced motion", true, false, 500ms, 0ms},
             Case{"already the default", false, true, 3000ms, 400ms},
         }) {
        SCOPED_TRACE(name);
        dismissed_ = 0;
        // alreadyDefault also installs the copy. The other two cases stay uninstalled, since each
        // iteration resets the executable path.
        if (isDefault) alreadyDefault();
        Gtk::Settings::get_default()->property_gtk_enable_animations() = !reduceMotion;
        // Confirms the view reads reduced motion from the animation setting just changed.
        ASSERT_EQ(WelcomeView::reduceMotion(), reduceMotion);
        auto& view = show(true);
        MainQueue::advance(intro - 1ms);
        EXPECT_TRUE(view.isContentVisible());
        MainQueue::advance(1ms);
        EXPECT_FALSE(view.isContentVisible());
        EXPECT_TRUE(view.showsIntro()) << "no offer comes";
        // For example, with a 400 ms fade the opacity is still above 0 and nothing has been
        // dismissed at 3000 ms. Another 400 ms ends the fade and dismisses.
        if (fade > 0ms) {
            EXPECT_EQ(dismissed_, 0);
            if (!reduceMotion) {
                EXPECT_GT(view.get_opacity(), 0.0) << "the fade runs";
            }
            MainQueue::advance(fade);
        } else {
            EXPECT_EQ(view.get_opacity(), 0.0) << "nothing animates";
        }
        EXPECT_EQ(dismissed_, 1);
        // Ten more seconds prove the callback is not called a second time.
        MainQueue::advance(10s);
        EXPECT_EQ(dismissed_, 1);
        // Each iteration tears down and sets up by hand: window gone, default entry removed, clock
        // reset. The window is destroyed first, so TearDown finds window_ empty.
        window_->destroy();
        window_.reset();
        TearDown();
        SetUp();
    }
}

// Under reduced motion the opacity starts at 1 with no fade-in, and the offer arrives at 500 ms
// rather than 3000 ms.
TEST_F(WelcomeViewTest, ReducedMotionShortensTheIntroAndAnimatesNothing) {
    installed();
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    auto& view = show(true);
    EXPECT_EQ(view.get_opacity(), 1.0);
    MainQueue::advance(499ms);
    EXPECT_TRUE(view.showsIntro());
    MainQueue::advance(1ms);
    EXPECT_FALSE(view.showsIntro());
    EXPECT_NE(view.makeDefaultButton(), nullptr);
}

// The window is hidden 1.5 s into the intro. Ten more seconds bring no dismissal and no change, so
// the timed steps stop once the view is no longer shown.
TEST_F(WelcomeViewTest, GoingAwayDuringTheWaitEndsTheSequence) {
    auto& view = show(true);
    MainQueue::advance(1500ms);
    window_->set_visible(false);
    MainQueue::advance(10s);
    EXPECT_EQ(dismissed_, 0);
    EXPECT_TRUE(view.showsIntro());
    EXPECT_TRUE(view.isContentVisible());
}

// show(false) skips the intro. A copy that is already the default goes straight to the
// confirmation, which has only Continue. Return activates Continue and Escape does nothing.
TEST_F(WelcomeViewTest, FromTheAboutTabADefaultCopyConfirmsAndReturnContinues) {
    alreadyDefault();
    auto& view = show(false);
    EXPECT_FALSE(view.showsIntro());
    EXPECT_TRUE(view.isContentVisible());
    EXPECT_EQ(view.titleText(), "You're ready.");
    EXPECT_EQ(view.detailText(), "Quillmere is your default Markdown app.");
    EXPECT_EQ(view.notNowButton(), nullptr);
    EXPECT_EQ(view.makeDefaultButton(), nullptr);
    ASSERT_NE(view.continueButton(), nullptr);
    EXPECT_EQ(view.continueButton()->get_label(), "Continue");
    // Nothing is timed without the intro.
    MainQueue::advance(10s);
    EXPECT_EQ(dismissed_, 0);
    EXPECT_FALSE(view.activateCancel());
    EXPECT_TRUE(view.activateDefault());
    EXPECT_EQ(dismissed_, 1);
}

// Another program makes the application the default while the offer shows: the sheet shows the
// confirmation, and Return continues.
TEST_F(WelcomeViewTest, ADefaultMadeOutsideTurnsTheOfferIntoTheConfirmation) {
    // Skipped where the gio command-line tool is absent.
    QUILLMERE_REQUIRE_PROGRAM("gio");
    installed();
    fs::create_directories(applications());
    // Another application is the default to begin with.
    const std::string other = "quillmere-welcome-other.desktop";
    std::ofstream(applications() / other) << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
                                             "MimeType=text/markdown;\n";
    std::ofstream(applications() / std::string(FirstLaunch::kDesktopEntry)) << kEntry;
    // Set before the assertions below, so TearDown removes Quillmere's entry even if one of them
    // fails.
    madeDefault_ = true;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            return Gio::DesktopAppInfo::create(std::string(FirstLaunch::kDesktopEntry)) &&
                   Gio::DesktopAppInfo::create(other);
        },
        3s));
    ASSERT_EQ(platform::Workspace::setAsDefaultForMarkdown(other), std::nullopt);
    ASSERT_FALSE(FirstLaunch::isDefault());
    auto& view = show(false);
    ASSERT_EQ(view.titleText(), "Use Quillmere for Markdown files?");
    // Changes the default through the gio tool, outside the view. The view has to notice the
    // change on its own, which this waits up to 10 s for.
    const std::string command = "gio mime text/markdown " + std::string(FirstLaunch::kDesktopEntry) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(test::spinUntil([&] { return view.titleText() == "You're ready."; }, 10s));
    EXPECT_EQ(view.detailText(), "Quillmere is your default Markdown app.");
    EXPECT_EQ(view.makeDefaultButton(), nullptr);
    ASSERT_NE(view.continueButton(), nullptr);
    EXPECT_TRUE(view.activateDefault());
    EXPECT_EQ(dismissed_, 1);
    fs::remove(applications() / other);
}

// The offer's title is wider than the column: it wraps, and the panel keeps its size.
TEST_F(WelcomeViewTest, TheOfferKeepsThePanelsSize) {
    installed();
    auto& view = show(false);
    ASSERT_EQ(view.titleText(), "Use Quillmere for Markdown files?");
    int minimum = 0, natural = 0, ignored = 0;
    // A for-size of -1 measures width with no height constraint. The baseline outputs go to
    // ignored.
    view.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_LE(natural, WelcomeView::kWidth);
    view.measure(Gtk::Orientation::VERTICAL, WelcomeView::kWidth, minimum, natural, ignored, ignored);
    EXPECT_LE(minimum, WelcomeView::kHeight);
    EXPECT_TRUE(test::spinUntil([&] { return window_->get_width() == WelcomeView::kWidth; }, 2s))
        << window_->get_width();
}

// The entry is only in the install prefix, not the user's directory, so making it the default
// fails. While the attempt runs, the button shows an ellipsis label and is disabled, and Escape is
// ignored.
TEST_F(WelcomeViewTest, MakeDefaultWorksThenShowsTheFailureInPlaceOfTheDetail) {
    // Installed, but the desktop does not know the entry: the change fails with its reason.
    installed();
    auto& view = show(false);
    ASSERT_NE(view.makeDefaultButton(), nullptr);
    EXPECT_TRUE(view.activateDefault()) << "Return activates Make Default";
    EXPECT_TRUE(view.isWorking());
    EXPECT_EQ(view.makeDefaultButton()->get_label(), "Setting Default\u2026");
    EXPECT_FALSE(view.makeDefaultButton()->is_sensitive());
    // Accepts either the Not Now button itself or its parent being disabled.
    EXPECT_FALSE(view.notNowButton()->is_sensitive() && view.notNowButton()->get_parent()->is_sensitive());
    EXPECT_FALSE(view.activateCancel()) << "Escape does nothing while working";

    // Draining runs the queued attempt and its result. The failure text replaces the detail and
    // the button returns to normal.
    MainQueue::drain();
    EXPECT_FALSE(view.isWorking());
    ASSERT_TRUE(view.error().has_value());
    EXPECT_EQ(view.detailText(), *view.error());
    EXPECT_EQ(view.makeDefaultButton()->get_label(), "Make Default");
    EXPECT_TRUE(view.makeDefaultButton()->is_sensitive());
    EXPECT_EQ(dismissed_, 0) << "a failure never closes the sheet";
    EXPECT_TRUE(view.activateCancel());
    EXPECT_EQ(dismissed_, 1);
}

// Without installed(), Make Default is still shown but disabled, and Return does nothing. Escape
// still dismisses.
TEST_F(WelcomeViewTest, AnUninstalledCopyCannotMakeItselfTheDefault) {
    auto& view = show(false);
    ASSERT_NE(view.makeDefaultButton(), nullptr);
    EXPECT_FALSE(view.makeDefaultButton()->is_sensitive());
    EXPECT_FALSE(view.activateDefault());
    EXPECT_TRUE(view.activateCancel());
}

// FirstLaunch::shared() keeps its state between tests, so SetUp clears the welcome key and
// TearDown closes any panel and clears the key again.
class FirstLaunchPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        MainQueue::useManualClock(true);
        UserDefaults::standard().remove(FirstLaunch::kWelcomeKey);
        // The predicate tells FirstLaunch which windows count as documents; here that is only
        // document_.
        FirstLaunch::shared().observeDocumentBecameKey(
            [this](platform::Window& window) { return &window == document_.get(); });
    }

    void TearDown() override {
        if (!test::hasDisplay()) return;
        // The panel is closed before the windows, so the sheet goes before its parent.
        closePanel();
        for (auto* window : {document_.get(), other_.get()}) {
            if (window) window->close();
        }
        MainQueue::drain();
        test::spinFor(50ms);
        document_.reset();
        other_.reset();
        MainQueue::useManualClock(false);
        FirstLaunch::setExecutablePathForTesting({});
        UserDefaults::standard().remove(FirstLaunch::kWelcomeKey);
    }

    // Uses Not Now when the view has it, so the sheet ends through its own dismissal. Otherwise it
    // destroys the GTK window. Either way it waits up to 2 s for panel() to become null.
    void closePanel() {
        if (auto* panel = FirstLaunch::shared().panel()) {
            // The panel is an AdwWindow whose content is the WelcomeView; Glib::wrap returns the
            // C++ object for it.
            auto* view = dynamic_cast<WelcomeView*>(Glib::wrap(adw_window_get_content(ADW_WINDOW(panel))));
            if (view && view->notNowButton()) view->activateCancel();
            else gtk_window_destroy(panel);
        }
        MainQueue::drain();
        test::spinUntil([] { return FirstLaunch::shared().panel() == nullptr; }, 2s);
    }

    platform::Window& documentWindow() {
        document_ = std::make_unique<platform::Window>("QuillmereDocument");
        // present() targets the key window, so the document is made key here.
        document_->makeKeyAndOrderFront();
        return *document_;
    }

    test::TemporaryDirectory scratch_;
    std::unique_ptr<platform::Window> document_;
    std::unique_ptr<platform::Window> other_;
};

// The sheet must be transient for the document's frame, modal, neither deletable nor resizable,
// and recorded as the attached sheet. Showing it with the intro records the welcome key.
TEST_F(FirstLaunchPresentTest, TheWelcomeIsASheetOfTheKeyWindowShownOnce) {
    auto& window = documentWindow();
    FirstLaunch::shared().present(true);
    GtkWindow* panel = FirstLaunch::shared().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(panel), GTK_WINDOW(window.frame()->gobj()));
    EXPECT_TRUE(gtk_window_get_modal(panel));
    EXPECT_FALSE(gtk_window_get_deletable(panel));
    EXPECT_FALSE(gtk_window_get_resizable(panel));
    EXPECT_EQ(window.attachedSheet()->gobj(), panel);
    EXPECT_TRUE(UserDefaults::standard().boolean(FirstLaunch::kWelcomeKey));
    // The width reads 0 until GTK has laid the panel out, so this waits for layout.
    ASSERT_TRUE(test::spinUntil([panel] { return gtk_widget_get_width(GTK_WIDGET(panel)) > 0; }, 5s));
    EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(panel)), WelcomeView::kWidth);
    EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(panel)), WelcomeView::kHeight);

    // A second request while it is up does nothing.
    FirstLaunch::shared().present(false);
    // While a panel is up, either kind of request leaves the same panel in place.
    FirstLaunch::shared().present(true);
    EXPECT_EQ(FirstLaunch::shared().panel(), panel);

    // The build tree is not installed: after the intro the sheet fades out and ends.
    MainQueue::advance(3400ms);
    MainQueue::drain();
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);
    EXPECT_EQ(window.attachedSheet(), nullptr);
}

// With no key document window, present(true) shows nothing and records nothing. The welcome stays
// pending until a document window becomes key again, and then appears only after a drain.
TEST_F(FirstLaunchPresentTest, APendingWelcomeWaitsForTheNextDocumentWindowToBecomeKey) {
    // No window at launch: nothing shows and nothing is recorded.
    FirstLaunch::shared().present(true);
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);
    EXPECT_FALSE(UserDefaults::standard().boolean(FirstLaunch::kWelcomeKey));

    // A window that is not a Markdown document's does not bring it.
    other_ = std::make_unique<platform::Window>();
    other_->makeKeyAndOrderFront();
    MainQueue::drain();
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);

    // A document window showing another sheet keeps it pending too.
    auto& window = documentWindow();
    Gtk::Window blocker;
    // beginSheet gives the document another sheet, which keeps the welcome pending.
    window.beginSheet(blocker);
    blocker.present();
    FirstLaunch::shared().present(true);
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);
    EXPECT_FALSE(UserDefaults::standard().boolean(FirstLaunch::kWelcomeKey));
    blocker.set_visible(false);

    // Its next turn as key window shows it, on a later main-loop turn.
    other_->makeKeyAndOrderFront();
    window.makeKeyAndOrderFront();
    // Nothing appears synchronously; the panel comes only once the queue is drained.
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);
    MainQueue::drain();
    ASSERT_NE(FirstLaunch::shared().panel(), nullptr);
    EXPECT_TRUE(UserDefaults::standard().boolean(FirstLaunch::kWelcomeKey));
    closePanel();

    // Once seen, becoming key brings nothing.
    other_->makeKeyAndOrderFront();
    window.makeKeyAndOrderFront();
    MainQueue::drain();
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);
}

// present(false) shows nothing for an uninstalled copy. Once the executable path points into an
// install prefix, it shows the sheet but leaves the welcome key unrecorded.
TEST_F(FirstLaunchPresentTest, TheAboutSheetIsOfferedOnlyToAnInstalledCopy) {
    documentWindow();
    FirstLaunch::shared().present(false);
    EXPECT_EQ(FirstLaunch::shared().panel(), nullptr);

    // An empty executable is enough here: only the prefix layout decides isInstalled in this test.
    const auto executable = scratch_.write("usr/bin/quillmere", "");
    scratch_.write("usr/share/applications/" + std::string(FirstLaunch::kDesktopEntry), kEntry);
    FirstLaunch::setExecutablePathForTesting(executable);
    FirstLaunch::shared().present(false);
    ASSERT_NE(FirstLaunch::shared().panel(), nullptr);
    // Without the intro nothing is recorded.
    EXPECT_FALSE(UserDefaults::standard().boolean(FirstLaunch::kWelcomeKey));
}

}  // namespace
}  // namespace quillmere
