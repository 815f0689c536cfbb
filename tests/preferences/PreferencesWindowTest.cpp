// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/PreferencesWindow.h"

#include "platform/Appearance.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "preferences/ColumnWidthCard.h"
#include "preferences/PreferencesView.h"
#include "preferences/ShortcutRow.h"
#include "preferences/TavrishSegmentedControl.h"
#include "preferences/TavrishSliderRow.h"
#include "preferences/TavrishVisualCard.h"
#include "support/TestSupport.h"
#include "support/Waits.h"
#include "welcome/FirstLaunch.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

// Last, for the window ids the pointer is aimed with: X11 defines words gtest uses.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool
#undef Status

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

using namespace quillmere;
using nlohmann::json;
using platform::UserDefaults;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKeys[] = {"appTheme",    "backgroundStyle", "windowOpeningMode", "headingFont",
                                 "readingFont", "fontSize",        "readingWidth"};

// What the settings file holds now, as another program would read it.
json storedFile() {
    // A missing or unreadable settings file reads as an empty object, so every lookup in it finds
    // nothing instead of failing.
    std::ifstream in(UserDefaults::standard().file());
    if (!in) return json::object();
    // Parsing with exceptions off turns malformed content into a discarded value rather than a
    // throw, and stored() then rejects it because it is not an object.
    return json::parse(in, nullptr, false);
}

// Gives a null json when the file is not an object or lacks the key, so comparing it with an
// expected value fails the check instead of throwing.
json stored(const char* key) {
    const auto file = storedFile();
    return file.is_object() && file.contains(key) ? file[key] : json();
}

// Removes all seven keys and then applies the system theme, so a theme that one test applied does
// not carry over into the next.
void clearSettings() {
    for (const char* key : kKeys) UserDefaults::standard().remove(key);
    AppTheme::apply("system");
}

// Where a screenshot goes, when the run asks for them.
void screenshot(Gtk::Window& window, const std::string& name, bool settle = true) {
    // Without the environment variable this does nothing, so tests can call it unconditionally and
    // normal runs write no files.
    const char* folder = std::getenv("QUILLMERE_SCREENSHOT_DIR");
    if (!folder) return;
    // Waiting two frames lets the latest change be drawn first; the mid-way pill shot passes false
    // so it captures the pill while it is still moving.
    if (settle) quillmere::test::waitForFrames(GTK_WIDGET(window.gobj()), 2);
    // Snapshots the window's paintable at its own size and renders that with the window's renderer
    // into a texture, which is saved as <folder>/<name>.png.
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    const int width = gdk_paintable_get_intrinsic_width(paintable);
    const int height = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    // A null node means nothing was drawn, so no file is written, but the paintable is still
    // released at the end.
    if (node) {
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &bounds);
        gdk_texture_save_to_png(texture, (std::string(folder) + "/" + name + ".png").c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
}

// The base fixture: it skips without a display, and both before and after each test it clears the
// seven keys, so each test starts with nothing stored.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        clearSettings();
    }
    // The window is destroyed, the executable-path override set by the About test is reset, and
    // the keys are cleared again, so state does not leak between tests.
    void TearDown() override {
        PreferencesWindow::destroy();
        FirstLaunch::setExecutablePathForTesting({});
        clearSettings();
    }

    // Presents the shared window and waits up to five seconds for it to map, then two more frames,
    // so later checks of sizes and bounds see a laid-out window.
    PreferencesView& open() {
        PreferencesWindow::present();
        auto* window = PreferencesWindow::existing();
        EXPECT_NE(window, nullptr);
        spinUntil([&] { return window->get_mapped(); }, 5s);
        quillmere::test::waitForFrames(GTK_WIDGET(window->gobj()), 2);
        return window->view();
    }
};

// Real pointer and keys through the X server.
class PreferencesInputTest : public PreferencesTest {
protected:
    // When the base SetUp has already skipped for want of a display, it returns before the xdotool
    // check.
    void SetUp() override {
        PreferencesTest::SetUp();
        if (IsSkipped()) return;
        QUILLMERE_REQUIRE_XDOTOOL();
    }

