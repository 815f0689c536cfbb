// SPDX-License-Identifier: GPL-3.0-or-later
// The header and overlay widgets of the document view: edit-mode button, key badge, feedback
// overlays, title bar band and the compact scroll view.
#include "view/EditModeButton.h"
#include "view/FeedbackOverlays.h"
#include "view/KbdBadge.h"
#include "view/OverlayScrollView.h"
#include "view/TransparentTitlebar.h"

#include "support/TestSupport.h"
#include "support/Waits.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <optional>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using platform::MainQueue;

// Turns GTK's animations on or off for one test.
class AnimationsSetting final {
public:
    // Reads the current animation setting before overriding it, so the destructor can put it back;
    // the value is process-wide and would otherwise leak into later tests.
    explicit AnimationsSetting(bool enabled) : settings_(Gtk::Settings::get_default()) {
        previous_ = settings_->property_gtk_enable_animations().get_value();
        settings_->property_gtk_enable_animations() = enabled;
    }
    ~AnimationsSetting() { settings_->property_gtk_enable_animations() = previous_; }

private:
    Glib::RefPtr<Gtk::Settings> settings_;
    bool previous_ = true;
};

// A plain copy of a graphene rectangle, so callers can hold it in std::optional and read it by
// field name.
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Where `widget` sits in `target`'s coordinates.
std::optional<Bounds> boundsIn(Gtk::Widget& widget, Gtk::Widget& target) {
    // gtk_widget_compute_bounds fails when the widgets share no common ancestor or the widget has
    // no layout yet; the nullopt lets callers ASSERT instead of reading an uninitialised
    // rectangle.
    graphene_rect_t rect;
    if (!gtk_widget_compute_bounds(widget.gobj(), target.gobj(), &rect)) return std::nullopt;
    return Bounds{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

// GTK keeps accessible properties only with an accessibility backend (GTK_A11Y=test records them).
bool accessibilityRecorded() {
    // An unset variable counts as recording, so only an explicit "none" turns the
    // accessible-property checks off.
    const char* backend = std::getenv("GTK_A11Y");
    return !backend || std::string_view(backend) != "none";
}

std::string accessibleMismatch(Gtk::Widget& widget, GtkAccessibleProperty property, const std::string& expected) {
    // GTK's test helper returns NULL when the property holds the expected value, otherwise a newly
    // allocated message; freeing it with g_free and mapping NULL to "" lets tests compare against
    // the empty string and see the message on failure.
    char* mismatch = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), property, expected.c_str());
    std::string result = mismatch ? mismatch : "";
    g_free(mismatch);
    return result;
}

class OverlaysTest : public ::testing::Test {
protected:
    void SetUp() override { QUILLMERE_REQUIRE_DISPLAY(); }
    void TearDown() override {
        if (window) window->unset_child();
        window.reset();
        // Restores the real clock and runs whatever is still queued before the next test starts.
        MainQueue::useManualClock(false);
        MainQueue::drain();
    }

    // The title is what the xdotool commands search for. Waiting until the child is mapped with a
    // nonzero width gives layout checks a real allocation to read.
    void show(Gtk::Widget& child, int width = 600, int height = 300) {
        window = std::make_unique<Gtk::Window>();
        window->set_title("quillmere-overlays-test");
        window->set_default_size(width, height);
        window->set_child(child);
        window->present();
        ASSERT_TRUE(test::spinUntil([&] { return child.get_mapped() && child.get_width() > 0; }));
    }

    std::unique_ptr<Gtk::Window> window;
};

