// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window as a new user meets it: keys, the wheel, focus, gliding steps, the About
// tab's update note and the DEFAULT badge.
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "preferences/ColumnWidthCard.h"
#include "preferences/PreferencesView.h"
#include "preferences/PreferencesWindow.h"
#include "preferences/TavrishSegmentedControl.h"
#include "preferences/TavrishSliderRow.h"
#include "preferences/TavrishVisualCard.h"
#include "preferences/UpdateNote.h"
#include "settings/Typography.h"
#include "support/TestSupport.h"
#include "updatekit/Installation.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

// Last, for the window ids the pointer is aimed with: X11 defines words gtest uses.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool
#undef Status

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

using namespace quillmere;
using platform::UserDefaults;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// Drives the real settings window on a display. Each fixture test opens the window through
// PreferencesWindow::present, waits for it to map, and works on the PreferencesView it returns.
// SetUp and TearDown remove the keys listed here and apply the system theme, so every test starts
// from defaults. Input tests send real keys, clicks and wheel steps through xdotool on a worker
// thread while the GTK main loop keeps turning. Visible results are checked by rendering the
// window to RGBA pictures and counting pixels that changed around a control. The remaining tests
// check page-height arithmetic, the About tab's update-note wording and the badge's glyph
// placement.
constexpr const char* kKeys[] = {"appTheme",    "backgroundStyle", "windowOpeningMode", "headingFont",
                                 "readingFont", "fontSize",        "readingWidth"};
// Reason passed to QUILLMERE_UNAVAILABLE whenever input() returns false, so a run whose xdotool
// command failed is reported that way instead of as a failed assertion.
constexpr const char* kInputTaken = "another window took the pointer";

// Removes each kKeys entry from the standard defaults and applies the "system" theme. It runs both
// before and after every fixture test, so one test's writes cannot reach the next.
void clearSettings() {
    for (const char* key : kKeys) UserDefaults::standard().remove(key);
    AppTheme::apply("system");
}

// The X11 window id of the window's surface as decimal text, for xdotool's windowfocus and
// --window arguments. It is "0" while the window has no surface yet.
std::string xid(Gtk::Window& window) {
    auto surface = window.get_surface();
    return surface ? std::to_string(gdk_x11_surface_get_xid(surface->gobj())) : "0";
}

// Centre of the widget in its window's surface coordinates as "x y", for use with mousemove
// --window. Bounds relative to the native are shifted by the native's surface transform and
// truncated: origin 10,20 and size 100x30 with a zero transform give "60 35".
std::string pointIn(Gtk::Widget& widget) {
    auto* native = widget.get_native();
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(native->gobj()), &bounds));
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native->gobj(), &sx, &sy);
    return std::to_string(static_cast<int>(sx + bounds.origin.x + bounds.size.width / 2)) + " " +
           std::to_string(static_cast<int>(sy + bounds.origin.y + bounds.size.height / 2));
}

// xdotool beside the turning main loop; false when the input could not be given.
[[nodiscard]] bool input(Gtk::Window& window, const std::string& command, bool focus = true) {
    // With focus, the command first runs "windowfocus --sync <id>" so a key or click lands in that
    // window. Output is discarded because only the exit status is used.
    const std::string line =
        "xdotool " + (focus ? "windowfocus --sync " + xid(window) + " " : std::string()) + command + " >/dev/null 2>&1";
    std::atomic<bool> done{false};
    int result = -1;
    // std::system blocks until the command ends, so it runs on its own thread. That lets the main
    // loop keep turning and GTK can handle the focus and input events the command produces while
    // it waits.
    std::thread runner([&] {
        result = std::system(line.c_str());
        done = true;
    });
    // Spins for at most 30 s. The join below still waits for the command to finish, so result has
    // always been written before it is read.
    spinUntil([&] { return done.load(); }, 30s);
    runner.join();
    // Extra spinning lets GTK process the events the command produced before the caller checks
    // what they did.
    spinFor(120ms);
    return result == 0;
}

// Nearest ScrolledWindow ancestor, which is the page that scrolls the widget. Returns nullptr when
// the widget is not inside one.
Gtk::ScrolledWindow* pageOf(Gtk::Widget& widget) {
    for (auto* ancestor = widget.get_parent(); ancestor; ancestor = ancestor->get_parent())
        if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(ancestor)) return scroller;
    return nullptr;
}