    // The X window id of the window's surface as a decimal string, or "0" while the window has no
    // surface.
    static std::string xid(Gtk::Window& window) {
        auto surface = window.get_surface();
        return surface ? std::to_string(gdk_x11_surface_get_xid(surface->gobj())) : "0";
    }

    // The widget's centre (or the given point in it) in the coordinates of its X window.
    static std::string pointIn(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5) {
        auto* native = widget.get_native();
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(native->gobj()), &bounds));
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(native->gobj(), &sx, &sy);
        return std::to_string(static_cast<int>(sx + bounds.origin.x + bounds.size.width * fx)) + " " +
               std::to_string(static_cast<int>(sy + bounds.origin.y + bounds.size.height * fy));
    }

    // Runs xdotool beside the main loop, which keeps turning, so the events arrive as they are
    // made (a drag is seen move by move). False when the input could not be given.
    [[nodiscard]] static bool input(Gtk::Window& window, const std::string& command, bool settle = true) {
        // Focuses the window with --sync before running the command, discards xdotool's output,
        // and keeps only its exit status.
        const std::string line = "xdotool windowfocus --sync " + xid(window) + " " + command + " >/dev/null 2>&1";
        // done is atomic because the runner thread writes it while the main thread polls it;
        // result is read only after join, which orders that read after the write.
        std::atomic<bool> done{false};
        int result = -1;
        std::thread runner([&] {
            result = std::system(line.c_str());
            done = true;
        });
        // Waits up to 30 seconds while the loop turns; join then waits for the command in any
        // case.
        spinUntil([&] { return done.load(); }, 30s);
        runner.join();
        // Callers that want to watch what the input starts, such as the pill animation, pass false
        // to skip the wait for input to be handled.
        if (settle) quillmere::test::waitForInput(GTK_WIDGET(window.gobj()));
        // Any nonzero exit status, or -1 when system itself fails, is reported as false; callers
        // then mark the test unavailable.
        return result == 0;
    }

    // Scrolls the widget's page so that the widget shows.
    static void reveal(Gtk::Widget& widget) {
        // Only the nearest ScrolledWindow ancestor is adjusted, and the method returns after it;
        // with no scroller it does nothing.
        for (auto* ancestor = widget.get_parent(); ancestor; ancestor = ancestor->get_parent()) {
            auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(ancestor);
            if (!scroller) continue;
            graphene_rect_t bounds;
            // Bounds are taken relative to the scroller's child, which puts them in the same
            // content coordinates as the vertical adjustment's value.
            if (!gtk_widget_compute_bounds(widget.gobj(), scroller->get_child()->gobj(), &bounds)) return;
            auto adjustment = scroller->get_vadjustment();
            const double top = adjustment->get_value();
            const double page = adjustment->get_page_size();
            // Scrolls only when part of the widget lies outside the page, and then puts its top 40
            // px below the view's top, never below 0; for example, y=900, height 30, top 0 and
            // page 620 give 930 > 620, so the value becomes 860.
            if (bounds.origin.y < top || bounds.origin.y + bounds.size.height > top + page)
                adjustment->set_value(std::max(0.0, static_cast<double>(bounds.origin.y) - 40));
            // Two frames let the new scroll position be laid out before pointIn measures the
            // widget.
            quillmere::test::waitForFrames(widget.gobj(), 2);
            return;
        }
    }

    // Moves the pointer to the widget's centre in window coordinates, waits with --sync for it to
    // arrive, and presses button 1 once.
    [[nodiscard]] bool click(Gtk::Widget& widget) {
        reveal(widget);
        auto& window = *PreferencesWindow::existing();
        return input(window, "mousemove --window " + xid(window) + " --sync " + pointIn(widget) + " click 1");
    }
    [[nodiscard]] bool hover(Gtk::Widget& widget) {
        reveal(widget);
        auto& window = *PreferencesWindow::existing();
        return input(window, "mousemove --window " + xid(window) + " --sync " + pointIn(widget));
    }
};

