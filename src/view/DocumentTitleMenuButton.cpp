// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/DocumentTitleMenuButton.h"

#include "documents/DocumentActionHelper.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "view/ReadingStyle.h"
#include "view/ViewStyle.h"

#include <gdk/gdkkeysyms.h>
#include <giomm/themedicon.h>
#include <gtkmm/binlayout.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/shortcutcontroller.h>

#include <algorithm>

namespace quillmere {

namespace {

// The label row: 5.5 px between its parts, 3.5 px inside the edited mark, 8 px at either end.
constexpr int kRowSpacing = 6;
constexpr int kEditedSpacing = 4;
constexpr int kSidePadding = 8;
constexpr int kIconSize = 12;
constexpr int kChevronSize = 9;
constexpr double kDotDiameter = 4.5;
constexpr double kDotOpacity = 0.85;
constexpr float kCornerRadius = 6;
// The quaternary label colour at 0.6.
constexpr double kHoverAlpha = 0.1 * 0.6;
constexpr AnimatedValue::Spring kHoverSpring{.response = 0.22, .dampingFraction = 0.8};
// The chevron at rest: transparent, at 0.65 of its size, 3 px to the left.
constexpr double kChevronRestScale = 0.65;
constexpr double kChevronRestOffset = -3;

// Text a label can show, whatever bytes a file name holds.
std::string displayable(const std::string& text) {
    // g_utf8_make_valid replaces invalid byte sequences with the replacement character and returns
    // a new buffer, which is copied and then released with g_free.
    char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

// A menu label shows underscores as they are, not as mnemonics.
std::string menuLabel(const std::string& text) {
    std::string escaped;
    // Each underscore is doubled: "my_notes" becomes "my__notes", which the menu shows as
    // "my_notes" with no mnemonic.
    for (char c : displayable(text)) {
        escaped += c;
        if (c == '_') escaped += '_';
    }
    return escaped;
}

}  // namespace

// The chevron, drawn faded, scaled and shifted by the hover progress.
class DocumentTitleMenuButton::Chevron final : public Gtk::Widget {
public:
    Chevron() {
        // BinLayout gives the image the chevron's whole allocation, so the snapshot below
        // transforms around the image's own centre.
        set_layout_manager(Gtk::BinLayout::create());
        image_.set_from_icon_name("go-down-symbolic");
        image_.set_pixel_size(kChevronSize);
        image_.add_css_class("quillmere-title-chevron");
        ReadingStyle::apply(image_, ReadingStyle::Colour::ink);
        image_.set_parent(*this);
        set_margin_start(1);
        set_valign(Gtk::Align::CENTER);
        // A managed widget is disposed by GTK before its C++ destructor runs.
        disposed_ = signal_destroy().connect([this] {
            if (image_.get_parent() == this) image_.unparent();
        });
    }
    ~Chevron() override {
        // Disconnecting first keeps the destroy handler from running on a half-destroyed object;
        // the parent checks here and in that handler make unparenting happen once, whichever runs
        // first.
        disposed_.disconnect();
        if (image_.get_parent() == this) image_.unparent();
    }
    Chevron(const Chevron&) = delete;
    Chevron& operator=(const Chevron&) = delete;

