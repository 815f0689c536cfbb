// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/NotificationCenter.h"
#include "platform/ScopedConnection.h"
#include "settings/Settings.h"
#include "preferences/SlidingPill.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

typedef struct _AdwViewStack AdwViewStack;

namespace quillmere {

class ColumnWidthCard;
class TavrishFontSegmentedControl;
class TavrishSliderRow;
class TavrishThemeSegmentedControl;
class TavrishVisualCard;

// The settings window's content: the Appearance, Shortcuts and About tabs, each a page that
// scrolls with the compact overlay scroller on the window's own background. Every choice is
// written to the user defaults at once, inside the settings write animation; what the pages
// show as chosen follows the stored settings, whoever wrote them.
class PreferencesView final : public Gtk::Box {
public:
    PreferencesView();
    ~PreferencesView() override;
    PreferencesView(const PreferencesView&) = delete;
    PreferencesView& operator=(const PreferencesView&) = delete;

    // The tab bar, for the window's header.
    [[nodiscard]] Gtk::Widget& tabSwitcher() { return *switcher_; }
    [[nodiscard]] PreferencesTab selectedTab() const { return selectedTab_; }
    // The pages' height (620 unless the screen is lower).
    void setPageHeight(int height);
    void selectTab(PreferencesTab tab);
    sigc::signal<void()>& signalSelectedTabChanged() { return selectedTabChanged_; }

    // Whether this application is the default Markdown application, as last read.
    [[nodiscard]] bool markdownIsDefault() const { return markdownIsDefault_; }
    [[nodiscard]] SegmentNamespace& segmentNamespace() { return segmentNamespace_; }

    // The controls, for tests.
    [[nodiscard]] TavrishThemeSegmentedControl& themeControl() { return *themeControl_; }
    [[nodiscard]] TavrishFontSegmentedControl& headingControl() { return *headingControl_; }
    [[nodiscard]] TavrishFontSegmentedControl& bodyControl() { return *bodyControl_; }
    [[nodiscard]] TavrishSliderRow& fontSizeRow() { return *fontSizeRow_; }
    [[nodiscard]] TavrishVisualCard& windowModeCard(WindowOpeningMode mode);
    [[nodiscard]] TavrishVisualCard& backdropCard(bool solid);
    [[nodiscard]] ColumnWidthCard& widthCard(PageWidthPreset preset);
    [[nodiscard]] Gtk::Button& resetButton() { return *resetButton_; }
    [[nodiscard]] Gtk::Widget* defaultAppButton() { return defaultAppButton_; }
    [[nodiscard]] Gtk::Widget& page(PreferencesTab tab) { return *pages_.at(tab); }
    [[nodiscard]] const Gtk::Label& versionLabel() const { return *versionLabel_; }
    [[nodiscard]] Gtk::Box& checkForUpdatesSlot() { return *checkForUpdatesSlot_; }
    // The note beside "Check for Updates…" for a copy that does not update itself, else none.
    [[nodiscard]] const Gtk::Label* updateNote() const { return updateNote_; }

    // "Version 1.4 (27)"; an empty version or build shows an em dash in its place.
    [[nodiscard]] static std::string versionLine(const std::string& version, const std::string& build);

private:
    Gtk::Widget& makePage(PreferencesTab tab, Gtk::Widget& section, Gtk::Widget* footer);
    Gtk::Widget& appearanceSection();
    Gtk::Widget& shortcutsSection();
    Gtk::Widget& aboutSection();
    Gtk::Widget& signatureView();
    Gtk::Widget& footerView();

    void chooseTheme(AppTheme theme);
    void chooseWindowMode(WindowOpeningMode mode);
    void write(std::string_view key, nlohmann::json value);
    void restoreDefaults();
    // Rearranges the open document windows for the mode on the next main-loop turn, after the
    // new value is stored.
    void switchWindowMode(WindowOpeningMode mode);
    void settingChanged(const std::string& key);
    void showStoredSettings();
    void refreshMarkdownIsDefault();
    void showDefaultAppWelcome();
    void followScheme();

    PreferencesTab selectedTab_ = PreferencesTab::appearance;
    bool markdownIsDefault_ = false;
    SegmentNamespace segmentNamespace_;
    sigc::signal<void()> selectedTabChanged_;

    // Child widgets (managed by GTK; borrowed pointers).
    AdwViewStack* stack_ = nullptr;
    Gtk::Widget* switcher_ = nullptr;
    std::vector<Gtk::Widget*> pages_;
    TavrishThemeSegmentedControl* themeControl_ = nullptr;
    std::vector<TavrishVisualCard*> windowModeCards_;
    std::vector<TavrishVisualCard*> backdropCards_;
    SlidingPill* windowModeCapsule_ = nullptr;
    SlidingPill* backdropCapsule_ = nullptr;
    TavrishFontSegmentedControl* headingControl_ = nullptr;
    TavrishFontSegmentedControl* bodyControl_ = nullptr;
    TavrishSliderRow* fontSizeRow_ = nullptr;
    std::vector<ColumnWidthCard*> widthCards_;
    SlidingPill* widthPill_ = nullptr;
    Gtk::Button* resetButton_ = nullptr;
    Gtk::Box* aboutColumn_ = nullptr;
    Gtk::Widget* defaultAppButton_ = nullptr;
    Gtk::Label* versionLabel_ = nullptr;
    // Where the update model's "Check for Updates…" button goes in the About tab.
    Gtk::Box* checkForUpdatesSlot_ = nullptr;
    Gtk::Label* updateNote_ = nullptr;

    // Owned.
    platform::ScopedConnection settingsChanged_;
    platform::NotificationCenter::Observer defaultAppChanged_;
    std::vector<platform::ScopedConnection> activity_;
    unsigned long schemeHandler_ = 0;
};

}  // namespace quillmere