// Only editing with a New Tab to return to changes the wording from "View" to "New Tab"; both
// non-editing cases read the same, and every case shares the same accessible description.
TEST_F(OverlaysTest, EditModeButtonNamesItsStateAndShortcut) {
    EXPECT_EQ(EditModeButton::shortcutLabel(), "Ctrl+E");
    struct Case {
        bool isEditing;
        bool returnsToNewTab;
        EditModeButton::Texts texts;
    };
    const std::string hint = "Keyboard shortcut: Control-E";
    const Case cases[] = {
        {false, false, {"Edit", "Edit Markdown source (Ctrl+E)", "Edit Markdown source", hint}},
        {false, true, {"Edit", "Edit Markdown source (Ctrl+E)", "Edit Markdown source", hint}},
        {true, false, {"View", "Return to viewing (Ctrl+E)", "View formatted document", hint}},
        {true, true, {"New Tab", "Return to New Tab (Ctrl+E)", "Return to New Tab", hint}},
    };
    EditModeButton button;
    for (const auto& c : cases) {
        EXPECT_EQ(EditModeButton::textsFor(c.isEditing, c.returnsToNewTab), c.texts);
        button.update(c.isEditing, c.returnsToNewTab);
        // The button's child holds the word stack first and the key badge last; the stack's
        // visible page is named after the label, so the label is read from the page name.
        auto* words = dynamic_cast<Gtk::Stack*>(button.button().get_child()->get_first_child());
        ASSERT_TRUE(words);
        EXPECT_EQ(words->get_visible_child_name().raw(), c.texts.label);
        EXPECT_EQ(button.button().get_tooltip_text().raw(), c.texts.tooltip);
        EXPECT_EQ(button.texts(), c.texts);
        // The accessible checks run only when a backend records properties; without one GTK keeps
        // none and every check would report a mismatch.
        if (accessibilityRecorded()) {
            EXPECT_EQ(accessibleMismatch(button.button(), GTK_ACCESSIBLE_PROPERTY_LABEL, c.texts.accessibilityLabel),
                      "");
            EXPECT_EQ(accessibleMismatch(button.button(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, hint), "");
        }
    }
    // The badge shows the same text that shortcutLabel() returns.
    auto* badge = dynamic_cast<KbdBadge*>(button.button().get_child()->get_last_child());
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->get_text().raw(), "Ctrl+E");
}

TEST_F(OverlaysTest, EditModeButtonShrinksWhilePressed) {
    EditModeButton button;
    show(button);
    {
        // With animations off the scale jumps straight to 0.94 when ACTIVE is set and straight
        // back to 1 when it is cleared, with no frames in between.
        AnimationsSetting off(false);
        button.button().set_state_flags(Gtk::StateFlags::ACTIVE, false);
        EXPECT_DOUBLE_EQ(button.scale(), 0.94);
        button.button().unset_state_flags(Gtk::StateFlags::ACTIVE);
        EXPECT_DOUBLE_EQ(button.scale(), 1);
    }
    // With animations on, the scale is still above 0.94 after 30ms, settles within 0.001 of it
    // within 2s, and returns to exactly 1 once released.
    AnimationsSetting on(true);
    button.button().set_state_flags(Gtk::StateFlags::ACTIVE, false);
    test::spinFor(30ms);
    EXPECT_GT(button.scale(), 0.94) << "the spring takes its time";
    EXPECT_TRUE(test::spinUntil([&] { return std::abs(button.scale() - 0.94) < 0.001; }, 2s));
    button.button().unset_state_flags(Gtk::StateFlags::ACTIVE);
    EXPECT_TRUE(test::spinUntil([&] { return button.scale() == 1; }, 2s));
}

TEST_F(OverlaysTest, AClickRunsTheActionOnceAndCtrlEIsNotTheButtons) {
    QUILLMERE_REQUIRE_XDOTOOL();
    int runs = 0;
    Gtk::Box box;
    // Managed, so a skipped test leaves nothing half-parented behind.
    auto& button = *Gtk::make_managed<EditModeButton>([&] { ++runs; });
    box.append(button);
    show(box, 400, 200);
    // Two frames give the button its final allocation before its centre is computed.
    test::waitForFrames(GTK_WIDGET(window->gobj()), 2);

    const auto bounds = boundsIn(button, *window);
    ASSERT_TRUE(bounds);
    // The button's centre in window coordinates, truncated to whole pixels for xdotool.
    const int x = static_cast<int>(bounds->x + bounds->width / 2);
    const int y = static_cast<int>(bounds->y + bounds->height / 2);
    // False when another window (of a test running beside this one) took the keyboard meanwhile.
    auto input = [&](const std::string& command) {
        // windowfocus --sync finds the window by the title set in show(); all output is discarded,
        // so the exit status alone says whether xdotool ran.
        const std::string line =
            "xdotool search --name quillmere-overlays-test windowfocus --sync " + command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        // Lets GTK process the synthesized events before the window's focus is checked.
        test::waitForInput(GTK_WIDGET(window->gobj()));
        return ran && window->is_active();
    };
    if (!input("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1")) {
        QUILLMERE_UNAVAILABLE("another window took the pointer");
    }
    // One click must run the action exactly once.
    EXPECT_TRUE(test::spinUntil([&] { return runs == 1; }, 2s));
    // Ctrl+E is the application's command, not the button's: here it runs nothing.
    if (!input("key ctrl+e")) QUILLMERE_UNAVAILABLE("another window took the keyboard");
    // Runs anything already queued, so an action triggered by Ctrl+E would be counted before the
    // check.
    MainQueue::drain();
    EXPECT_EQ(runs, 1);
}