// Scrolls the widget's page so that the widget shows.
void reveal(Gtk::Widget& widget) {
    auto* scroller = pageOf(widget);
    if (!scroller) return;
    graphene_rect_t bounds;
    // Bounds are measured against the scroller's child, so their y lies on the same scale as the
    // vertical adjustment's value.
    if (!gtk_widget_compute_bounds(widget.gobj(), scroller->get_child()->gobj(), &bounds)) return;
    auto adjustment = scroller->get_vadjustment();
    const double top = adjustment->get_value();
    // Scrolls only when part of the widget lies outside the visible band from top to top plus page
    // size, and then places its top 40 px below the band's top, never below 0. With top 0, page
    // 600, a widget at y 900 and height 50 ends at 950, which exceeds 600, so the value becomes
    // 860.
    if (bounds.origin.y < top || bounds.origin.y + bounds.size.height > top + adjustment->get_page_size())
        adjustment->set_value(std::max(0.0, static_cast<double>(bounds.origin.y) - 40));
    // Gives the scroll time to be drawn before the caller renders the window or aims the pointer
    // at the widget.
    spinFor(100ms);
}

// The window as drawn now, as RGBA bytes.
struct Picture {
    int width = 0;
    int height = 0;
    // Four bytes per pixel, row after row with no padding. This matches the width * 4 stride
    // render() downloads with.
    std::vector<guchar> bytes;
    // Pointer to pixel (x, y) at byte (y * width + x) * 4. With width 100, pixel (3, 2) starts at
    // byte 812. Coordinates must lie inside the picture.
    [[nodiscard]] const guchar* at(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Snapshots the window through a widget paintable at its intrinsic size, renders the node with the
// window's own renderer into a texture, and downloads that texture into the byte buffer. When the
// snapshot yields no node, the bytes stay empty.
Picture render(Gtk::Window& window) {
    Picture picture;
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    picture.width = gdk_paintable_get_intrinsic_width(paintable);
    picture.height = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, picture.width, picture.height);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
        const graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(picture.width), static_cast<float>(picture.height));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &bounds);
        // The buffer is sized before download because gdk_texture_download writes width * height *
        // 4 bytes into it.
        picture.bytes.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        gdk_texture_download(texture, picture.bytes.data(), static_cast<gsize>(picture.width) * 4);
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return picture;
}

// Pixels that differ clearly between two pictures within `widget`'s bounds widened by `margin`.
int changedAround(const Picture& a, const Picture& b, Gtk::Widget& widget, Gtk::Window& window, int margin) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &bounds)) return 0;
    const int x0 = std::max(0, static_cast<int>(bounds.origin.x) - margin);
    const int y0 = std::max(0, static_cast<int>(bounds.origin.y) - margin);
    const int x1 = std::min(a.width, static_cast<int>(bounds.origin.x + bounds.size.width) + margin);
    const int y1 = std::min(a.height, static_cast<int>(bounds.origin.y + bounds.size.height) + margin);
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const guchar* p = a.at(x, y);
            const guchar* q = b.at(x, y);
            int difference = 0;
            for (int c = 0; c < 3; ++c) difference += std::abs(p[c] - q[c]);
            if (difference > 60) ++changed;
        }
    return changed;
}

// Where a screenshot goes, when the run asks for them.
void screenshot(Gtk::Window& window, const std::string& name) {
    // Without QUILLMERE_SCREENSHOT_DIR in the environment nothing is rendered. Otherwise the
    // picture is saved as <folder>/<name>.png, rendered the same way as in render().
    const char* folder = std::getenv("QUILLMERE_SCREENSHOT_DIR");
    if (!folder) return;
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    const int width = gdk_paintable_get_intrinsic_width(paintable);
    const int height = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window.gobj())), node, &bounds);
        gdk_texture_save_to_png(texture, (std::string(folder) + "/" + name + ".png").c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display requirement is checked before any settings are touched.
        QUILLMERE_REQUIRE_DISPLAY();
        clearSettings();
    }
    void TearDown() override {
        // The window is destroyed first and the settings cleared after.
        PreferencesWindow::destroy();
        clearSettings();
    }

    // Presents the window, waits up to 5 s for it to map, then spins 150 ms more so the layout
    // settles before tests measure or render it.
    PreferencesView& open() {
        PreferencesWindow::present();
        auto* window = PreferencesWindow::existing();
        EXPECT_NE(window, nullptr);
        spinUntil([&] { return window->get_mapped(); }, 5s);
        spinFor(150ms);
        return window->view();
    }
    // Dereferences the existing window, so it may only be called after open().
    static Gtk::Window& window() { return *PreferencesWindow::existing(); }
};

class SettingsInputTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        // The base SetUp may already have skipped the test for lack of a display. In that case the
        // xdotool requirement is not checked.
        if (IsSkipped()) return;
        QUILLMERE_REQUIRE_XDOTOOL();
    }
};

// Every control of the Appearance page that the keyboard reaches.
std::vector<std::pair<std::string, Gtk::Widget*>> appearanceControls(PreferencesView& view) {
    // Names label failures and pick which controls get screenshots; the width cards are named by
    // their preset titles, such as "Wide".
    std::vector<std::pair<std::string, Gtk::Widget*>> controls;
    for (std::size_t i = 0; i < 3; ++i)
        controls.emplace_back("theme " + std::to_string(i), &view.themeControl().segment(i));
    controls.emplace_back("Separate", &view.windowModeCard(WindowOpeningMode::separateWindows));
    controls.emplace_back("Tabs", &view.windowModeCard(WindowOpeningMode::tabbed));
    controls.emplace_back("Translucent", &view.backdropCard(false));
    controls.emplace_back("Solid", &view.backdropCard(true));
    for (std::size_t i = 0; i < 3; ++i)
        controls.emplace_back("heading " + std::to_string(i), &view.headingControl().segment(i));
    for (std::size_t i = 0; i < 2; ++i)
        controls.emplace_back("body " + std::to_string(i), &view.bodyControl().segment(i));
    // The size reset button is listed too, so callers must make it show first; the focus-ring test
    // sets fontSize to 17 for that.
    controls.emplace_back("size reset", &view.fontSizeRow().resetButton());
    controls.emplace_back("minus", &view.fontSizeRow().minusButton());
    controls.emplace_back("slider", &view.fontSizeRow().slider());
    controls.emplace_back("plus", &view.fontSizeRow().plusButton());
    for (const PageWidthPreset preset : PageWidthPreset::allCases)
        controls.emplace_back(std::string(preset.title()), &view.widthCard(preset));
    controls.emplace_back("Reset to Defaults", &view.resetButton());
    return controls;
}

}  // namespace

// Each case gives the available screen height, the header height and the page height expected.
// Ample room gives 620 and 666 - 46 also gives 620. 600 - 46 gives 554, 560 - 50 gives 510, 200 is
// held at 240, and 0 reads as 620.
TEST(SettingsWindowSize, ThePagesFitALowScreen) {
    struct Case {
        int available;
        int header;
        int expected;
    };
    for (const auto& c : std::vector<Case>{
             {1000, 46, 620}, {666, 46, 620}, {600, 46, 554}, {560, 50, 510}, {200, 46, 240}, {0, 46, 620}})
        EXPECT_EQ(PreferencesWindow::pageHeightFor(c.available, c.header), c.expected) << c.available;
}

