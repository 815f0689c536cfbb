// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/PreferencesView.h"

#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "preferences/ColumnWidthCard.h"
#include "preferences/PreferencesStyle.h"
#include "preferences/SettingsAnimation.h"
#include "preferences/SettingsDrawing.h"
#include "preferences/TavrishSegmentedControl.h"
#include "preferences/TavrishSliderRow.h"
#include "preferences/TavrishVisualCard.h"
#include "tabs/DocumentTabs.h"
#include "view/OverlayScrollView.h"
#include "welcome/FirstLaunch.h"

#include <adwaita.h>
#include <gtkmm/application.h>
#include <gtkmm/image.h>

namespace quillmere {

using platform::UserDefaults;

// Builds the whole view eagerly, in order: the style sheet first, then the stack and its three
// pages, the switcher, then the signal hookups. followScheme runs last, so the "dark" class
// matches the current scheme before the view is first shown.
PreferencesView::PreferencesView() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    PreferencesStyle::ensureInstalled();
    add_css_class("quillmere-settings");
    // Cached answer; refreshMarkdownIsDefault re-reads it on map, on the default-app notification
    // and whenever one of the application's windows becomes active.
    markdownIsDefault_ = FirstLaunch::isDefault();

    stack_ = ADW_VIEW_STACK(adw_view_stack_new());
    auto* stackWidget = Glib::wrap(GTK_WIDGET(stack_));
    // 580 by 620 is the starting page area. setPageHeight later changes only the height and keeps
    // the width at 580.
    stackWidget->set_size_request(580, 620);
    stackWidget->set_hexpand(true);
    stackWidget->set_vexpand(true);
    // Homogeneous in both directions, the stack sizes to its largest page, so switching tabs does
    // not change the window's size.
    adw_view_stack_set_hhomogeneous(stack_, true);
    adw_view_stack_set_vhomogeneous(stack_, true);

    // Every page is built up front, so switching tabs never builds anything.
    auto& appearance = appearanceSection();
    // appearanceSection is called in its own statement above. That fixes it to run before
    // footerView, which the order of argument evaluation would not guarantee. The reset footer is
    // given only to this page.
    makePage(PreferencesTab::appearance, appearance, &footerView());
    // Pages go in as appearance, shortcuts, about; that order is the switcher's button order.
    makePage(PreferencesTab::shortcuts, shortcutsSection(), nullptr);
    makePage(PreferencesTab::about, aboutSection(), nullptr);
    append(*stackWidget);

    auto* switcher = ADW_VIEW_SWITCHER(adw_view_switcher_new());
    adw_view_switcher_set_stack(switcher, stack_);
    // WIDE shows each tab's icon beside its title, using the icon name that makePage sets.
    adw_view_switcher_set_policy(switcher, ADW_VIEW_SWITCHER_POLICY_WIDE);
    switcher_ = Glib::wrap(GTK_WIDGET(switcher));
    // The switcher has no parent here; the window's header takes it through tabSwitcher(). Sinking
    // the floating reference keeps it alive until then, and the destructor drops that reference.
    g_object_ref_sink(switcher);

    // Maps the stack's visible child name back to a tab. The name is tab.rawValue(), set in
    // makePage. The handler emits selectedTabChanged_ only for a recognised tab that differs from
    // the stored one, so re-showing the current page stays silent.
    g_signal_connect(stack_, "notify::visible-child", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* view = static_cast<PreferencesView*>(self);
                         const char* name = adw_view_stack_get_visible_child_name(view->stack_);
                         // A null name (no visible child) is passed as an empty string. If
                         // fromRawValue yields no tab, the change is ignored.
                         const auto tab = PreferencesTab::fromRawValue(name ? name : "");
                         if (!tab || *tab == view->selectedTab_) return;
                         view->selectedTab_ = *tab;
                         view->selectedTabChanged_.emit();
                     }),
                     this);

    // Any write to the user defaults, from this view or elsewhere, reaches settingChanged. The
    // scoped connection ends with the view.
    settingsChanged_ =
        UserDefaults::standard().signalChanged().connect(sigc::mem_fun(*this, &PreferencesView::settingChanged));
    // The welcome sheet made this the default, or the user comes back after changing it elsewhere.
    defaultAppChanged_ = platform::NotificationCenter::defaultCenter().addObserver(
        FirstLaunch::kDefaultMarkdownAppDidChange, [this] { refreshMarkdownIsDefault(); });
    // Each time the view is mapped the default-app answer is read again, because it may have
    // changed while the window was hidden.
    signal_map().connect([this] { refreshMarkdownIsDefault(); });
    // Only when the running application is a Gtk::Application. Windows open now and windows added
    // later are watched, and activating any of them re-reads the default-app state.
    if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default())) {
        const auto watch = [this](Gtk::Window* window) {
            // Connections are kept in activity_ so they are dropped with the view. The lambda
            // holds the raw window pointer it was given.
            activity_.emplace_back(window->property_is_active().signal_changed().connect([this, window] {
                if (window->is_active()) refreshMarkdownIsDefault();
            }));
        };
        for (auto* window : application->get_windows()) watch(window);
        activity_.emplace_back(application->signal_window_added().connect(watch));
    }

    // The handler id is kept because the style manager is shared and outlives this view, so the
    // destructor must disconnect it by id.
    schemeHandler_ = g_signal_connect(
        adw_style_manager_get_default(), "notify::dark",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { static_cast<PreferencesView*>(self)->followScheme(); }),
        this);
    // notify::dark fires only on a change, so the current scheme is applied once by hand.
    followScheme();
}