TEST_F(OverlaysTest, KbdBadgeGrowsWithItsTextAndIsNeverCut) {
    KbdBadge shortBadge("Ctrl+E");
    KbdBadge longBadge("Shift+Ctrl+Alt+Page Down");
    int minimum = 0;
    int shortNatural = 0;
    int longNatural = 0;
    int ignored = 0;
    // Measures the width with no height constraint (-1); a minimum equal to the natural width
    // means the badge offers no narrower size.
    shortBadge.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, shortNatural, ignored, ignored);
    EXPECT_EQ(minimum, shortNatural);
    longBadge.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, longNatural, ignored, ignored);
    EXPECT_EQ(minimum, longNatural) << "no smaller size to squeeze it into";
    // More than twice the short badge's width, so the badge is sized by its text rather than by a
    // fixed width.
    EXPECT_GT(longNatural, shortNatural * 2);
    EXPECT_EQ(longBadge.get_ellipsize(), Pango::EllipsizeMode::NONE);
    EXPECT_FALSE(longBadge.get_wrap());
    // The modifiers come out as Shift before Ctrl, and the key is upper-cased.
    EXPECT_EQ(KbdBadge::shortcutLabel(GDK_KEY_c, Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK),
              "Shift+Ctrl+C");
}

TEST_F(OverlaysTest, HUDsSayWhatHappened) {
    ModeFeedbackHUD mode;
    EXPECT_EQ(mode.caption(), "Reading View");
    EXPECT_EQ(mode.iconName(), "accessories-dictionary-symbolic");
    // update(true, true) shows the update-complete caption even though the first flag is also
    // true, so the second flag takes priority.
    mode.update(true, false);
    EXPECT_EQ(mode.caption(), "Editing Source");
    EXPECT_EQ(mode.iconName(), "document-edit-symbolic");
    mode.update(true, true);
    EXPECT_EQ(mode.caption(), "Update complete");
    EXPECT_EQ(mode.iconName(), "object-select-symbolic");

    FeedbackOverlays overlays;
    EXPECT_EQ(overlays.copyHUD().title(), "Copied All Text");
    EXPECT_EQ(overlays.copyHUD().shortcut(), "Shift+Ctrl+C");
    // can_target false means GTK never picks the overlays for pointer events, so clicks reach the
    // document beneath them.
    EXPECT_FALSE(overlays.get_can_target());
}