// The reason a test gives when xdotool fails, so the test is reported unavailable instead of
// failed.
constexpr const char* kInputTaken = "another window took the pointer";

}  // namespace

// Each empty part is replaced by an em dash on its own, so either part, both or neither may be
// missing.
TEST(PreferencesVersion, EmDashForWhatIsMissing) {
    EXPECT_EQ(PreferencesView::versionLine("1.4", "27"), "Version 1.4 (27)");
    EXPECT_EQ(PreferencesView::versionLine("", "27"), "Version \u2014 (27)");
    EXPECT_EQ(PreferencesView::versionLine("1.4", ""), "Version 1.4 (\u2014)");
    EXPECT_EQ(PreferencesView::versionLine("", ""), "Version \u2014 (\u2014)");
}

// Truncates toward zero, so 16.7 gives 16 and -3.9 gives -3; a value too large to fit comes out as
// 9.2e18, and NaN comes out as 0.
TEST(PreferencesSliderRow, WholeNumberParts) {
    EXPECT_EQ(TavrishSliderRow::wholePart(16.7), 16);
    EXPECT_EQ(TavrishSliderRow::wholePart(-3.9), -3);
    EXPECT_EQ(TavrishSliderRow::wholePart(1e300), static_cast<std::int64_t>(9.2e18));
    EXPECT_EQ(TavrishSliderRow::wholePart(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PreferencesColumnWidth, ThePreviewColumnFollowsThePreset) {
    // A 120 px card: the full column spans the page less its 10 px paddings; narrow is 44 % of it, centred.
    const auto full = ColumnWidthCard::columnFor(PageWidthPreset::full, 120);
    // Full: 120 less two 10 px paddings leaves 100, starting at 10; narrow: 44 % of 100 is 44,
    // centred on 60, so it starts at 38.
    EXPECT_DOUBLE_EQ(full.x, 10);
    EXPECT_DOUBLE_EQ(full.width, 100);
    const auto narrow = ColumnWidthCard::columnFor(PageWidthPreset::narrow, 120);
    EXPECT_DOUBLE_EQ(narrow.width, 44);
    EXPECT_DOUBLE_EQ(narrow.x + narrow.width / 2, 60);
}

// The window can't be resized, isn't modal and has no parent; its page stack is 580 by 620 and it
// opens on Appearance.
TEST_F(PreferencesTest, TheWindowHasItsSizeTabsAndPages) {
    auto& view = open();
    auto& window = *PreferencesWindow::existing();
    EXPECT_FALSE(window.get_resizable());
    EXPECT_FALSE(window.get_modal());
    EXPECT_EQ(window.get_transient_for(), nullptr);
    auto& stack = *view.page(PreferencesTab::appearance).get_parent();
    EXPECT_EQ(stack.get_width(), 580);
    EXPECT_EQ(stack.get_height(), 620);
    EXPECT_EQ(view.selectedTab(), PreferencesTab::appearance);
    EXPECT_EQ(window.get_title().raw(), "Settings");
    // Every page is a frameless ScrolledWindow with overlay scrolling; after each tab switch the
    // loop spins 50 ms before checking the selection.
    for (const PreferencesTab tab : PreferencesTab::allCases) {
        auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(&view.page(tab));
        ASSERT_NE(scroller, nullptr);
        EXPECT_TRUE(scroller->get_overlay_scrolling()) << tab.title();
        EXPECT_FALSE(scroller->get_has_frame());
        view.selectTab(tab);
        spinFor(50ms);
        EXPECT_EQ(view.selectedTab(), tab);
        EXPECT_EQ(window.get_title().raw(), "Settings") << "whatever tab shows";
    }
    // Only the Appearance page ends with the footer.
    EXPECT_TRUE(view.resetButton().is_ancestor(view.page(PreferencesTab::appearance)));
}

// Walks the Shortcuts page recursively and reads each row's title and key badge.
TEST_F(PreferencesTest, ShortcutsListElevenRowsInTheirOrder) {
    auto& view = open();
    std::vector<std::pair<std::string, std::string>> rows;
    int dividers = 0;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        // The walk does not descend into a ShortcutRow, so the row's own children are neither read
        // again nor counted as dividers.
        if (auto* row = dynamic_cast<ShortcutRow*>(&widget)) {
            auto* texts = row->get_first_child();
            rows.emplace_back(dynamic_cast<Gtk::Label*>(texts->get_first_child())->get_text().raw(),
                              row->badge().get_text().raw());
            return;
        }
        if (widget.has_css_class("quillmere-settings-divider")) ++dividers;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(view.page(PreferencesTab::shortcuts));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Toggle Edit Mode", "Ctrl+E"}, {"Copy All Text", "Shift+Ctrl+C"},
        {"Open Document", "Ctrl+O"},    {"Save", "Ctrl+S"},
        {"Close Document", "Ctrl+W"},   {"Find in Document", "Ctrl+F"},
        {"New Window", "Ctrl+N"},       {"New Tab", "Ctrl+T"},
        {"Next Tab", "Shift+Ctrl+]"},   {"Previous Tab", "Shift+Ctrl+["},
        {"Settings\u2026", "Ctrl+,"},
    };
    EXPECT_EQ(rows, expected);
    // Eleven rows in two groups of six and five give 5 + 4 dividers.
    EXPECT_EQ(dividers, 5 + 4) << "one fewer than the rows of each group";
}

// Legacy or unknown stored values: "tabbed" and "plainWhite" map to cards, a serif body falls back
// to System, and the capitalised "Dark" is not a theme.
TEST_F(PreferencesTest, StoredValuesShowAsTheirChoices) {
    auto& defaults = UserDefaults::standard();
    defaults.set("windowOpeningMode", "tabbed");
    defaults.set("backgroundStyle", "plainWhite");
    defaults.set("readingFont", "instrumentSerif");
    defaults.set("headingFont", "instrumentSerif");
    defaults.set("readingWidth", 700);
    defaults.set("appTheme", "Dark");
    auto& view = open();
    EXPECT_TRUE(view.windowModeCard(WindowOpeningMode::tabbed).isSelected());
    EXPECT_FALSE(view.windowModeCard(WindowOpeningMode::separateWindows).isSelected());
    EXPECT_TRUE(view.backdropCard(true).isSelected());
    EXPECT_EQ(view.bodyControl().selectedIndex(), 0U) << "a serif body shows as System";
    EXPECT_EQ(view.headingControl().selectedIndex(), 1U) << "Serif";
    EXPECT_EQ(view.themeControl().selectedIndex(), 0U) << "\"Dark\" is no theme: System";
    // 700 is not within 20 of any preset, so no width card is selected and the width pill has no
    // frame to draw.
    for (const PageWidthPreset preset : PageWidthPreset::allCases) EXPECT_FALSE(view.widthCard(preset).isSelected());
    EXPECT_EQ(view.segmentNamespace().pill("width_pill")->pillFrame(), std::nullopt) << "no card, no pill";
    // The badge stays on the factory choices whatever is chosen.
    EXPECT_TRUE(view.windowModeCard(WindowOpeningMode::separateWindows).hasBadge());
    EXPECT_FALSE(view.windowModeCard(WindowOpeningMode::tabbed).hasBadge());
    EXPECT_TRUE(view.backdropCard(false).hasBadge());
    EXPECT_TRUE(view.widthCard(PageWidthPreset::standard).hasBadge());
    EXPECT_FALSE(view.widthCard(PageWidthPreset::full).hasBadge());
    // Older values stay stored until the user chooses.
    EXPECT_EQ(stored("windowOpeningMode"), "tabbed");

    // Near a preset (less than 20 away) selects it; 0 or less is full width.
    for (const auto& [width, preset] :
         std::vector<std::pair<double, std::optional<PageWidthPreset>>>{{739, PageWidthPreset::standard},
                                                                        {720.5, PageWidthPreset::standard},
                                                                        {720, std::nullopt},
                                                                        {-5, PageWidthPreset::full},
                                                                        {879.9, PageWidthPreset::wide},
                                                                        {600.1, PageWidthPreset::narrow}}) {
        // Set while the view is open, so the cards have to follow the stored value without the
        // window being reopened.
        defaults.set("readingWidth", width);
        for (const PageWidthPreset card : PageWidthPreset::allCases)
            EXPECT_EQ(view.widthCard(card).isSelected(), preset && *preset == card) << width;
    }
}

// In the build tree the default-app button exists but stays hidden; a temporary prefix with
// bin/quillmere and the desktop entry makes the app look installed.
TEST_F(PreferencesTest, TheAboutTabShowsTheVersionAndOffersDefaultOnlyWhenInstalled) {
    auto& view = open();
    EXPECT_EQ(view.versionLabel().get_text().raw(),
              PreferencesView::versionLine(platform::Bundle::version(), platform::Bundle::buildNumber()));
    ASSERT_NE(view.defaultAppButton(), nullptr);
    EXPECT_FALSE(view.defaultAppButton()->get_visible()) << "the build tree is not installed";

    quillmere::test::TemporaryDirectory prefix;
    const auto executable = prefix.write("bin/quillmere", "");
    prefix.write("share/applications/" + std::string(FirstLaunch::kDesktopEntry), "[Desktop Entry]\n");
    FirstLaunch::setExecutablePathForTesting(executable);
    // Posting the notification is what makes the view check again; in the temporary prefix
    // markdown is not the default, so the button shows.
    platform::NotificationCenter::defaultCenter().post(FirstLaunch::kDefaultMarkdownAppDidChange);
    EXPECT_FALSE(view.markdownIsDefault());
    EXPECT_TRUE(view.defaultAppButton()->get_visible()) << "installed and not the default";
}

// Clicks every choice through the real pointer and checks that the file holds the new spelling of
// each value (tabs, windows, solid, translucent).
TEST_F(PreferencesInputTest, EveryChoiceWritesItsValue) {
    auto& view = open();
    auto& window = *PreferencesWindow::existing();
    struct Case {
        // A function rather than a widget, so each target is looked up at the moment it is
        // clicked, after the earlier clicks have been handled.
        std::function<Gtk::Widget&()> target;
        const char* key;
        json value;
    };
    // Captures the tray by reference; the view outlives the cases, so the reference stays valid
    // for the whole loop.
    const auto segment = [](SegmentedTray& tray, std::size_t index) -> std::function<Gtk::Widget&()> {
        return [&tray, index]() -> Gtk::Widget& { return tray.segment(index); };
    };
    // Each case changes the value: the theme goes dark, light, system, and the font size starts at
    // 16 and goes plus to 17, plus to 18, minus to 17, then reset to 16.
    const std::vector<Case> cases{
        {segment(view.themeControl(), 2), "appTheme", "dark"},
        {segment(view.themeControl(), 1), "appTheme", "light"},
        {segment(view.themeControl(), 0), "appTheme", "system"},
        {[&]() -> Gtk::Widget& { return view.windowModeCard(WindowOpeningMode::tabbed); }, "windowOpeningMode", "tabs"},
        {[&]() -> Gtk::Widget& { return view.windowModeCard(WindowOpeningMode::separateWindows); }, "windowOpeningMode",
         "windows"},
        {[&]() -> Gtk::Widget& { return view.backdropCard(true); }, "backgroundStyle", "solid"},
        {[&]() -> Gtk::Widget& { return view.backdropCard(false); }, "backgroundStyle", "translucent"},
        {segment(view.headingControl(), 1), "headingFont", "instrumentSerif"},
        {segment(view.headingControl(), 2), "headingFont", "monospaced"},
        {segment(view.headingControl(), 0), "headingFont", "system"},
        {segment(view.bodyControl(), 1), "readingFont", "monospaced"},
        {segment(view.bodyControl(), 0), "readingFont", "system"},
        {[&]() -> Gtk::Widget& { return view.fontSizeRow().plusButton(); }, "fontSize", 17},
        {[&]() -> Gtk::Widget& { return view.fontSizeRow().plusButton(); }, "fontSize", 18},
        {[&]() -> Gtk::Widget& { return view.fontSizeRow().minusButton(); }, "fontSize", 17},
        {[&]() -> Gtk::Widget& { return view.fontSizeRow().resetButton(); }, "fontSize", 16},
    };
    for (const auto& c : cases) {
        if (!click(c.target())) QUILLMERE_UNAVAILABLE(kInputTaken);
        EXPECT_EQ(stored(c.key), c.value) << c.key << " ← " << c.value;
    }
    EXPECT_FALSE(view.fontSizeRow().resetButton().get_visible()) << "at the default the reset button goes";
    // The theme applies at once, to the settings window too.
    if (!click(view.themeControl().segment(2))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(platform::Appearance::colorScheme(), platform::Appearance::ColorScheme::dark);
    EXPECT_TRUE(view.has_css_class("dark"));
    if (!click(view.themeControl().segment(0))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(platform::Appearance::colorScheme(), platform::Appearance::ColorScheme::followSystem);

    // Each preset card writes its raw value as the reading width and then shows as selected.
    for (const PageWidthPreset preset : PageWidthPreset::allCases) {
        if (!click(view.widthCard(preset))) QUILLMERE_UNAVAILABLE(kInputTaken);
        EXPECT_EQ(stored("readingWidth"), preset.rawValue());
        EXPECT_TRUE(view.widthCard(preset).isSelected());
    }
    (void)window;
}

// Clicking the tabbed card, which already shows as selected for "tabbed", still writes the current
// spelling "tabs"; the other legacy values are replaced the same way.
TEST_F(PreferencesInputTest, OlderStoredValuesAreReplacedByTheChoiceClicked) {
    auto& defaults = UserDefaults::standard();
    defaults.set("windowOpeningMode", "tabbed");
    defaults.set("backgroundStyle", "plainWhite");
    defaults.set("readingFont", "instrumentSerif");
    defaults.set("readingWidth", 700);
    auto& view = open();
    if (!click(view.windowModeCard(WindowOpeningMode::tabbed))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(stored("windowOpeningMode"), "tabs");
    if (!click(view.backdropCard(false))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(stored("backgroundStyle"), "translucent");
    if (!click(view.bodyControl().segment(0))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(stored("readingFont"), "system");
    if (!click(view.widthCard(PageWidthPreset::standard))) QUILLMERE_UNAVAILABLE(kInputTaken);
    // Standard's raw value is 740, different from the stored 700.
    EXPECT_EQ(stored("readingWidth"), 740);
    EXPECT_TRUE(view.widthCard(PageWidthPreset::standard).isSelected());
}

TEST_F(PreferencesInputTest, DraggingTheSliderWritesWholeNumbersFromTwelveToTwentyFour) {
    auto& view = open();
    auto& window = *PreferencesWindow::existing();
    std::vector<double> written;
    // Records each fontSize write as it happens, with -1 for a missing value; the scoped
    // connection disconnects when the test ends.
    const platform::ScopedConnection watch =
        UserDefaults::standard().signalChanged().connect([&](const std::string& key) {
            if (key == "fontSize") written.push_back(UserDefaults::standard().number("fontSize", -1));
        });
    auto& slider = view.fontSizeRow().slider();
    reveal(slider);
    const std::string id = xid(window);
    // One xdotool run presses at the centre, moves left in 0.05 steps past the left end, then
    // right in 0.04 steps past the right end, pausing 20 ms per move, and releases.
    std::string drag = "mousemove --window " + id + " --sync " + pointIn(slider, 0.5, 0.5) + " mousedown 1";
    // The points are computed up front from the slider's current bounds, so the slider must not
    // move while the drag runs.
    for (double f = 0.45; f >= -0.1; f -= 0.05)
        drag += " mousemove --window " + id + " " + pointIn(slider, f, 0.5) + " sleep 0.02";
    for (double f = -0.1; f <= 1.1; f += 0.04)
        drag += " mousemove --window " + id + " " + pointIn(slider, f, 0.5) + " sleep 0.02";
    drag += " mouseup 1";
    if (!input(window, drag)) QUILLMERE_UNAVAILABLE(kInputTaken);
    quillmere::test::waitForFrames(GTK_WIDGET(window.gobj()), 2);
    ASSERT_FALSE(written.empty());
    std::string seen;
    for (const double value : written) seen += std::to_string(static_cast<int>(value)) + " ";
    SCOPED_TRACE("written: " + seen);
    // Every value written is whole and within 12 to 24; somewhere the left end produced 12, and
    // the last write is the right end, 24.
    for (const double value : written) {
        EXPECT_EQ(value, std::round(value));
        EXPECT_GE(value, 12);
        EXPECT_LE(value, 24);
    }
    EXPECT_NE(std::find(written.begin(), written.end(), 12.0), written.end()) << "the left end is 12";
    EXPECT_EQ(written.back(), 24) << "the right end is 24";
    EXPECT_EQ(stored("fontSize"), 24);
    // At the maximum the plus button is disabled and the readout shows "24 pt".
    EXPECT_TRUE(view.fontSizeRow().plusButton().isDisabled());
    EXPECT_EQ(view.fontSizeRow().readout().get_text().raw(), "24 pt");
}

TEST_F(PreferencesInputTest, ThePillGlidesBetweenSegments) {
    auto& view = open();
    auto& window = *PreferencesWindow::existing();
    screenshot(window, "appearance-light");
    // Bounds of the Dark segment are taken in the pill's own coordinates, the same space
    // pillFrame's x is compared in below.
    auto* pill = view.segmentNamespace().pill("theme_pill");
    ASSERT_NE(pill, nullptr);
    const auto first = pill->pillFrame();
    ASSERT_TRUE(first.has_value());
    graphene_rect_t dark;
    ASSERT_TRUE(
        gtk_widget_compute_bounds(GTK_WIDGET(view.themeControl().segment(2).gobj()), GTK_WIDGET(pill->gobj()), &dark));
    // The pill starts on System at 80 by 24.
    EXPECT_NEAR(first->width, 80, 0.5);
    EXPECT_NEAR(first->height, 24, 0.5);

    // Clicked with the pointer; the pill starts from System and ends on Dark, between them mid-way.
    std::vector<double> path;
    bool shot = false;
    // Records the pill's x on every frame while it moves; the pair is allocated for the callback
    // and deleted by the destroy notify when the callback is removed.
    const guint tick = gtk_widget_add_tick_callback(
        GTK_WIDGET(pill->gobj()),
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto& [pill, path] = *static_cast<std::pair<SlidingPill*, std::vector<double>*>*>(data);
            if (pill->isMoving() && pill->pillFrame()) path->push_back(pill->pillFrame()->x);
            return G_SOURCE_CONTINUE;
        },
        new std::pair<SlidingPill*, std::vector<double>*>(pill, &path),
        [](gpointer data) { delete static_cast<std::pair<SlidingPill*, std::vector<double>*>*>(data); });
    // settle is false so the wait below sees the motion from its start rather than after the input
    // has settled.
    if (!input(window,
               "mousemove --window " + xid(window) + " --sync " + pointIn(view.themeControl().segment(2)) + " click 1",
               false))
        QUILLMERE_UNAVAILABLE(kInputTaken);
    // Moving but not yet at Dark: the pill is on its way rather than jumping there.
    bool onItsWay = false;
    // On its way means moving and more than 1 px short of Dark; the mid-way shot needs it more
    // than 30 px past the start and 30 px short of the end; the wait ends once it has stopped
    // within 0.5 px of Dark.
    spinUntil(
        [&] {
            const auto frame = pill->pillFrame();
            if (pill->isMoving() && frame && frame->x < dark.origin.x - 1) onItsWay = true;
            if (!shot && pill->isMoving() && frame && frame->x > first->x + 30 && frame->x < dark.origin.x - 30) {
                screenshot(window, "appearance-pill-midway", false);
                shot = true;
            }
            return !pill->isMoving() && frame && std::abs(frame->x - dark.origin.x) < 0.5;
        },
        3s);
    gtk_widget_remove_tick_callback(GTK_WIDGET(pill->gobj()), tick);
    const bool animations = Gtk::Settings::get_default()->property_gtk_enable_animations().get_value();
    // With animations turned off in GTK's settings the pill may jump, so being seen on its way is
    // only required when animations are on.
    EXPECT_TRUE(onItsWay || !animations);
    // A loaded machine draws few frames in a fifth of a second, so how many fell mid-way is only told.
    const auto between =
        std::count_if(path.begin(), path.end(), [&](double x) { return x > first->x + 10 && x < dark.origin.x - 10; });
    std::printf("theme pill: %d of %d frames mid-way\n", static_cast<int>(between), static_cast<int>(path.size()));
    // It glides: every frame lies on the way, never back before the start.
    for (const double x : path) EXPECT_GE(x, first->x - 0.5);
    const auto last = pill->pillFrame();
    ASSERT_TRUE(last.has_value());
    EXPECT_NEAR(last->x, dark.origin.x, 0.5);
    quillmere::test::waitForFrames(GTK_WIDGET(window.gobj()), 2);
    screenshot(window, "appearance-dark");
    // Screenshots the other tabs in the dark theme, then applies light and takes them again.
    for (const PreferencesTab tab : {PreferencesTab::shortcuts, PreferencesTab::about}) {
        view.selectTab(tab);
        screenshot(window, std::string(tab.rawValue()) + "-dark");
    }
    AppTheme::apply("light");
    for (const PreferencesTab tab : {PreferencesTab::shortcuts, PreferencesTab::about}) {
        view.selectTab(tab);
        screenshot(window, std::string(tab.rawValue()) + "-light");
    }
}

// System, segment 0, is chosen because the settings were cleared; the hovered index follows the
// pointer, but the hover class goes only on a segment that is not chosen.
TEST_F(PreferencesInputTest, HoverHighlightsOnlyASegmentThatIsNotChosen) {
    auto& view = open();
    auto& control = view.themeControl();
    if (!hover(control.segment(1))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(control.hoveredIndex(), 1U);
    EXPECT_TRUE(control.segment(1).has_css_class("hovering"));
    if (!hover(control.segment(0))) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(control.hoveredIndex(), 0U);
    EXPECT_FALSE(control.segment(0).has_css_class("hovering")) << "the chosen segment shows no hover fill";
    EXPECT_FALSE(control.segment(1).has_css_class("hovering"));
}

// Stores non-default values and applies dark, so the reset has something to change on every front
// it is checked on.
TEST_F(PreferencesInputTest, ResetToDefaultsWritesEveryKeyAndFollowsTheSystemAtOnce) {
    auto& defaults = UserDefaults::standard();
    defaults.set("windowOpeningMode", "tabs");
    defaults.set("appTheme", "dark");
    defaults.set("fontSize", 20);
    defaults.set("readingWidth", 0);
    AppTheme::apply("dark");
    auto& view = open();
    auto& window = *PreferencesWindow::existing();
    EXPECT_TRUE(view.has_css_class("dark"));
    screenshot(window, "reset-before");
    if (!click(view.resetButton())) QUILLMERE_UNAVAILABLE(kInputTaken);
    const auto file = storedFile();
    const json expected{{"appTheme", "system"},    {"backgroundStyle", "translucent"}, {"windowOpeningMode", "windows"},
                        {"headingFont", "system"}, {"readingFont", "system"},          {"fontSize", 16},
                        {"readingWidth", 740}};
    // Each of the seven keys is written to the file with its default, not merely removed.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(file.value(key, json()), value) << key;
    EXPECT_EQ(platform::Appearance::colorScheme(), platform::Appearance::ColorScheme::followSystem);
    // The click leaves the settings window active and switches the scheme back to following the
    // system at once.
    EXPECT_TRUE(window.is_active()) << "the settings window stays key";
    EXPECT_TRUE(view.widthCard(PageWidthPreset::standard).isSelected());
    EXPECT_TRUE(view.windowModeCard(WindowOpeningMode::separateWindows).isSelected());

    // Again with every key at its default: still all written, nothing breaks.
    if (!click(view.resetButton())) QUILLMERE_UNAVAILABLE(kInputTaken);
    EXPECT_EQ(storedFile().size(), 7U);
}