PreferencesView::~PreferencesView() {
    if (schemeHandler_) g_signal_handler_disconnect(adw_style_manager_get_default(), schemeHandler_);
    // Removes every stack handler whose data is this view, which is the visible-child handler.
    // After this the stack cannot call into a destroyed view during its own teardown.
    if (stack_) g_signal_handlers_disconnect_by_data(stack_, this);
    // Balances the g_object_ref_sink taken when the switcher was created.
    if (switcher_) g_object_unref(switcher_->gobj());
}

// Adds or removes the "dark" class, which the sheet's ".dark …" selectors depend on for capsules,
// pills, steppers and the credit.
void PreferencesView::followScheme() {
    if (adw_style_manager_get_dark(adw_style_manager_get_default())) add_css_class("dark");
    else remove_css_class("dark");
}

void PreferencesView::setPageHeight(int height) { Glib::wrap(GTK_WIDGET(stack_))->set_size_request(580, height); }

void PreferencesView::selectTab(PreferencesTab tab) {
    // Uses the same name makePage registered. The visible-child handler then updates selectedTab_
    // and emits the change signal; selecting the current tab emits nothing.
    adw_view_stack_set_visible_child_name(stack_, std::string(tab.rawValue()).c_str());
}

// Wraps a section, plus an optional footer, in a 24 px-margined column inside an overlay scroller.
// It adds that to the stack under the tab's raw name and records it in pages_ at the tab's index.
Gtk::Widget& PreferencesView::makePage(PreferencesTab tab, Gtk::Widget& section, Gtk::Widget* footer) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    column->append(section);
    if (footer) column->append(*footer);
    column->set_margin_start(24);
    column->set_margin_end(24);
    column->set_margin_top(24);
    column->set_margin_bottom(24);
    // No background of its own: the page shows the window's, under a compact overlay scroller.
    auto* page = Gtk::make_managed<OverlayScrollView>(*column);
    page->set_hexpand(true);
    page->set_vexpand(true);
    const std::string name(tab.rawValue());
    AdwViewStackPage* stackPage =
        adw_view_stack_add_titled(stack_, GTK_WIDGET(page->gobj()), name.c_str(), name.c_str());
    adw_view_stack_page_set_icon_name(stackPage, std::string(tab.iconName()).c_str());
    // pages_ grows with null entries up to the tab's index, so a page can be registered whatever
    // the order of the calls.
    if (pages_.size() <= tab) pages_.resize(static_cast<std::size_t>(tab) + 1, nullptr);
    pages_[tab] = page;
    return *page;
}

Gtk::Widget& PreferencesView::footerView() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    row->set_margin_top(18);
    row->set_margin_start(2);
    row->set_margin_end(2);
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("object-rotate-left-symbolic");
    icon->set_pixel_size(10);
    label->append(*icon);
    label->append(*Gtk::make_managed<Gtk::Label>("Reset to Defaults"));
    resetButton_ = Gtk::make_managed<Gtk::Button>();
    resetButton_->set_child(*label);
    resetButton_->add_css_class("quillmere-reset-defaults");
    // Frameless, so the button's look comes only from the "quillmere-reset-defaults" rules in the
    // sheet.
    resetButton_->set_has_frame(false);
    // A click does not take keyboard focus, so the accent focus ring appears only when focus
    // arrives by keyboard.
    resetButton_->set_focus_on_click(false);
    resetButton_->set_halign(Gtk::Align::END);
    resetButton_->set_hexpand(true);
    // Toggles "hovering", which the sheet uses for the button's darker text and fill; the hover
    // state is kept as a class, not a pseudo-class.
    trackHover(*resetButton_, [button = resetButton_](bool inside) {
        if (inside) button->add_css_class("hovering");
        else button->remove_css_class("hovering");
    });
    // Clicking writes all defaults; see restoreDefaults.
    resetButton_->signal_clicked().connect(sigc::mem_fun(*this, &PreferencesView::restoreDefaults));
    row->append(*resetButton_);
    return *row;
}

void PreferencesView::write(std::string_view key, nlohmann::json value) {
    UserDefaults::standard().set(key, std::move(value));
}

