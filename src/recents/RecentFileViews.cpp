// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RecentFileViews.h"

#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "recents/RecentDocumentsStore.h"
#include "recents/RecentsStyle.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/popovermenu.h>

namespace quillmere {

namespace {

// Three lines of 10.5 px text with 2.5 px between them, always reserved.
constexpr int kPreviewHeight = 46;

}  // namespace

// Rows and cards differ only in the spacing set here; the subclasses place the information line
// themselves.
RecentFileView::RecentFileView(RecentFileItem item, RecentFileActions actions, bool card)
    : item_(std::move(item)),
      actions_(std::move(actions)),
      line_(Gtk::Orientation::HORIZONTAL, card ? 9 : 10),
      texts_(Gtk::Orientation::VERTICAL, 0),
      firstLine_(Gtk::Orientation::HORIZONTAL, 6),
      secondLine_(Gtk::Orientation::HORIZONTAL, 3) {
    RecentsStyle::ensureInstalled();
    set_has_frame(false);
    set_hexpand(true);
    set_halign(Gtk::Align::FILL);
    set_focus_on_click(false);

    icon_.set_from_icon_name("text-x-generic-symbolic");
    icon_.set_pixel_size(16);
    icon_.set_size_request(20, 20);
    icon_.set_valign(Gtk::Align::CENTER);
    icon_.add_css_class("quillmere-recent-icon");

    name_.set_text(item_.fileName);
    name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name_.set_single_line_mode(true);
    name_.set_xalign(0);
    name_.set_hexpand(true);
    name_.add_css_class("quillmere-recent-name");

    // Computed once at construction and never updated; an empty text hides the label.
    const std::string timeText = item_.timeAgoDisplay();
    time_.set_text(timeText);
    time_.set_visible(!timeText.empty());
    time_.set_halign(Gtk::Align::END);
    time_.set_valign(Gtk::Align::CENTER);
    time_.add_css_class("quillmere-recent-time");
    chevron_.set_from_icon_name("pan-end-symbolic");
    chevron_.set_pixel_size(9);
    chevron_.set_halign(Gtk::Align::END);
    chevron_.set_valign(Gtk::Align::CENTER);
    chevron_.add_css_class("quillmere-recent-chevron");
    // The time is the overlay's child and sets its size; the arrow is drawn over it, and the two
    // swap by opacity, so hovering never changes the width.
    trailing_.set_child(time_);
    trailing_.add_overlay(chevron_);
    trailing_.set_margin_start(4);
    trailing_.set_valign(Gtk::Align::BASELINE);
    // The arrow keeps room for itself when there is no time.
    trailing_.set_size_request(9, -1);

    firstLine_.append(name_);
    firstLine_.append(trailing_);

    folderIcon_.set_from_icon_name("folder-symbolic");
    folderIcon_.set_pixel_size(8);
    folderIcon_.add_css_class("quillmere-recent-folder-icon");
    folder_.set_text(item_.pathDisplay);
    folder_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    folder_.set_single_line_mode(true);
    folder_.set_xalign(0);
    folder_.set_hexpand(true);
    folder_.add_css_class("quillmere-recent-folder");
    secondLine_.append(folderIcon_);
    secondLine_.append(folder_);

    texts_.set_spacing(card ? 2 : 3);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.append(firstLine_);
    texts_.append(secondLine_);
    line_.append(icon_);
    line_.append(texts_);
    line_.set_hexpand(true);

    // Sets the starting opacities and margin so the time shows before any pointer event.
    setHovering(false);
    // The click, and the menu's "Open Document", call open only if it is set.
    signal_clicked().connect([this] {
        if (actions_.open) actions_.open();
    });
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovering(true); });
    motion->signal_leave().connect([this] { setHovering(false); });
    add_controller(motion);
    buildMenu();
}

RecentFileView::~RecentFileView() {
    // A popover still open at destruction is unparented first, because a widget's popover child
    // must be unparented before the widget goes away.
    if (menu_) menu_->unparent();
}

// Mirrors the three sections built in buildMenu, with "" where a section ends; the two lists must
// be kept in step by hand.
std::vector<std::string> RecentFileView::menuItems() {
    return {"Open Document",          "Open in Separate Window", "", "Show in File Manager", "Copy Full Path", "",
            "Remove from Suggestions"};
}

void RecentFileView::setHovering(bool hovering) {
    isHovering_ = hovering;
    if (hovering) {
        add_css_class("hovering");
    } else {
        remove_css_class("hovering");
    }
    // The time gives way to an arrow at the trailing edge.
    time_.set_opacity(hovering ? 0 : 1);
    chevron_.set_opacity(hovering ? 1 : 0);
    // The arrow sits 2 px in from the edge while hidden and moves to the edge when shown.
    chevron_.set_margin_end(hovering ? 0 : 2);
}