    void setProgress(double progress) {
        // Repeated values from the spring skip the redraw.
        if (progress == progress_) return;
        progress_ = progress;
        queue_draw();
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        // At rest (progress 0) nothing is drawn, so the chevron is invisible until hovered.
        const double opacity = std::clamp(progress_, 0.0, 1.0);
        if (opacity <= 0) return;
        // Scale runs from 0.65 to 1 and the shift from −3 px to 0: at progress 0.5, opacity is
        // 0.5, scale 0.825 and the shift −1.5 px.
        const double scale = kChevronRestScale + (1 - kChevronRestScale) * progress_;
        const double offset = kChevronRestOffset * (1 - progress_);
        auto* raw = snapshot->gobj();
        const float x = static_cast<float>(get_width()) / 2;
        const float y = static_cast<float>(get_height()) / 2;
        gtk_snapshot_push_opacity(raw, opacity);
        gtk_snapshot_save(raw);
        const graphene_point_t centre = GRAPHENE_POINT_INIT(x + static_cast<float>(offset), y);
        const graphene_point_t back = GRAPHENE_POINT_INIT(-x, -y);
        // Translating to the centre, scaling, then translating back scales the image around its
        // centre rather than its top-left corner; the offset moves only the centre.
        gtk_snapshot_translate(raw, &centre);
        gtk_snapshot_scale(raw, static_cast<float>(scale), static_cast<float>(scale));
        gtk_snapshot_translate(raw, &back);
        snapshot_child(image_, snapshot);
        gtk_snapshot_restore(raw);
        gtk_snapshot_pop(raw);
    }

private:
    Gtk::Image image_;
    double progress_ = 0;
    sigc::connection disposed_;
};

// The edited dot: a 4.5 px circle in the secondary colour.
class DocumentTitleMenuButton::Dot final : public Gtk::Widget {
public:
    Dot() {
        ReadingStyle::apply(*this, ReadingStyle::Colour::secondary);
        // The 5 px request leaves room for the 4.5 px circle, which is centred in whatever space
        // the box gives.
        set_size_request(5, 5);
        set_valign(Gtk::Align::CENTER);
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        auto colour = get_style_context()->get_color();
        colour.set_alpha(colour.get_alpha() * kDotOpacity);
        const auto d = static_cast<float>(kDotDiameter);
        const float x = (static_cast<float>(get_width()) - d) / 2;
        const float y = (static_cast<float>(get_height()) - d) / 2;
        GskRoundedRect circle;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(x, y, d, d);
        // A corner radius of half the side turns the square into a circle; the clip cuts the
        // filled square to that shape.
        gsk_rounded_rect_init_from_rect(&circle, &bounds, d / 2);
        auto* raw = snapshot->gobj();
        gtk_snapshot_push_rounded_clip(raw, &circle);
        gtk_snapshot_append_color(raw, colour.gobj(), &bounds);
        gtk_snapshot_pop(raw);
    }
};

// Folders from the nearest outwards: /home/a/notes.md gives "a" (/home/a), "home" (/home) and "/"
// last. A relative path such as docs/x.md yields only "docs", as its parents run out at an empty
// path and never reach the root.
std::optional<std::vector<DocumentTitleMenuButton::PathItem>> DocumentTitleMenuButton::pathHierarchy(
    const std::optional<std::filesystem::path>& fileURL) {
    if (!fileURL) return std::nullopt;
    const std::filesystem::path root("/");
    std::vector<PathItem> items;
    auto current = fileURL->parent_path();
    while (current != root && !current.empty()) {
        items.push_back({current.filename().string(), current});
        current = current.parent_path();
    }
    if (current == root) items.push_back({"/", root});
    return items;
}

DocumentTitleMenuButton::DocumentTitleMenuButton()
    : row_(Gtk::Orientation::HORIZONTAL, kRowSpacing),
      edited_(Gtk::Orientation::HORIZONTAL, kEditedSpacing),
      editedLabel_("Edited"),
      hover_(*this, 0, [this](double progress) { hoverChanged(progress); }) {
    ViewStyle::ensureInstalled();
    set_layout_manager(Gtk::BinLayout::create());
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    add_css_class("quillmere-title");
    ReadingStyle::apply(*this, ReadingStyle::Colour::ink);

    icon_.set_from_icon_name("text-x-generic-symbolic");
    icon_.set_pixel_size(kIconSize);
    icon_.add_css_class("quillmere-title-icon");
    ReadingStyle::apply(icon_, ReadingStyle::Colour::secondary);

    titleLabel_.add_css_class("quillmere-title-text");
    ReadingStyle::apply(titleLabel_, ReadingStyle::Colour::ink);
    titleLabel_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    titleLabel_.set_single_line_mode(true);

    dot_ = Gtk::make_managed<Dot>();
    editedLabel_.add_css_class("quillmere-title-edited");
    ReadingStyle::apply(editedLabel_, ReadingStyle::Colour::secondary);
    edited_.append(*dot_);
    edited_.append(editedLabel_);
    edited_.set_valign(Gtk::Align::CENTER);
    // The edited mark stays hidden until update reports unsaved changes.
    edited_.set_visible(false);

    chevron_ = Gtk::make_managed<Chevron>();

    row_.append(icon_);
    row_.append(titleLabel_);
    row_.append(edited_);
    row_.append(*chevron_);
    row_.set_margin_start(kSidePadding);
    row_.set_margin_end(kSidePadding);
    row_.set_size_request(-1, kHeight);
    for (auto* child : {static_cast<Gtk::Widget*>(&icon_), static_cast<Gtk::Widget*>(&titleLabel_)})
        child->set_valign(Gtk::Align::CENTER);

    button_.add_css_class("quillmere-title-button");
    button_.set_has_frame(false);
    // Clicking should not take keyboard focus from the document.
    button_.set_focus_on_click(false);
    button_.set_tooltip_text(kTooltip);
    button_.signal_clicked().connect(sigc::mem_fun(*this, &DocumentTitleMenuButton::renameOrMove));

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovering(true); });
    motion->signal_leave().connect([this] { setHovering(false); });
    button_.add_controller(motion);

    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    secondary->signal_pressed().connect([this](int, double x, double y) { popupMenu(x, y); });
    button_.add_controller(secondary);