TEST(SettingsUpdateNote, EachCopySaysWhatIsTrueForIt) {
    test::TemporaryDirectory root;
    // The copy installed by hand has a desktop file under its own prefix. The build-tree copy has
    // none. The two packaged copies mirror the hand-installed layout but have package owners.
    const auto byHand = root.write("prefix/bin/quillmere", "");
    root.write("prefix/share/applications/app.quillmere.Quillmere.desktop", "[Desktop Entry]\n");
    const auto buildTree = root.write("build/src/quillmere", "");
    const auto packaged = root.write("usr/bin/quillmere", "");
    root.write("usr/share/applications/app.quillmere.Quillmere.desktop", "[Desktop Entry]\n");
    const auto archPackaged = root.write("usr2/bin/quillmere", "");
    root.write("usr2/share/applications/app.quillmere.Quillmere.desktop", "[Desktop Entry]\n");
    const std::map<std::filesystem::path, std::string> owners{
        {packaged, "quillmere"}, {archPackaged, "quillmere:amd64"}, {byHand, "other"}};
    // Answers which package owns a file from the map, and returns an empty string for unknown
    // paths. It takes the place of the system query that packageOwning makes.
    const auto packageOf = [&](const std::filesystem::path& file) {
        const auto owner = owners.find(file);
        return owner == owners.end() ? std::string() : owner->second;
    };

    using Copy = UpdateNote::Copy;
    // An owner that is not quillmere still reads as installed by hand, an owner with an
    // architecture suffix still reads as packaged, and a path that does not exist reads as other.
    const std::vector<std::pair<std::filesystem::path, Copy>> copies{{byHand, Copy::installedByHand},
                                                                     {buildTree, Copy::buildTree},
                                                                     {packaged, Copy::packaged},
                                                                     {archPackaged, Copy::packaged},
                                                                     {root.path() / "missing", Copy::other}};
    for (const auto& [path, copy] : copies) EXPECT_EQ(UpdateNote::copyOf(path, packageOf), copy) << path;
    // The system's own answer, for a file its package manager installed and one it did not.
    EXPECT_EQ(UpdateNote::packageOwning("/usr/bin/dpkg-query"), "dpkg");
    EXPECT_EQ(UpdateNote::packageOwning(buildTree), "");

    // The reason detect gives for an empty argument is reworded for the build-tree and
    // hand-installed copies and passed through unchanged for a packaged one.
    const std::string outside = updatekit::Installation::detect({}).reason();
    ASSERT_FALSE(outside.empty());
    EXPECT_NE(UpdateNote::text(outside, Copy::buildTree).find("build folder"), std::string::npos);
    EXPECT_NE(UpdateNote::text(outside, Copy::installedByHand).find("installed by hand"), std::string::npos);
    EXPECT_EQ(UpdateNote::text(outside, Copy::packaged), outside) << "a package's updates do come with the packages";
    // Other reasons are the framework's own, whatever the copy.
    EXPECT_EQ(UpdateNote::text("This copy of Quillmere was built without an update feed.", Copy::buildTree),
              "This copy of Quillmere was built without an update feed.");
    // An empty reason stays empty whatever the copy.
    EXPECT_EQ(UpdateNote::text("", Copy::buildTree), "");
}

TEST_F(SettingsWindowTest, TheAboutTabKeepsCheckForUpdatesNarrowAndTellsTheBuildTree) {
    auto& view = open();
    view.selectTab(PreferencesTab::about);
    spinFor(200ms);
    auto* check = view.checkForUpdatesSlot().get_first_child();
    ASSERT_NE(check, nullptr);
    // The check button is expected to stay narrower than 260 px even with the note beside it.
    EXPECT_LT(check->get_width(), 260) << "the button keeps its own width beside the note";
    ASSERT_NE(view.updateNote(), nullptr);
    // The running test program is the copy the note describes, and here it reads as a build-tree
    // copy.
    EXPECT_NE(view.updateNote()->get_text().raw().find("build folder"), std::string::npos)
        << view.updateNote()->get_text().raw();
}

TEST_F(SettingsWindowTest, TheDefaultBadgeSpacesItsLettersEvenly) {
    auto& view = open();
    Gtk::Label* badge = nullptr;
    // Depth-first search that stops at the first widget carrying the badge's CSS class.
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
        if (!badge && widget.has_css_class("quillmere-default-badge")) badge = dynamic_cast<Gtk::Label*>(&widget);
        for (auto* child = widget.get_first_child(); child && !badge; child = child->get_next_sibling()) find(*child);
    };
    find(view.widthCard(PageWidthPreset::standard));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->get_text().raw(), "DEFAULT");
    // Glyphs put on whole pixels at 7.5 px leave gaps of uneven width ("DE FA ULT").
    EXPECT_FALSE(pango_context_get_round_glyph_positions(badge->get_layout()->get_context()->gobj()));
}

