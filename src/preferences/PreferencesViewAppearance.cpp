// SPDX-License-Identifier: GPL-3.0-or-later
// The Appearance tab of the settings window: "Theme & Window", "Typography", "Column Width".
#include "preferences/PreferencesView.h"

#include "platform/UserDefaults.h"
#include "preferences/ColumnWidthCard.h"
#include "preferences/PickerPicture.h"
#include "preferences/SettingsAnimation.h"
#include "preferences/TavrishRow.h"
#include "preferences/TavrishSegmentedControl.h"
#include "preferences/TavrishSliderRow.h"
#include "preferences/TavrishVisualCard.h"

namespace quillmere {

using platform::UserDefaults;

// Writes the theme key inside the kWrite spring, so whatever follows the setting in that turn
// glides, then applies the theme only after with() has returned, when SettingsAnimation::current()
// is empty again.
void PreferencesView::chooseTheme(AppTheme theme) {
    const std::string value(theme.rawValue());
    // Capturing `value` by reference is sound here because with() runs the lambda before it
    // returns.
    SettingsAnimation::with(SettingsAnimation::kWrite, [&] { write(Settings::kAppTheme, value); });
    AppTheme::apply(value);
}

void PreferencesView::chooseWindowMode(WindowOpeningMode mode) {
    // Nothing compares with the mode before: choosing it again rearranges the windows again.
    SettingsAnimation::with(SettingsAnimation::kWrite,
                            [&] { write(Settings::kWindowOpeningMode, std::string(mode.rawValue())); });
    // Runs after with() has returned, so SettingsAnimation::current() is empty while the windows
    // are rearranged.
    switchWindowMode(mode);
}

Gtk::Widget& PreferencesView::appearanceSection() {
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    // The value is taken by copy and moved into write() inside a lambda that runs at once. Each
    // backdrop, font and width card keeps its own copy of this helper.
    const auto writeAnimated = [this](std::string_view key, nlohmann::json value) {
        SettingsAnimation::with(SettingsAnimation::kWrite, [&] { write(key, std::move(value)); });
    };

    // Theme & Window.
    auto* window = Gtk::make_managed<SettingsGroup>("Theme & Window", "video-single-display-symbolic", 12);
    {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        auto* title = Gtk::make_managed<Gtk::Label>("Theme");
        title->add_css_class("quillmere-settings-title");
        title->set_hexpand(true);
        title->set_xalign(0);
        // Starts on the stored theme and is registered in segmentNamespace_ like the pills below;
        // a click goes through chooseTheme, so the write is animated and the theme is applied.
        themeControl_ = Gtk::make_managed<TavrishThemeSegmentedControl>(Settings::activeTheme(), segmentNamespace_,
                                                                        [this](AppTheme theme) { chooseTheme(theme); });
        row->append(*title);
        row->append(*themeControl_);
        row->set_margin_start(16);
        row->set_margin_end(16);
        row->set_margin_top(12);
        row->set_margin_bottom(12);
        window->addRow(*row);
    }
    // Wraps the given cards in one row inside a SlidingPill named after the group (for example
    // "win" gives "win_capsule"). It stores that pill through `capsule`, registers it with `names`
    // and returns it. The cards must already be in the vector, since only those present are
    // appended.
    const auto pickerCards = [](std::vector<TavrishVisualCard*>& cards, SlidingPill*& capsule, const std::string& group,
                                SegmentNamespace& names) -> Gtk::Widget& {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
        row->set_valign(Gtk::Align::CENTER);
        for (auto* card : cards) row->append(*card);
        capsule = Gtk::make_managed<SlidingPill>(group + "_capsule", "quillmere-card-capsule");
        capsule->setChild(*row);
        names.add(*capsule);
        return *capsule;
    };
    {
        const bool tabs = Settings::usesTabs();
        // Exactly one card starts selected: Separate when the stored mode is not tabs, Tabs when
        // it is.
        windowModeCards_ = {
            Gtk::make_managed<TavrishVisualCard>(
                "Separate", std::string("Open each document in its own independent window"), true, !tabs, "win",
                std::make_unique<PickerPicture>(PickerPicture::Kind::separate),
                [this] { chooseWindowMode(WindowOpeningMode::separateWindows); }),
            Gtk::make_managed<TavrishVisualCard>(
                "Tabs", std::string("A focused title for one document; tabs appear when you open more"), false, tabs,
                "win", std::make_unique<PickerPicture>(PickerPicture::Kind::tabs),
                [this] { chooseWindowMode(WindowOpeningMode::tabbed); }),
        };
        auto& cards = pickerCards(windowModeCards_, windowModeCapsule_, "win", segmentNamespace_);
        window->addRow(*Gtk::make_managed<TavrishVisualPickerRow>(
            "Window Mode", std::string("Open documents in separate windows or adaptive tabs"), cards));
    }
    {
        const bool solid = Settings::isSolidBackdrop();
        // As with the window mode, exactly one card starts selected: Translucent unless the stored
        // backdrop is solid.
        backdropCards_ = {
            Gtk::make_managed<TavrishVisualCard>(
                "Translucent", std::string("Show subtle desktop wallpaper translucency behind text"), true, !solid,
                "bg", std::make_unique<PickerPicture>(PickerPicture::Kind::translucent),
                [writeAnimated] { writeAnimated(Settings::kBackgroundStyle, Settings::kTranslucentBackdrop); }),
            Gtk::make_managed<TavrishVisualCard>(
                "Solid", std::string("Use an opaque solid background"), false, solid, "bg",
                std::make_unique<PickerPicture>(PickerPicture::Kind::solid),
                [writeAnimated] { writeAnimated(Settings::kBackgroundStyle, Settings::kSolidBackdrop); }),
        };
        auto& cards = pickerCards(backdropCards_, backdropCapsule_, "bg", segmentNamespace_);
        window->addRow(*Gtk::make_managed<TavrishVisualPickerRow>(
            "Window Backdrop", std::string("Choose between translucent material or solid background"), cards));
    }
    section->append(*window);

    // Typography.
    auto* typography = Gtk::make_managed<SettingsGroup>("Typography", "preferences-desktop-font-symbolic", 12);
    // Three fonts, listed in this order; choosing one writes its raw value under kHeadingFont
    // inside the kWrite spring.
    headingControl_ = Gtk::make_managed<TavrishFontSegmentedControl>(
        std::vector<ReadingFont>{ReadingFont::system, ReadingFont::instrumentSerif, ReadingFont::monospaced},
        Settings::headingFont(), segmentNamespace_, "heading_seg",
        [writeAnimated](ReadingFont font) { writeAnimated(Settings::kHeadingFont, std::string(font.rawValue())); });
    typography->addRow(*Gtk::make_managed<TavrishRow>("Headings", std::nullopt, *headingControl_));
    // Body text has no serif choice; a stored serif value shows as System.
    bodyControl_ = Gtk::make_managed<TavrishFontSegmentedControl>(
        std::vector<ReadingFont>{ReadingFont::system, ReadingFont::monospaced}, Settings::bodyFont(), segmentNamespace_,
        "body_seg",
        [writeAnimated](ReadingFont font) { writeAnimated(Settings::kReadingFont, std::string(font.rawValue())); });
    typography->addRow(*Gtk::make_managed<TavrishRow>("Body Text", std::nullopt, *bodyControl_));
    // The setter calls write() directly, not through writeAnimated, so a slider write carries no
    // spring of its own.
    fontSizeRow_ = Gtk::make_managed<TavrishSliderRow>(
        "Font Size", std::nullopt,
        TavrishSliderRow::Binding{[] { return Settings::fontSize(); },
                                  [this](double size) { write(Settings::kFontSize, size); }},
        Settings::kFontSizeMinimum, Settings::kFontSizeMaximum, Settings::kFontSizeDefault);
    typography->addRow(*fontSizeRow_);
    section->append(*typography);

    // Column Width.
    auto* width = Gtk::make_managed<SettingsGroup>("Column Width", "format-justify-fill-symbolic", 12);
    {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_homogeneous(true);
        // `chosen` is empty when the stored reading width matches no preset; then no width card
        // starts selected.
        const auto chosen = Settings::selectedWidthPreset(Settings::readingWidth());
        // One card per preset, in allCases order; widthCards_ holds them in that same order.
        for (const PageWidthPreset preset : PageWidthPreset::allCases) {
            auto* card = Gtk::make_managed<ColumnWidthCard>(
                preset, chosen && *chosen == preset,
                [writeAnimated, preset] { writeAnimated(Settings::kReadingWidth, preset.rawValue()); });
            widthCards_.push_back(card);
            row->append(*card);
        }
        // Same role as the capsules above: a pill behind the row of cards, registered in
        // segmentNamespace_.
        widthPill_ = Gtk::make_managed<SlidingPill>("width_pill", "quillmere-width-pill");
        widthPill_->setChild(*row);
        widthPill_->set_margin_start(14);
        widthPill_->set_margin_end(14);
        widthPill_->set_margin_top(14);
        widthPill_->set_margin_bottom(14);
        segmentNamespace_.add(*widthPill_);
        width->addRow(*widthPill_);
    }
    section->append(*width);

    // Called last, once every control, card list and pill above has been assigned.
    showStoredSettings();
    return *section;
}

}  // namespace quillmere