    // The context menu from the keyboard too. GTK 4 binds the menu keys only for its own widgets
    // with a context menu, so a widget of ours catches them itself.
    auto keys = Gtk::ShortcutController::create();
    const auto openMenu = Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        // From the keyboard, the menu points at the bottom centre of the title.
        popupMenu(get_width() / 2.0, get_height());
        return true;
    });
    keys->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_F10, Gdk::ModifierType::SHIFT_MASK), openMenu));
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Menu, Gdk::ModifierType(0)), openMenu));
    button_.add_controller(keys);

    installActions();
    // A managed widget is disposed by GTK before its C++ destructor runs.
    disposed_ = signal_destroy().connect([this] {
        if (menu_ && menu_->get_parent() == this) menu_->unparent();
        menu_ = nullptr;
        if (button_.get_parent() == this) button_.unparent();
        if (row_.get_parent() == this) row_.unparent();
    });
    // With no file yet, this first call builds the title as a plain label.
    applyKind();
}

DocumentTitleMenuButton::~DocumentTitleMenuButton() {
    disposed_.disconnect();
    if (menu_ && menu_->get_parent() == this) menu_->unparent();
    if (button_.get_parent() == this) button_.unparent();
    if (row_.get_parent() == this) row_.unparent();
}

void DocumentTitleMenuButton::update(std::string title, bool isEdited, std::optional<std::filesystem::path> fileURL,
                                     platform::Window* window) {
    // The window is replaced on every call, so the actions always act on the window last given.
    window_ = window;
    // Texts are set only when they change; an equal title or edited flag leaves the labels
    // untouched.
    if (title != title_) {
        title_ = std::move(title);
        titleLabel_.set_text(displayable(title_));
    }
    if (isEdited != isEdited_) {
        isEdited_ = isEdited;
        edited_.set_visible(isEdited_);
    }
    // The file is always replaced; applyKind then rebuilds only if having a file changed.
    fileURL_ = std::move(fileURL);
    applyKind();
    // Screen readers hear the edited state as text, e.g. "Notes, Edited", since the dot alone
    // carries no words.
    const std::string accessible = isEdited_ ? displayable(title_) + ", Edited" : displayable(title_);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible.c_str(),
                                   -1);
}

void DocumentTitleMenuButton::applyKind() {
    const bool asButton = fileURL_.has_value();
    // Nothing is rebuilt when the kind is unchanged and one form is already in place; the parent
    // check makes the very first call build even if the stored kind already matches.
    if (asButton == builtAsButton_ && (button_.get_parent() == this || row_.get_parent() == this)) return;
    builtAsButton_ = asButton;
    if (button_.get_parent() == this) button_.unparent();
    if (row_.get_parent() == this) row_.unparent();
    // In the button form the row sits inside the button, not this widget, so it must be taken out
    // of the button before either can be parented again.
    if (row_.get_parent()) button_.unset_child();
    if (asButton) {
        button_.set_child(row_);
        button_.set_parent(*this);
    } else {
        // A plain label: no button, hover, tooltip or menu.
        row_.set_parent(*this);
        // An open menu is closed and the hover cleared at once, without animation, so no highlight
        // or menu is left over a title that is no longer clickable.
        if (menu_) menu_->popdown();
        isHovering_ = false;
        hover_.jumpTo(0);
    }
    chevron_->set_visible(asButton);
    queue_draw();
}

void DocumentTitleMenuButton::setHovering(bool hovering) {
    // A plain label never shows the hover highlight, even if the pointer events arrive.
    if (!builtAsButton_) hovering = false;
    if (hovering == isHovering_) return;
    isHovering_ = hovering;
    // The equality check above keeps repeated enter or leave events from restarting the spring.
    hover_.springTo(hovering ? 1 : 0, kHoverSpring);
}

void DocumentTitleMenuButton::hoverChanged(double progress) {
    chevron_->setProgress(progress);
    // The chevron and this widget's own background both follow the hover, so both redraw on each
    // step.
    queue_draw();
}

void DocumentTitleMenuButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double progress = std::clamp(hover_.value(), 0.0, 1.0);
    if (builtAsButton_ && progress > 0) {
        auto colour = get_style_context()->get_color();
        // The highlight fades in with the hover: at full hover and full text opacity its alpha is
        // 0.06.
        colour.set_alpha(colour.get_alpha() * kHoverAlpha * progress);
        const graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        GskRoundedRect shape;
        gsk_rounded_rect_init_from_rect(&shape, &bounds, kCornerRadius);
        auto* raw = snapshot->gobj();
        gtk_snapshot_push_rounded_clip(raw, &shape);
        gtk_snapshot_append_color(raw, colour.gobj(), &bounds);
        gtk_snapshot_pop(raw);
    }
    // Only one of the two is parented here at a time, depending on whether a file is shown.
    if (button_.get_parent() == this) snapshot_child(button_, snapshot);
    if (row_.get_parent() == this) snapshot_child(row_, snapshot);
}