TEST_F(SettingsWindowTest, AFocusedControlThatGoesAwayHandsFocusToItsNeighbour) {
    auto& view = open();
    auto& row = view.fontSizeRow();
    auto& settings = window();
    // Makes focus visible as if it had been moved from the keyboard.
    gtk_window_set_focus_visible(settings.gobj(), TRUE);
    struct Case {
        double start;
        std::function<Gtk::Widget&()> focused;
        std::function<Gtk::Widget&()> next;
        double after;
    };
    // Each case gives the start size, the control focused and activated, the control expected to
    // hold focus afterwards, and the stored size afterwards. Reset at 17 gives 16 and minus takes
    // focus. Minus at 13 gives 12 and the slider takes focus. Plus at 23 gives 24 and the slider
    // takes focus.
    const std::vector<Case> cases{
        {17, [&]() -> Gtk::Widget& { return row.resetButton(); }, [&]() -> Gtk::Widget& { return row.minusButton(); },
         16},
        {13, [&]() -> Gtk::Widget& { return row.minusButton(); }, [&]() -> Gtk::Widget& { return row.slider(); }, 12},
        {23, [&]() -> Gtk::Widget& { return row.plusButton(); }, [&]() -> Gtk::Widget& { return row.slider(); }, 24},
    };
    for (const auto& c : cases) {
        UserDefaults::standard().set("fontSize", c.start);
        spinFor(50ms);
        ASSERT_TRUE(c.focused().grab_focus());
        c.focused().activate();
        // Leaves time for the step to be written and for the activated control to leave the row.
        spinFor(300ms);
        EXPECT_EQ(UserDefaults::standard().number("fontSize", -1), c.after);
        EXPECT_EQ(settings.get_focus(), &c.next()) << "from " << c.start;
    }
}

TEST_F(SettingsInputTest, EveryAppearanceControlShowsAFocusRingInLightAndDark) {
    auto& view = open();
    auto& settings = window();
    // Focus shows only in the active window.
    if (!input(settings, "")) QUILLMERE_UNAVAILABLE(kInputTaken);
    ASSERT_TRUE(spinUntil([&] { return settings.is_active(); }, 3s));
    UserDefaults::standard().set("fontSize", 17);  // the size reset button shows
    spinFor(100ms);
    gtk_window_set_focus_visible(settings.gobj(), TRUE);
    for (const char* theme : {"light", "dark"}) {
        AppTheme::apply(theme);
        spinFor(300ms);
        for (auto& [name, control] : appearanceControls(view)) {
            reveal(*control);
            // Focus is removed before the plain picture is rendered, so the two pictures differ
            // only by the focus ring.
            settings.unset_focus();
            spinFor(250ms);
            const auto plain = render(settings);
            ASSERT_TRUE(control->grab_focus()) << name;
            // As after a key: the pointer's moves hide focus again.
            gtk_window_set_focus_visible(settings.gobj(), TRUE);
            spinFor(250ms);
            const auto focused = render(settings);
            // More than 20 clearly changed pixels within 4 px of the control count as a visible
            // ring.
            EXPECT_GT(changedAround(plain, focused, *control, settings, 4), 20) << name << " in " << theme;
            if (name == "theme 1" || name == "Tabs" || name == "minus" || name == "slider" || name == "Wide")
                screenshot(settings, std::string("focus-") + theme + "-" + name);
        }
    }
}

TEST_F(SettingsWindowTest, StepsGlideTheSliderWithASpring) {
    auto& view = open();
    auto& row = view.fontSizeRow();
    reveal(row);
    // The glide only runs when GTK animations are enabled; otherwise the test is reported
    // unavailable.
    const bool animations = Gtk::Settings::get_default()->property_gtk_enable_animations().get_value();
    if (!animations) QUILLMERE_UNAVAILABLE("animations are off");
    std::vector<double> seen;
    // Records every value the slider passes through, so the glide can be told apart from a jump.
    const auto watch = row.slider().signal_value_changed().connect([&] { seen.push_back(row.slider().get_value()); });
    // A button activated from the keyboard clicks once its pressed look has shown.
    row.plusButton().activate();
    ASSERT_TRUE(spinUntil([] { return UserDefaults::standard().number("fontSize", -1) == 17; }, 3s));
    EXPECT_EQ(row.readout().get_text().raw(), "17 pt") << "the readout shows the value at once";
    ASSERT_TRUE(spinUntil([&] { return !row.isGliding() && row.slider().get_value() == 17; }, 3s));
    // At least one recorded value strictly between 16.05 and 16.95 shows that the slider passed
    // through in-between values on its way from 16 to 17.
    const auto between = std::count_if(seen.begin(), seen.end(), [](double v) { return v > 16.05 && v < 16.95; });
    EXPECT_GT(between, 0) << "the slider jumped from 16 to 17";
    // A drag's own changes land at once: writing the value outside a step does not glide.
    UserDefaults::standard().set("fontSize", 20);
    EXPECT_EQ(row.slider().get_value(), 20);
    EXPECT_FALSE(row.isGliding());
}