void RecentFileView::buildMenu() {
    auto group = Gio::SimpleActionGroup::create();
    // The url is captured by value; the actions that capture this read actions_ when they run, not
    // when they are built.
    const auto url = item_.url;
    group->add_action("open", [this] {
        if (actions_.open) actions_.open();
    });
    group->add_action("open-separately", [this, url] {
        if (actions_.openInSeparateWindow) actions_.openInSeparateWindow(url);
    });
    group->add_action("reveal", [url] { platform::Workspace::revealFile(url); });
    group->add_action("copy-path", [url] { platform::Pasteboard::setString(url.string()); });
    // The list is rebuilt by the removal: not from inside this view's own menu.
    group->add_action("remove",
                      [url] { platform::MainQueue::async([url] { RecentDocumentsStore::shared().remove(url); }); });
    // The "recent" prefix is what makes the "recent.open" and similar names below find these
    // actions.
    insert_action_group("recent", group);

    // Each section is drawn with a separator between it and the next.
    auto model = Gio::Menu::create();
    auto opening = Gio::Menu::create();
    opening->append("Open Document", "recent.open");
    opening->append("Open in Separate Window", "recent.open-separately");
    auto file = Gio::Menu::create();
    file->append("Show in File Manager", "recent.reveal");
    file->append("Copy Full Path", "recent.copy-path");
    auto removal = Gio::Menu::create();
    removal->append("Remove from Suggestions", "recent.remove");
    model->append_section(opening);
    model->append_section(file);
    model->append_section(removal);

    // Made for each right click and taken down when it closes, so the view holds no popover
    // while it is torn down.
    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    secondary->signal_pressed().connect([this, model](int, double x, double y) {
        // A second right click while the menu is open does nothing.
        if (menu_) return;
        // Managed and parented to this view; it is unparented when it closes or in the destructor.
        menu_ = Gtk::make_managed<Gtk::PopoverMenu>(model);
        menu_->set_parent(*this);
        menu_->set_has_arrow(false);
        menu_->set_halign(Gtk::Align::START);
        // Points at a 1 × 1 rectangle at the click position, so the menu opens at the pointer.
        menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
        menu_->signal_closed().connect([this] {
            // Its action runs after the close: not from inside it.
            platform::MainQueue::async([weak = std::weak_ptr<RecentFileView*>(lifetime_)] {
                // lifetime_ dies with the view, so a view destroyed before this runs leaves the
                // lock empty; clearing menu_ lets the next right click build a new menu.
                if (const auto alive = weak.lock(); alive && (*alive)->menu_) {
                    (*alive)->menu_->unparent();
                    (*alive)->menu_ = nullptr;
                }
            });
        });
        menu_->popup();
    });
    add_controller(secondary);
}

RecentFileListRowView::RecentFileListRowView(RecentFileItem item, RecentFileActions actions)
    : RecentFileView(std::move(item), std::move(actions), false) {
    add_css_class("quillmere-recent-row");
    // In a row the information line fills the button's whole width.
    informationLine().set_halign(Gtk::Align::FILL);
    set_child(informationLine());
}

RecentFileCardView::RecentFileCardView(RecentFileItem item, RecentFileActions actions)
    : RecentFileView(std::move(item), std::move(actions), true),
      card_(Gtk::Orientation::VERTICAL, 0),
      top_(Gtk::Orientation::VERTICAL, 0),
      divider_(Gtk::Orientation::HORIZONTAL, 0),
      bottom_(Gtk::Orientation::HORIZONTAL, 0) {
    add_css_class("quillmere-recent-card");
    // Clips the card's children to its bounds.
    set_overflow(Gtk::Overflow::HIDDEN);
    // Keeps a card at its natural height instead of stretching to match taller neighbours.
    set_valign(Gtk::Align::START);

    const bool hasSnippet = !this->item().previewSnippet.empty();
    // With no snippet the card shows kPlaceholder, styled through the "placeholder" class.
    preview_.set_text(hasSnippet ? this->item().previewSnippet : kPlaceholder);
    preview_.add_css_class("quillmere-recent-preview");
    if (!hasSnippet) preview_.add_css_class("placeholder");
    preview_.set_wrap(true);
    preview_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // With end ellipsizing, wrapping stops at three lines.
    preview_.set_lines(3);
    preview_.set_ellipsize(Pango::EllipsizeMode::END);
    preview_.set_xalign(0);
    preview_.set_yalign(0);
    preview_.set_halign(Gtk::Align::FILL);
    preview_.set_valign(Gtk::Align::START);
    preview_.set_hexpand(true);
    // Wrapping labels ask for their full text's width otherwise.
    preview_.set_width_chars(1);
    preview_.set_max_width_chars(1);
    {
        auto attributes = Pango::AttrList();
        auto spacing =
            Pango::Attribute::create_attr_line_height_absolute(static_cast<int>((10.5 * 1.2 + 2.5) * PANGO_SCALE));
        attributes.insert(spacing);
        preview_.set_attributes(attributes);
    }
    // The full preview height is reserved, so cards with short or missing snippets line up with
    // full ones.
    preview_.set_size_request(-1, kPreviewHeight);
    top_.add_css_class("quillmere-recent-card-top");
    top_.append(preview_);

    divider_.add_css_class("quillmere-recent-card-divider");

    bottom_.add_css_class("quillmere-recent-card-bottom");
    bottom_.append(informationLine());

    card_.append(top_);
    card_.append(divider_);
    card_.append(bottom_);
    set_child(card_);
}

}  // namespace quillmere