void DocumentTitleMenuButton::installActions() {
    actions_ = Gio::SimpleActionGroup::create();
    actions_->add_action("rename", [this] { renameOrMove(); });
    actions_->add_action("duplicate", [this] { duplicate(); });
    actions_->add_action("save-as", [this] { saveAs(); });
    actions_->add_action("show-in-file-manager", [this] { showInFileManager(); });
    actions_->add_action("copy-path", [this] { copyFullPath(); });
    // Glib::Variant<std::string> is a bytestring, so folder paths reach openFolder byte for byte,
    // whatever their encoding.
    actions_->add_action_with_parameter(
        "open-folder", Glib::VARIANT_TYPE_BYTESTRING, [this](const Glib::VariantBase& parameter) {
            const auto folder = Glib::VariantBase::cast_dynamic<Glib::Variant<std::string>>(parameter);
            openFolder(folder.get());
        });
    // Menu items name "title.*"; the popover is a child of this widget, so they resolve through
    // this group.
    insert_action_group("title", actions_);
}

Glib::RefPtr<Gio::Menu> DocumentTitleMenuButton::makeMenu() const {
    auto menu = Gio::Menu::create();
    // Without a file the menu is empty; popupMenu does not open it then anyway.
    if (!fileURL_) return menu;
    auto actions = Gio::Menu::create();
    actions->append("Rename or Move...", "title.rename");
    actions->append("Duplicate Document", "title.duplicate");
    actions->append("Save As...", "title.save-as");
    menu->append_section(actions);

    auto file = Gio::Menu::create();
    file->append("Show in File Manager", "title.show-in-file-manager");
    file->append("Copy Full Path", "title.copy-path");
    menu->append_section(file);

    // Folder items follow the path outwards, nearest folder first and the root last.
    const auto folders = pathHierarchy(fileURL_);
    if (folders && !folders->empty()) {
        auto section = Gio::Menu::create();
        for (const auto& folder : *folders) {
            auto item = Gio::MenuItem::create(menuLabel(folder.name), "");
            // The folder's full path travels as the action's target, so one action serves every
            // folder item.
            item->set_action_and_target("title.open-folder", Glib::Variant<std::string>::create(folder.url.string()));
            item->set_icon(Gio::ThemedIcon::create("folder-symbolic"));
            section->append_item(item);
        }
        menu->append_section(section);
    }
    return menu;
}

void DocumentTitleMenuButton::popupMenu(double x, double y) {
    if (!fileURL_) return;
    // The popover is made once, on first use, and reused for each later showing.
    if (!menu_) {
        menu_ = Gtk::make_managed<Gtk::PopoverMenu>();
        menu_->set_has_arrow(false);
        menu_->set_parent(*this);
        // The tooltip would stand over the open menu: it comes back once the menu closes.
        menu_->signal_closed().connect([this] { button_.set_tooltip_text(kTooltip); });
    }
    // The tooltip is switched off while the menu is open; the closed handler above restores it.
    button_.set_has_tooltip(false);
    // Built afresh each time, from the file as it is now.
    menu_->set_menu_model(makeMenu());
    menu_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    menu_->popup();
}

void DocumentTitleMenuButton::renameOrMove() {
    if (!fileURL_) return;
    // The helper receives the window given by the last update call.
    DocumentActionHelper::triggerRenameOrSave(window_, fileURL_);
}

// Passes the file as it stands, which may be none.
void DocumentTitleMenuButton::duplicate() { DocumentActionHelper::triggerDuplicate(window_, fileURL_); }

void DocumentTitleMenuButton::saveAs() { DocumentActionHelper::triggerSaveAs(window_, fileURL_); }

void DocumentTitleMenuButton::showInFileManager() {
    // Does nothing without a file.
    if (fileURL_) platform::Workspace::revealFile(*fileURL_);
}

void DocumentTitleMenuButton::copyFullPath() {
    // The path as it is, not a URI: spaces and letters beyond ASCII unescaped.
    if (fileURL_) platform::Pasteboard::setString(fileURL_->string());
}

void DocumentTitleMenuButton::openFolder(const std::filesystem::path& folder) { platform::Workspace::openFile(folder); }

}  // namespace quillmere