TEST_F(SettingsInputTest, EscapeClosesTheWindow) {
    open();
    auto& settings = window();
    if (!input(settings, "key Escape")) QUILLMERE_UNAVAILABLE(kInputTaken);
    // Only hiding is checked, not destruction of the window.
    EXPECT_TRUE(spinUntil([&] { return !settings.get_visible(); }, 3s));
}

TEST_F(SettingsInputTest, TheWheelOverTheSizeSliderScrollsThePage) {
    auto& view = open();
    auto& settings = window();
    auto& slider = view.fontSizeRow().slider();
    auto* page = pageOf(slider);
    ASSERT_NE(page, nullptr);
    auto adjustment = page->get_vadjustment();
    // The page must be taller than its view for a wheel step to have anywhere to go.
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the page scrolls";
    // The slider in the upper half of the page, so the page can scroll on under it.
    adjustment->set_value(std::max(0.0, adjustment->get_upper() - adjustment->get_page_size() - 200));
    spinFor(100ms);
    reveal(slider);
    const double before = adjustment->get_value();
    // Button 5 is an X wheel-down step, sent with the pointer over the slider's centre.
    if (!input(settings, "mousemove --window " + xid(settings) + " --sync " + pointIn(slider) + " click 5"))
        QUILLMERE_UNAVAILABLE(kInputTaken);
    spinFor(200ms);
    // -1 means the key is still absent after clearSettings, so the wheel wrote no size.
    EXPECT_EQ(UserDefaults::standard().number("fontSize", -1), -1) << "the wheel wrote a size";
    EXPECT_EQ(slider.get_value(), 16);
    EXPECT_GT(adjustment->get_value(), before) << "the page did not scroll";
}

TEST_F(SettingsInputTest, AfterAWindowModeChoiceOrResetTheSettingsWindowStaysKeyInFront) {
    // A document window, then the settings window over it.
    platform::Window document("QuillmereDocument");
    auto* content = Gtk::make_managed<Gtk::Label>("document");
    document.setContent(*content);
    document.makeKeyAndOrderFront();
    // The document window has to be mapped before the settings window opens over it.
    ASSERT_TRUE(spinUntil([&] { return document.frame() && document.frame()->get_mapped(); }, 5s));
    auto& view = open();
    auto& settings = window();
    ASSERT_TRUE(spinUntil([&] { return settings.is_active(); }, 5s));
    for (auto* target :
         std::vector<Gtk::Widget*>{&view.windowModeCard(WindowOpeningMode::tabbed),
                                   &view.windowModeCard(WindowOpeningMode::separateWindows), &view.resetButton()}) {
        // A key that reaches the document window while the settings window is active (a late
        // report of its focus does the same) makes the tab groups think a document window is key.
        (void)input(*document.frame(), "key --window " + xid(*document.frame()) + " shift", false);
        reveal(*target);
        if (!input(settings, "mousemove --window " + xid(settings) + " --sync " + pointIn(*target) + " click 1"))
            QUILLMERE_UNAVAILABLE(kInputTaken);
        spinFor(600ms);
        // The click on each card or button must leave the settings window active within 2 s.
        EXPECT_TRUE(spinUntil([&] { return settings.is_active(); }, 2s)) << "the document window took the keyboard";
        // Under a window manager, it is also the one it keeps in front.
        const auto active = test::commandOutput("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
        // Only when the root window reports an active window id is the window compared. xid gives
        // decimal text, so it is formatted in the hexadecimal form xprop prints.
        if (active.find("window id") != std::string::npos) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(std::stoul(xid(settings))));
            EXPECT_NE(active.find(hex), std::string::npos) << active;
        }
    }
    // Both windows are closed here because the document window is not part of the fixture.
    PreferencesWindow::destroy();
    document.orderOut();
}
