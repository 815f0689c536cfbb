// SPDX-License-Identifier: GPL-3.0-or-later
// The Shortcuts and About tabs of the settings window.
#include "preferences/PreferencesView.h"

#include "settings/Typography.h"
#include "platform/Bundle.h"
#include "preferences/SettingsDrawing.h"
#include "preferences/ShortcutRow.h"
#include "preferences/TavrishRow.h"
#include "preferences/UpdateNote.h"
#include "updates/AppUpdates.h"
#include "updates/HeaderUpdateButton.h"
#include "welcome/AppIcon.h"
#include "welcome/FirstLaunch.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <pangomm/attrlist.h>

namespace quillmere {

namespace {

// One reference row. The accelerator is a GTK accelerator string that ShortcutRow::keysFor turns
// into the keys shown.
struct Shortcut {
    const char* title;
    const char* subtitle;
    const char* accelerator;
};

// A titled, iconed group of rows, shown as one settings card.
struct ShortcutGroup {
    const char* title;
    const char* icon;
    std::vector<Shortcut> rows;
};

// The reference card, in display order; the keys are GTK accelerators shown as GTK labels them.
const std::vector<ShortcutGroup>& shortcutGroups() {
    // Built on the first call and kept; C++ guarantees the static is initialised once, even with
    // concurrent first calls.
    static const std::vector<ShortcutGroup> groups{
        {"Document & Editing",
         "text-x-generic-symbolic",
         {
             {"Toggle Edit Mode", "Switch between distraction-free reader and source editor", "<Control>e"},
             {"Copy All Text", "Copies entire markdown source to clipboard", "<Shift><Control>c"},
             {"Open Document", "Choose an existing markdown file from disk", "<Control>o"},
             {"Save", "Save modifications to disk", "<Control>s"},
             {"Close Document", "Close active tab or window", "<Control>w"},
             {"Find in Document", "Search within the current reading view", "<Control>f"},
         }},
        {"Navigation & Windows",
         "focus-windows-symbolic",
         {
             {"New Window", "Open a fresh document window", "<Control>n"},
             {"New Tab", "Open a fresh document tab (in Tabbed mode)", "<Control>t"},
             {"Next Tab", "Cycle forward through open document tabs", "<Shift><Control>bracketright"},
             {"Previous Tab", "Cycle backward through open document tabs", "<Shift><Control>bracketleft"},
             {"Settings\u2026", "Open application settings", "<Control>comma"},
         }},
    };
    return groups;
}

// The maker credit's name and how it reads.
constexpr const char* kMakerName = "The Quillmere Maintainers";

}  // namespace

// One SettingsGroup per entry, spaced 20 px apart, with rows in table order. Nothing here reacts
// to settings, so the page is static once built.
Gtk::Widget& PreferencesView::shortcutsSection() {
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    for (const auto& group : shortcutGroups()) {
        auto* box = Gtk::make_managed<SettingsGroup>(group.title, group.icon, 12);
        for (const auto& row : group.rows)
            box->addRow(*Gtk::make_managed<ShortcutRow>(row.title, std::string(row.subtitle),
                                                        ShortcutRow::keysFor(row.accelerator)));
        section->append(*box);
    }
    return *section;
}

// Fills aboutColumn_ and the test-facing pointers versionLabel_, defaultAppButton_,
// checkForUpdatesSlot_ and, only when there is a reason to show, updateNote_.
Gtk::Widget& PreferencesView::aboutSection() {
    aboutColumn_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    aboutColumn_->set_hexpand(true);
    aboutColumn_->set_halign(Gtk::Align::FILL);
    aboutColumn_->set_margin_top(40);
    aboutColumn_->set_margin_bottom(40);

    // The "QuillmereIcon" asset; without the resource folder the space stays empty rather than
    // showing a broken image.
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_pixel_size(80);
    // The size request keeps the 80 px square even when no paintable is found, so the layout below
    // does not move up.
    icon->set_size_request(80, 80);
    icon->set_halign(Gtk::Align::CENTER);
    // The icon is requested at 80 logical pixels for the widget's scale factor. When AppIcon
    // yields nothing the image is left empty.
    if (auto paintable = AppIcon::paintable(80, icon->get_scale_factor())) icon->set(paintable);
    // The image carries no text, so screen readers get this label instead.
    gtk_accessible_update_property(GTK_ACCESSIBLE(icon->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Quillmere app icon",
                                   -1);
    aboutColumn_->append(*icon);

    auto* name = Gtk::make_managed<Gtk::Label>("Quillmere");
    name->add_css_class("quillmere-about-name");
    aboutColumn_->append(*name);

    versionLabel_ =
        Gtk::make_managed<Gtk::Label>(versionLine(platform::Bundle::version(), platform::Bundle::buildNumber()));
    versionLabel_->add_css_class("quillmere-about-version");
    aboutColumn_->append(*versionLabel_);

    auto* tagline = Gtk::make_managed<Gtk::Label>("A simple & lightweight companion for Markdown on Linux");
    tagline->add_css_class("quillmere-about-tagline");
    tagline->set_margin_top(4);
    tagline->set_wrap(true);
    tagline->set_justify(Gtk::Justification::CENTER);
    aboutColumn_->append(*tagline);

    auto* makeDefault = Gtk::make_managed<Gtk::Button>("Default Markdown App\u2026");
    makeDefault->set_halign(Gtk::Align::CENTER);
    makeDefault->set_margin_top(8);
    makeDefault->signal_clicked().connect(sigc::mem_fun(*this, &PreferencesView::showDefaultAppWelcome));
    defaultAppButton_ = makeDefault;
    aboutColumn_->append(*makeDefault);
    // The button now exists, so this call sets its visibility; calls made before it existed only
    // updated the flag.
    refreshMarkdownIsDefault();

    // The update model's "Check for Updates…"; a copy that never updates itself says why.
    checkForUpdatesSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    checkForUpdatesSlot_->set_halign(Gtk::Align::CENTER);
    checkForUpdatesSlot_->set_margin_top(8);
    auto& updates = AppUpdates::shared();
    auto* check = CheckForUpdates::makeButton(updates);
    // The button keeps its own width beside the wider note.
    check->set_halign(Gtk::Align::CENTER);
    checkForUpdatesSlot_->append(*check);
    // An empty reason means the copy can update itself: no note is added and updateNote_ stays
    // null.
    const auto reason =
        UpdateNote::text(updates.unavailableReason(), UpdateNote::copyOf(platform::Bundle::executablePath()));
    if (!reason.empty()) {
        updateNote_ = Gtk::make_managed<Gtk::Label>(reason);
        auto* why = updateNote_;
        why->add_css_class("dim-label");
        why->add_css_class("caption");
        why->set_wrap(true);
        // 44 characters caps the note's natural width so it wraps into a centred block under the
        // button.
        why->set_max_width_chars(44);
        why->set_justify(Gtk::Justification::CENTER);
        checkForUpdatesSlot_->append(*why);
    }
    aboutColumn_->append(*checkForUpdatesSlot_);

    auto& signature = signatureView();
    signature.set_margin_top(24);
    aboutColumn_->append(signature);
    return *aboutColumn_;
}

void PreferencesView::showDefaultAppWelcome() {
    // The welcome sheet without its introduction, over this window where it was asked for.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // Passes false and this view's window as the parent. A view not yet in a window passes null.
    FirstLaunch::shared().present(false, window ? window->gobj() : nullptr);
}

Gtk::Widget& PreferencesView::signatureView() {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    auto* caption = Gtk::make_managed<Gtk::Label>("A PROJECT BY");
    caption->add_css_class("quillmere-signature-caption");
    caption->set_justify(Gtk::Justification::CENTER);
    auto* name = Gtk::make_managed<Gtk::Label>(kMakerName);
    name->add_css_class("quillmere-signature-name");
    // The credit font is registered before the description that names its family is built, so
    // Pango can resolve it.
    CustomFonts::ensureRegistered();
    const DisplayFont face{std::string(CustomFonts::creditFamily), 14.5, FontWeight::medium};
    Pango::AttrList attributes;
    // The family, size and weight from DisplayFont go onto the label as a Pango font-description
    // attribute.
    auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription(face.pangoDescription()));
    attributes.insert(font);
    name->set_attributes(attributes);
    column->append(*caption);
    column->append(*name);

    // The project has no profile page to open, so the credit is no link: it only lights up.
    auto* credit = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // The sheet's ".quillmere-signature.hovering .quillmere-signature-name" rules colour the name
    // when this box carries "hovering".
    credit->add_css_class("quillmere-signature");
    credit->set_halign(Gtk::Align::CENTER);
    credit->append(*column);
    // Hover is tracked on the whole credit box, caption included, so pointing anywhere in it
    // lights up the name.
    trackHover(*credit, [credit](bool inside) {
        if (inside) credit->add_css_class("hovering");
        else credit->remove_css_class("hovering");
    });
    return *credit;
}

}  // namespace quillmere