TEST_F(OverlaysTest, OverlaysComeAndGoOnTimeWithoutMotion) {
    AnimationsSetting off(false);
    // The manual clock lets MainQueue::advance step the hide timers exactly.
    MainQueue::useManualClock(true);
    Gtk::Overlay layers;
    Gtk::Box content;
    layers.set_child(content);
    FeedbackOverlays overlays;
    layers.add_overlay(overlays);
    show(layers);
    EXPECT_FALSE(overlays.showsModeHUD());

    overlays.editingDidToggle(true, false);
    EXPECT_TRUE(overlays.showsModeHUD());
    EXPECT_EQ(overlays.modeHUD().get_opacity(), 1) << "no fade with animations off";
    EXPECT_EQ(overlays.modeHUD().caption(), "Editing Source");
    // Worked timing: the second toggle at 500ms restarts the timer, so the HUD is still shown
    // 949ms later and hides at 950ms after the latest toggle, not the first.
    MainQueue::advance(500ms);
    overlays.editingDidToggle(false, false);
    EXPECT_EQ(overlays.modeHUD().caption(), "Reading View");
    MainQueue::advance(949ms);
    EXPECT_TRUE(overlays.showsModeHUD());
    MainQueue::advance(1ms);
    EXPECT_FALSE(overlays.showsModeHUD());

    overlays.editingDidToggle(true, false);
    MainQueue::advance(100ms);
    // The copy notice follows a mode toggle by 100ms and hides after its own 950ms.
    overlays.textWasCopied();
    EXPECT_FALSE(overlays.showsModeHUD()) << "the copy overlay replaces the mode overlay";
    EXPECT_TRUE(overlays.showsCopyHUD());
    MainQueue::advance(950ms);
    EXPECT_FALSE(overlays.showsCopyHUD());

    // Leaving editing for the new-tab view shows no caption; setUpdateComplete alone shows and
    // hides the mode HUD.
    overlays.editingDidToggle(false, true);
    EXPECT_FALSE(overlays.showsModeHUD()) << "nothing for the new-tab view";
    overlays.setUpdateComplete(true);
    EXPECT_TRUE(overlays.showsModeHUD());
    EXPECT_EQ(overlays.modeHUD().caption(), "Update complete");
    overlays.setUpdateComplete(false);
    EXPECT_FALSE(overlays.showsModeHUD());
    layers.remove_overlay(overlays);
}

TEST_F(OverlaysTest, OverlaysFadeInAndOutWithMotion) {
    AnimationsSetting on(true);
    // The manual clock drives only the hide timers; the fades run on the frame clock in real time,
    // so those waits use spinUntil.
    MainQueue::useManualClock(true);
    Gtk::Overlay layers;
    Gtk::Box content;
    layers.set_child(content);
    FeedbackOverlays overlays;
    layers.add_overlay(overlays);
    show(layers);

    overlays.editingDidToggle(true, false);
    EXPECT_TRUE(overlays.showsModeHUD());
    EXPECT_LT(overlays.modeHUD().get_opacity(), 0.5) << "it fades in";
    EXPECT_TRUE(test::spinUntil([&] { return overlays.modeHUD().get_opacity() == 1; }, 2s));
    // At the bottom centre.
    const auto bounds = boundsIn(overlays, layers);
    ASSERT_TRUE(bounds);
    // Its horizontal centre and bottom edge match the overlay's, within 1px.
    EXPECT_NEAR(bounds->x + bounds->width / 2, layers.get_width() / 2.0, 1);
    EXPECT_NEAR(bounds->y + bounds->height, layers.get_height(), 1);

    // Expiry starts a fade-out; the HUD still counts as shown until the fade has ended.
    MainQueue::advance(950ms);
    EXPECT_TRUE(overlays.showsModeHUD()) << "it fades out first";
    EXPECT_TRUE(test::spinUntil([&] { return !overlays.showsModeHUD(); }, 2s));

    // Shown again while leaving: it comes back.
    overlays.editingDidToggle(false, false);
    EXPECT_TRUE(test::spinUntil([&] { return overlays.modeHUD().get_opacity() == 1; }, 2s));
    // The timer expires and 40ms of fade-out pass; the toggle that follows must cancel the fade
    // and bring the HUD back to full opacity.
    MainQueue::advance(950ms);
    test::spinFor(40ms);
    overlays.editingDidToggle(true, false);
    // The fade runs on the frame clock, in real time: this outlasts it.
    test::spinFor(400ms);
    EXPECT_TRUE(overlays.showsModeHUD());
    EXPECT_EQ(overlays.modeHUD().get_opacity(), 1);
    layers.remove_overlay(overlays);
}