// Each write reaches settingChanged, which redraws the controls, so they update up to seven times,
// each inside the kReset animation. The theme and window mode are then applied to the running app
// directly, because storing them alone does not do that here.
void PreferencesView::restoreDefaults() {
    // Every key is written, also one already at its default, so all seven exist afterwards.
    SettingsAnimation::with(SettingsAnimation::kReset, [this] {
        write(Settings::kAppTheme, Settings::kAppThemeDefault);
        write(Settings::kBackgroundStyle, Settings::kBackgroundStyleDefault);
        write(Settings::kWindowOpeningMode, Settings::kWindowOpeningModeDefault);
        write(Settings::kHeadingFont, Settings::kHeadingFontDefault);
        write(Settings::kReadingFont, Settings::kReadingFontDefault);
        write(Settings::kFontSize, Settings::kFontSizeDefault);
        write(Settings::kReadingWidth, Settings::kReadingWidthDefault);
    });
    AppTheme::apply(Settings::kAppThemeDefault);
    switchWindowMode(WindowOpeningMode::separateWindows);
}

void PreferencesView::switchWindowMode(WindowOpeningMode mode) {
    // Queued per call and never cancelled: two quick choices switch twice, in order.
    // The choice was made here, so this window stays key and in front. The tab groups keep a
    // key settings window in front only when they know it is key, and a document window's late
    // focus report can have told them otherwise: the window comes forward again after the switch.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // Takes a reference on the settings window so it survives both queued turns below; the inner
    // turn releases it. Without a window only the mode change runs.
    auto* held = window ? GTK_WINDOW(g_object_ref(window->gobj())) : nullptr;
    platform::MainQueue::async([mode, held] {
        DocumentTabs::current().changeMode(mode);
        if (!held) return;
        const auto bringForward = [](GtkWindow* settings) {
            // Only a window still shown is presented, so a settings window closed in the meantime
            // is not brought back.
            if (gtk_widget_get_visible(GTK_WIDGET(settings))) gtk_window_present(settings);
        };
        bringForward(held);
        // Again once the switch's own window changes have settled.
        platform::MainQueue::async([held, bringForward] {
            bringForward(held);
            g_object_unref(held);
        });
    });
}

void PreferencesView::settingChanged(const std::string& key) {
    // Only the seven appearance keys redraw the controls; any other key is ignored.
    if (key == Settings::kAppTheme || key == Settings::kBackgroundStyle || key == Settings::kWindowOpeningMode ||
        key == Settings::kHeadingFont || key == Settings::kReadingFont || key == Settings::kFontSize ||
        key == Settings::kReadingWidth) {
        showStoredSettings();
    }
}

void PreferencesView::showStoredSettings() {
    // The spring is read once, so every control moves with the same animation. Inside
    // restoreDefaults that is the kReset spring.
    const auto spring = SettingsAnimation::current();
    themeControl_->setSelected(Settings::activeTheme(), spring);

    const bool tabs = Settings::usesTabs();
    // Card index 1 is the tabbed mode and index 0 separate windows, the same mapping
    // windowModeCard uses. Exactly one card is selected and the capsule slides under its title.
    for (auto* card : windowModeCards_) card->setSelected((card == windowModeCards_[1]) == tabs);
    windowModeCapsule_->select(&windowModeCards_[tabs ? 1 : 0]->titleAnchor(), spring);

    const bool solid = Settings::isSolidBackdrop();
    for (auto* card : backdropCards_) card->setSelected((card == backdropCards_[1]) == solid);
    backdropCapsule_->select(&backdropCards_[solid ? 1 : 0]->titleAnchor(), spring);

    headingControl_->setSelected(Settings::headingFont(), spring);
    bodyControl_->setSelected(Settings::bodyFont(), spring);
    fontSizeRow_->update();

    // A reading width that matches no preset gives no preset. Then no card is selected and the
    // pill is handed a null anchor.
    const auto preset = Settings::selectedWidthPreset(Settings::readingWidth());
    Gtk::Widget* anchor = nullptr;
    for (auto* card : widthCards_) {
        const bool chosen = preset && card->preset() == *preset;
        card->setSelected(chosen);
        if (chosen) anchor = &card->namesAnchor();
    }
    widthPill_->select(anchor, spring);
}

void PreferencesView::refreshMarkdownIsDefault() {
    const bool isDefault = FirstLaunch::isDefault();
    markdownIsDefault_ = isDefault;
    // Before aboutSection has made the button the pointer is null, and only the cached flag
    // changes. The button shows only when the app is installed and not yet the default.
    if (defaultAppButton_) defaultAppButton_->set_visible(FirstLaunch::isInstalled() && !isDefault);
}

// Example: version "1.4" with an empty build gives "Version 1.4 (—)"; both empty give "Version —
// (—)".
std::string PreferencesView::versionLine(const std::string& version, const std::string& build) {
    const std::string dash = "\u2014";
    return "Version " + (version.empty() ? dash : version) + " (" + (build.empty() ? dash : build) + ")";
}

TavrishVisualCard& PreferencesView::windowModeCard(WindowOpeningMode mode) {
    // at() throws std::out_of_range if the cards have not been built.
    return *windowModeCards_.at(mode == WindowOpeningMode::tabbed ? 1 : 0);
}

TavrishVisualCard& PreferencesView::backdropCard(bool solid) { return *backdropCards_.at(solid ? 1 : 0); }

// widthCards_ is indexed by the preset's value, so the cards must be stored in preset order.
ColumnWidthCard& PreferencesView::widthCard(PageWidthPreset preset) { return *widthCards_.at(preset); }

}  // namespace quillmere