TEST_F(OverlaysTest, TitlebarConfiguresItsWindowOnceInAFrame) {
    platform::Window window;
    TransparentTitlebar bar(window);
    Gtk::Label header("header");
    bar.setContent(header);
    int resolved = 0;
    bool configuredBeforeCallback = false;
    // Runs when the bar's window is placed in a frame, and checks that the minimum size and
    // tabbing identifier are already applied by then.
    auto onResolved = [&](platform::Window& resolvedWindow) {
        ++resolved;
        EXPECT_EQ(&resolvedWindow, &window);
        configuredBeforeCallback = resolvedWindow.minWidth() == 640 && resolvedWindow.minHeight() == 400 &&
                                   resolvedWindow.tabbingIdentifier() == "QuillmereDocument";
    };
    window.setTitle("Kept");
    // Called before the window has a frame: nothing is applied and no callback runs yet.
    bar.update(std::nullopt, "", onResolved);
    window.setContent(bar);
    EXPECT_EQ(resolved, 0) << "not in a frame yet";
    EXPECT_EQ(window.minWidth(), 0);

    // Creating the frame triggers exactly one callback; the earlier empty title did not overwrite
    // "Kept".
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(window.frame());
    EXPECT_EQ(resolved, 1);
    EXPECT_TRUE(configuredBeforeCallback);
    EXPECT_EQ(window.title(), "Kept") << "an empty title clears nothing";
    EXPECT_FALSE(window.representedFile());
    auto* frame = window.frame();
    auto* titlebar = frame->get_titlebar();
    ASSERT_TRUE(titlebar);
    EXPECT_TRUE(titlebar->has_css_class("quillmere-no-titlebar"));
    EXPECT_TRUE(frame->has_css_class("quillmere-chromeless"));

    // Updates configure again and never call back; a later file is taken, an absent one kept.
    const std::filesystem::path file = "/tmp/notes.md";
    // A given file and title are applied; a later nullopt and empty title leave both as they were.
    bar.update(file, "notes.md", onResolved);
    EXPECT_EQ(window.representedFile(), file);
    EXPECT_EQ(window.title(), "notes.md");
    bar.update(std::nullopt, "", onResolved);
    EXPECT_EQ(window.representedFile(), file);
    EXPECT_EQ(window.title(), "notes.md");
    // The same titlebar widget is still in place, so a matching state does not replace it.
    EXPECT_EQ(frame->get_titlebar(), titlebar) << "nothing rewritten that matches";

    // Whatever someone else changed is put back.
    window.setMinSize(100, 100);
    window.setTabbingIdentifier("Other");
    bar.update(std::nullopt, "notes.md", onResolved);
    EXPECT_EQ(window.minWidth(), 640);
    EXPECT_EQ(window.minHeight(), 400);
    EXPECT_EQ(window.tabbingIdentifier(), "QuillmereDocument");
    EXPECT_EQ(resolved, 1);

    // Moving into another frame reports the window again.
    platform::Window other;
    other.makeKeyAndOrderFront();
    // Moving the window into another frame reports it once more, making the count 2.
    window.takeFrameOf(other);
    EXPECT_EQ(window.frame(), other.frame());
    EXPECT_EQ(resolved, 2);

    // The bar is removed from the page before the windows close, and the queue is drained so no
    // closing work runs in the next test.
    window.page().remove(bar);
    window.close();
    other.close();
    MainQueue::drain();
}

TEST_F(OverlaysTest, OverlayScrollViewSpansTheWidthFromTheTop) {
    Gtk::Label shortContent("A few words");
    OverlayScrollView scroller(shortContent);
    show(scroller, 500, 400);
    Gtk::PolicyType horizontal{};
    Gtk::PolicyType vertical{};
    // get_policy writes into both values, which start value-initialised.
    scroller.get_policy(horizontal, vertical);
    EXPECT_EQ(horizontal, Gtk::PolicyType::NEVER);
    EXPECT_EQ(vertical, Gtk::PolicyType::AUTOMATIC);
    EXPECT_TRUE(scroller.get_overlay_scrolling());
    // A short label sits at the top-left, spans the scroller's full width and ends above its
    // bottom: the horizontal policy NEVER makes content match the width.
    const auto bounds = boundsIn(shortContent, scroller);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->x, 0);
    EXPECT_EQ(bounds->y, 0);
    EXPECT_EQ(bounds->width, scroller.get_width());
    EXPECT_LT(bounds->height, scroller.get_height());
}

}  // namespace
}  // namespace quillmere
