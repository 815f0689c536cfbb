// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/DocumentTab.h"

#include "platform/AnimatedValue.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "tabs/RenameCooldown.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <giomm/themedicon.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// The widget's tooltip is `text` as it is when the pointer comes to rest; none while `muted`.
void offerTooltip(Gtk::Widget& widget, const std::string& text, const bool& muted) {
    widget.set_has_tooltip(true);
    widget.signal_query_tooltip().connect(
        [&text, &muted](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            if (text.empty() || muted) return false;
            tooltip->set_text(text);
            return true;
        },
        false);
}

constexpr double kLeadingPadding = 4.5;
constexpr double kCloseInset = 4.5;
constexpr int kCloseSize = 26;
constexpr int kSelectedTitleHeight = 26;
constexpr double kCornerRadius = 8;
constexpr double kInnerRadius = 5.5;
constexpr double kBorderWidth = 0.8;
constexpr AnimatedValue::Spring kHoverSpring{.response = 0.22, .dampingFraction = 0.8};
constexpr AnimatedValue::Spring kPressSpring{.response = 0.14, .dampingFraction = 0.85};
// The other platform's quaternary label and separator colours, as alphas of the text colour.
constexpr double kQuaternary = 0.1;
constexpr double kSeparator = 0.16;

void installStyle() {
    static const bool installed = [] {
        auto display = Gdk::Display::get_default();
        if (!display) return false;
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(
            "button.quillmere-tab-title, button.quillmere-tab-close { padding: 0; margin: 0; min-height: 0;"
            " min-width: 0; background: none; border: none; box-shadow: none; }\n"
            ".quillmere-tab-title label { font-weight: 500; font-size: 12.5px; }\n"
            ".quillmere-tab.narrow .quillmere-tab-title label { font-size: 11.5px; }\n"
            ".quillmere-tab .secondary { color: alpha(@window_fg_color, 0.55); }\n"
            ".quillmere-tab .primary-soft { color: alpha(@window_fg_color, 0.8); }\n"
            ".quillmere-tab .primary { color: @window_fg_color; }\n");
        Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return true;
    }();
    (void)installed;
}

GdkRGBA withAlpha(GdkRGBA colour, double alpha) {
    colour.alpha = static_cast<float>(colour.alpha * alpha);
    return colour;
}

GdkRGBA namedColour(Gtk::Widget& widget, const char* name, GdkRGBA fallback) {
    GdkRGBA colour;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gtk_style_context_lookup_color(gtk_widget_get_style_context(widget.gobj()), name, &colour)) return colour;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return fallback;
}

GdkRGBA foreground(Gtk::Widget& widget) {
    GdkRGBA colour;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(widget.gobj()), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return colour;
}

GskRoundedRect roundedRect(double x, double y, double width, double height, double radius) {
    GskRoundedRect rect;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                                      static_cast<float>(width), static_cast<float>(height));
    gsk_rounded_rect_init_from_rect(&rect, &bounds, static_cast<float>(radius));
    return rect;
}

void fillRounded(GtkSnapshot* snapshot, const GskRoundedRect& rect, const GdkRGBA& colour) {
    gtk_snapshot_push_rounded_clip(snapshot, &rect);
    gtk_snapshot_append_color(snapshot, &colour, &rect.bounds);
    gtk_snapshot_pop(snapshot);
}

// The unsaved-changes dot: a circle 4.5 px across.
class UnsavedDot final : public Gtk::Widget {
public:
    UnsavedDot() {
        set_valign(Gtk::Align::CENTER);
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Unsaved changes", -1);
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 5;
        minimumBaseline = naturalBaseline = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double size = 4.5;
        const double x = (get_width() - size) / 2;
        const double y = (get_height() - size) / 2;
        fillRounded(snapshot->gobj(), roundedRect(x, y, size, size, size / 2),
                    withAlpha(foreground(*this), 0.55 * 0.85));
    }
};

// The chevron of the selected title: grows in from the leading side while highlighted.
class Chevron final : public Gtk::Widget {
public:
    Chevron() {
        image_.set_from_icon_name("pan-down-symbolic");
        image_.set_pixel_size(8);
        image_.add_css_class("primary");
        image_.set_parent(*this);
        set_margin_start(1);
        set_valign(Gtk::Align::CENTER);
    }
    ~Chevron() override { image_.unparent(); }
    Chevron(const Chevron&) = delete;
    Chevron& operator=(const Chevron&) = delete;

    void setProgress(double progress) {
        progress_ = progress;
        queue_draw();
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        image_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        image_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (progress_ <= 0.001) return;
        auto* s = snapshot->gobj();
        const float scale = static_cast<float>(0.65 + 0.35 * progress_);
        const float cx = static_cast<float>(get_width()) / 2;
        const float cy = static_cast<float>(get_height()) / 2;
        gtk_snapshot_save(s);
        gtk_snapshot_push_opacity(s, std::clamp(progress_, 0.0, 1.0) * 0.85);
        const graphene_point_t centre = GRAPHENE_POINT_INIT(cx - static_cast<float>(3 * (1 - progress_)), cy);
        gtk_snapshot_translate(s, &centre);
        gtk_snapshot_scale(s, scale, scale);
        const graphene_point_t back = GRAPHENE_POINT_INIT(-cx, -cy);
        gtk_snapshot_translate(s, &back);
        snapshot_child(image_, snapshot);
        gtk_snapshot_pop(s);
        gtk_snapshot_restore(s);
    }

private:
    Gtk::Image image_;
    double progress_ = 0;
};

}  // namespace

// The title area: a flat button holding the title row, with the highlight of the selected tab.
class DocumentTab::TitleButton final : public Gtk::Button {
public:
    explicit TitleButton(DocumentTab& tab) : row_(Gtk::Orientation::HORIZONTAL), tab_(tab) {
        add_css_class("quillmere-tab-title");
        set_has_frame(false);
        set_focus_on_click(false);
        icon_.set_from_icon_name("text-x-generic-symbolic");
        label_.set_ellipsize(Pango::EllipsizeMode::END);
        label_.set_single_line_mode(true);
        label_.set_xalign(0);
        label_.set_hexpand(true);
        row_.append(dot_);
        row_.append(icon_);
        row_.append(label_);
        row_.append(chevron_);
        row_.set_halign(Gtk::Align::FILL);
        set_child(row_);
    }

    Gtk::Box row_;
    UnsavedDot dot_;
    Gtk::Image icon_;
    Gtk::Label label_;
    Chevron chevron_;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        tab_.paintTitle(snapshot, get_width(), get_height());
        Gtk::Button::snapshot_vfunc(snapshot);
    }

private:
    DocumentTab& tab_;
};

// The close button, which shrinks and dims while pressed.
class DocumentTab::CloseButton final : public Gtk::Button {
public:
    CloseButton() : pressed_(*this, 0, [this](double) { queue_draw(); }) {
        add_css_class("quillmere-tab-close");
        set_has_frame(false);
        set_focus_on_click(false);
        image_.set_from_icon_name("window-close-symbolic");
        set_child(image_);
        auto press = Gtk::GestureClick::create();
        press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        press->signal_pressed().connect([this](int, double, double) { pressed_.springTo(1, kPressSpring); });
        press->signal_released().connect([this](int, double, double) { pressed_.springTo(0, kPressSpring); });
        press->signal_stopped().connect([this] { pressed_.springTo(0, kPressSpring); });
        add_controller(press);
    }

    void setHovered(bool hovered) {
        hovered_ = hovered;
        image_.remove_css_class(hovered ? "secondary" : "primary");
        image_.add_css_class(hovered ? "primary" : "secondary");
        queue_draw();
    }

    Gtk::Image image_;

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = kCloseSize;
        minimumBaseline = naturalBaseline = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        auto* s = snapshot->gobj();
        const double pressed = pressed_.value();
        const float scale = static_cast<float>(tabstrip::TabCloseButtonStyle::scale(pressed));
        const float cx = static_cast<float>(get_width()) / 2;
        const float cy = static_cast<float>(get_height()) / 2;
        gtk_snapshot_save(s);
        gtk_snapshot_push_opacity(s, tabstrip::TabCloseButtonStyle::opacity(pressed));
        const graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy);
        gtk_snapshot_translate(s, &centre);
        gtk_snapshot_scale(s, scale, scale);
        const graphene_point_t back = GRAPHENE_POINT_INIT(-cx, -cy);
        gtk_snapshot_translate(s, &back);
        if (hovered_)
            fillRounded(s, roundedRect(0, 0, get_width(), get_height(), kInnerRadius),
                        withAlpha(foreground(*this), kQuaternary * 0.75));
        Gtk::Button::snapshot_vfunc(snapshot);
        gtk_snapshot_pop(s);
        gtk_snapshot_restore(s);
    }

private:
    AnimatedValue pressed_;
    bool hovered_ = false;
};

DocumentTab::DocumentTab(const Item& item, double width, Actions actions)
    : item_(item), width_(width), actions_(std::move(actions)), sizes_(tabstrip::TabSizes::forWidth(width)) {
    installStyle();
    build();
    applyItem(nullptr);
}

DocumentTab::~DocumentTab() {
    cooldownTask_.cancel();
    if (menu_ && menu_->get_parent() == this) menu_->unparent();
    if (title_ && title_->get_parent() == this) title_->unparent();
    if (closeButton_ && closeButton_->get_parent() == this) closeButton_->unparent();
}

void DocumentTab::build() {
    add_css_class("quillmere-tab");
    set_overflow(Gtk::Overflow::HIDDEN);
    hover_ = std::make_unique<AnimatedValue>(*this, 0, [this](double) { queue_draw(); });
    title_ = std::make_unique<TitleButton>(*this);
    titleHighlight_ = std::make_unique<AnimatedValue>(*this, 0, [this](double value) {
        title_->chevron_.setProgress(value);
        title_->queue_draw();
    });
    closeButton_ = std::make_unique<CloseButton>();
    title_->set_parent(*this);
    closeButton_->set_parent(*this);

    title_->signal_clicked().connect([this] { titleClicked(); });
    closeButton_->signal_clicked().connect([this] {
        if (actions_.close) actions_.close();
    });

    auto tabMotion = Gtk::EventControllerMotion::create();
    tabMotion->signal_enter().connect([this](double, double) { setTabHovering(true); });
    tabMotion->signal_leave().connect([this] { setTabHovering(false); });
    add_controller(tabMotion);

    auto titleMotion = Gtk::EventControllerMotion::create();
    titleMotion->signal_enter().connect([this](double, double) { setTitleHovering(true); });
    titleMotion->signal_leave().connect([this] { setTitleHovering(false); });
    title_->add_controller(titleMotion);

    auto closeMotion = Gtk::EventControllerMotion::create();
    closeMotion->signal_enter().connect([this](double, double) { setCloseHovering(true); });
    closeMotion->signal_leave().connect([this] { setCloseHovering(false); });
    closeButton_->add_controller(closeMotion);

    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    secondary->signal_pressed().connect([this](int, double x, double y) { openMenu(x, y); });
    add_controller(secondary);

    offerTooltip(*this, tabTooltip_, menuShown_);
    offerTooltip(*title_, titleTooltip_, menuShown_);
    offerTooltip(*closeButton_, closeTooltip_, menuShown_);

    installActions();
}

void DocumentTab::update(const Item& item, double width) {
    const Item previous = item_;
    const bool widthChanged = width != width_;
    item_ = item;
    width_ = width;
    sizes_ = tabstrip::TabSizes::forWidth(width);
    applyItem(&previous);
    if (widthChanged) queue_resize();
}

void DocumentTab::setActions(Actions actions) {
    actions_ = std::move(actions);
    menuStale_ = true;
}

void DocumentTab::applyItem(const Item* previous) {
    const auto texts =
        tabstrip::TabTexts::forTab(item_.title, item_.fileURL, item_.isSelected, isRenameCooldownActive_);
    title_->label_.set_text(item_.title);
    title_->dot_.set_visible(item_.isEdited);
    title_->chevron_.set_visible(item_.isSelected && item_.fileURL.has_value());
    tabTooltip_ = texts.tooltip;
    titleTooltip_ = texts.titleTooltip;
    if (!texts.titleLabel.empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(title_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       texts.titleLabel.c_str(), -1);
    closeTooltip_ = texts.closeLabel;
    gtk_accessible_update_property(GTK_ACCESSIBLE(closeButton_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   texts.closeLabel.c_str(), -1);

    title_->row_.set_spacing(static_cast<int>(sizes_.titleSpacing));
    title_->row_.set_margin_start(static_cast<int>(sizes_.titlePadding));
    title_->row_.set_margin_end(static_cast<int>(sizes_.titlePadding));
    title_->icon_.set_pixel_size(static_cast<int>(std::lround(sizes_.iconSize)));
    closeButton_->image_.set_pixel_size(static_cast<int>(sizes_.closeGlyph));
    if (sizes_.narrow) add_css_class("narrow");
    else remove_css_class("narrow");
    if (item_.isSelected) add_css_class("selected");
    else remove_css_class("selected");

    if (previous && previous->isSelected && !item_.isSelected) {
        cooldownTask_.cancel();
        isRenameCooldownActive_ = false;
        isTitleHovering_ = false;
        titleHighlight_->jumpTo(0);
    } else if (item_.isSelected && !isRenameCooldownActive_) {
        // The group started the cooldown as the tab became selected, maybe while this strip
        // was out of sight; a strip that saw the change itself starts it here.
        auto left = RenameCooldown::remaining(item_.id);
        if (left.count() == 0 && previous && !previous->isSelected) {
            RenameCooldown::start(item_.id);
            left = RenameCooldown::kDuration;
        }
        if (left.count() > 0) runCooldown(left, !previous);
    }
    if (!previous || previous->fileURL != item_.fileURL || previous->isSelected != item_.isSelected) menuStale_ = true;
    applyLook();
}

void DocumentTab::applyLook() {
    const bool highlighted = isTabHovering_;
    const auto setClass = [](Gtk::Widget& widget, const char* on, std::initializer_list<const char*> off) {
        for (const char* name : off) widget.remove_css_class(name);
        widget.add_css_class(on);
    };
    if (item_.isSelected) {
        setClass(title_->icon_, "primary-soft", {"secondary", "primary"});
        setClass(title_->label_, "primary", {"secondary", "primary-soft"});
    } else {
        setClass(title_->icon_, highlighted ? "primary-soft" : "secondary", {"secondary", "primary", "primary-soft"});
        setClass(title_->label_, highlighted ? "primary" : "secondary", {"secondary", "primary", "primary-soft"});
    }
    closeButton_->set_opacity(closeButtonOpacity());
    const auto texts =
        tabstrip::TabTexts::forTab(item_.title, item_.fileURL, item_.isSelected, isRenameCooldownActive_);
    titleTooltip_ = texts.titleTooltip;
    queue_draw();
}

double DocumentTab::closeButtonOpacity() const {
    return item_.isSelected || isTabHovering_ || isCloseHovering_ ? 1.0 : 0.35;
}

void DocumentTab::startCooldown() {
    RenameCooldown::start(item_.id);
    runCooldown(kRenameCooldown, false);
}

void DocumentTab::runCooldown(std::chrono::milliseconds duration, bool fresh) {
    isRenameCooldownActive_ = true;
    isTitleHovering_ = false;
    if (fresh) titleHighlight_->jumpTo(0);
    else titleHighlight_->springTo(0, kHoverSpring);
    cooldownTask_.cancel();
    cooldownTask_ = platform::MainQueue::after(duration, [this] {
        isRenameCooldownActive_ = false;
        // A strip that appeared under a resting pointer has seen no crossing into the title.
        if (!isCursorInsideTitle_) isCursorInsideTitle_ = pointerIsInside(*title_);
        if (isCursorInsideTitle_ && item_.isSelected && item_.fileURL) {
            isTitleHovering_ = true;
            titleHighlight_->springTo(1, kHoverSpring);
        }
        applyLook();
    });
    applyLook();
}

bool DocumentTab::pointerIsInside(Gtk::Widget& widget) {
    if (!widget.get_mapped()) return false;
    auto* native = gtk_widget_get_native(widget.gobj());
    auto* surface = native ? gtk_native_get_surface(native) : nullptr;
    auto* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0;
    double y = 0;
    if (!pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) return false;
    double nx = 0;
    double ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    const graphene_point_t inNative = GRAPHENE_POINT_INIT(static_cast<float>(x - nx), static_cast<float>(y - ny));
    graphene_point_t here;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), widget.gobj(), &inNative, &here)) return false;
    return here.x >= 0 && here.y >= 0 && here.x < widget.get_width() && here.y < widget.get_height();
}

void DocumentTab::titleClicked() {
    if (!item_.isSelected) {
        startCooldown();
        if (actions_.select) actions_.select();
        return;
    }
    // The untitled selected tab's title is a plain row; the saved one renames after the cooldown.
    // A strip that has just come into sight may not have caught up yet: the group's record of the
    // cooldown counts too.
    if (!item_.fileURL || isRenameCooldownActive_ || RenameCooldown::remaining(item_.id).count() > 0) return;
    if (actions_.renameOrSave) actions_.renameOrSave();
}

void DocumentTab::setTitleHovering(bool hovering) {
    isCursorInsideTitle_ = hovering;
    if (!item_.isSelected || !item_.fileURL) return;
    if (hovering && isRenameCooldownActive_) return;
    isTitleHovering_ = hovering;
    titleHighlight_->springTo(hovering ? 1 : 0, kHoverSpring);
}

void DocumentTab::setTabHovering(bool hovering) {
    if (isTabHovering_ == hovering) return;
    isTabHovering_ = hovering;
    hover_->springTo(hovering ? 1 : 0, kHoverSpring);
    applyLook();
}

void DocumentTab::setCloseHovering(bool hovering) {
    isCloseHovering_ = hovering;
    closeButton_->setHovered(hovering);
    closeButton_->set_opacity(closeButtonOpacity());
}

void DocumentTab::paintTitle(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double width, double height) const {
    const double highlight = titleHighlight_ ? titleHighlight_->value() : 0;
    if (!item_.isSelected || !item_.fileURL || highlight <= 0.001) return;
    auto& self = const_cast<DocumentTab&>(*this);
    fillRounded(snapshot->gobj(), roundedRect(0, 0, width, height, kInnerRadius),
                withAlpha(foreground(self), kQuaternary * 0.6 * std::min(1.0, highlight)));
}

Gtk::SizeRequestMode DocumentTab::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void DocumentTab::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? static_cast<int>(std::lround(width_))
                                                                    : static_cast<int>(tabstrip::kTabHeight);
}

void DocumentTab::size_allocate_vfunc(int width, int height, int) {
    const int closeX = static_cast<int>(std::lround(width - kCloseInset - kCloseSize));
    closeButton_->size_allocate(Gtk::Allocation(closeX, (height - kCloseSize) / 2, kCloseSize, kCloseSize), -1);
    const int titleX = static_cast<int>(std::lround(kLeadingPadding));
    const int titleWidth = std::max(0, static_cast<int>(std::lround(width - kLeadingPadding - sizes_.closeRoom)));
    if (item_.isSelected) {
        title_->size_allocate(
            Gtk::Allocation(titleX, (height - kSelectedTitleHeight) / 2, titleWidth, kSelectedTitleHeight), -1);
    } else {
        title_->size_allocate(Gtk::Allocation(titleX, 0, titleWidth, height), -1);
    }
    if (menu_ && menu_->get_visible()) menu_->present();
}

void DocumentTab::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    auto* s = snapshot->gobj();
    const double hover = std::clamp(hover_->value(), 0.0, 1.0);
    const GdkRGBA fg = foreground(*this);
    const auto rect = roundedRect(0, 0, get_width(), get_height(), kCornerRadius);
    GdkRGBA fill;
    double borderAlpha;
    if (item_.isSelected) {
        fill = namedColour(*this, "view_bg_color", GdkRGBA{1, 1, 1, 1});
        borderAlpha = 0.85;
    } else {
        fill = withAlpha(fg, kQuaternary * (0.18 + (0.35 - 0.18) * hover));
        borderAlpha = 0.2 + (0.4 - 0.2) * hover;
    }
    fillRounded(s, rect, fill);
    const float widths[4] = {kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth};
    const GdkRGBA border = withAlpha(fg, kSeparator * borderAlpha);
    const GdkRGBA borders[4] = {border, border, border, border};
    gtk_snapshot_append_border(s, &rect, widths, borders);
    snapshot_child(*title_, snapshot);
    snapshot_child(*closeButton_, snapshot);
    if (menu_) snapshot_child(*menu_, snapshot);
}

void DocumentTab::installActions() {
    auto group = Gio::SimpleActionGroup::create();
    group->add_action("rename", [this] {
        if (actions_.renameOrSave) actions_.renameOrSave();
    });
    group->add_action("duplicate", [this] {
        if (actions_.duplicate) actions_.duplicate();
    });
    group->add_action("save-as", [this] {
        if (actions_.saveAs) actions_.saveAs();
    });
    group->add_action("reveal", [this] {
        if (item_.fileURL) platform::Workspace::revealFile(*item_.fileURL);
    });
    group->add_action("copy-path", [this] {
        if (item_.fileURL) platform::Pasteboard::setString(item_.fileURL->string());
    });
    group->add_action_with_parameter("open-folder", Glib::VARIANT_TYPE_INT32, [this](const Glib::VariantBase& value) {
        const auto index = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(value).get();
        const auto folders = tabstrip::pathHierarchy(item_.fileURL);
        if (!folders || index < 0 || static_cast<std::size_t>(index) >= folders->size()) return;
        platform::Workspace::openFile((*folders)[static_cast<std::size_t>(index)].url);
    });
    group->add_action("close", [this] {
        if (actions_.close) actions_.close();
    });
    insert_action_group("tab", group);
}

void DocumentTab::buildMenu() {
    menuStale_ = false;
    auto model = Gio::Menu::create();
    menuLabels_.clear();
    const auto section = [&](const std::vector<std::pair<std::string, std::string>>& entries) {
        auto part = Gio::Menu::create();
        for (const auto& [label, action] : entries) part->append(label, action);
        if (part->get_n_items() == 0) return;
        if (!menuLabels_.empty()) menuLabels_.push_back("");
        for (const auto& entry : entries) menuLabels_.push_back(entry.first);
        model->append_section(part);
    };
    std::vector<std::pair<std::string, std::string>> documentActions;
    if (!item_.fileURL) {
        if (actions_.renameOrSave) documentActions.emplace_back("Save...", "tab.rename");
        section(documentActions);
    } else {
        if (actions_.renameOrSave) documentActions.emplace_back("Rename or Move...", "tab.rename");
        if (actions_.duplicate) documentActions.emplace_back("Duplicate Document", "tab.duplicate");
        if (actions_.saveAs) documentActions.emplace_back("Save As...", "tab.save-as");
        section(documentActions);
        section({{"Show in File Manager", "tab.reveal"}, {"Copy Full Path", "tab.copy-path"}});
        if (auto folders = tabstrip::pathHierarchy(item_.fileURL); folders && !folders->empty()) {
            auto part = Gio::Menu::create();
            for (std::size_t index = 0; index < folders->size(); ++index) {
                auto entry = Gio::MenuItem::create((*folders)[index].name, "");
                entry->set_action_and_target("tab.open-folder", Glib::Variant<int>::create(static_cast<int>(index)));
                entry->set_icon(Gio::ThemedIcon::create("folder-symbolic"));
                part->append_item(entry);
            }
            menuLabels_.push_back("");
            for (const auto& folder : *folders) menuLabels_.push_back(folder.name);
            model->append_section(part);
        }
    }
    section({{"Close Tab", "tab.close"}});
    if (!menu_) {
        menu_ = std::make_unique<Gtk::PopoverMenu>(model);
        menu_->set_has_arrow(false);
        menu_->set_halign(Gtk::Align::START);
        menu_->set_parent(*this);
        menu_->signal_closed().connect([this] { menuShown_ = false; });
    } else {
        menu_->set_menu_model(model);
    }
}

std::vector<std::string> DocumentTab::menuLabels() {
    if (menuStale_) buildMenu();
    return menuLabels_;
}

void DocumentTab::openMenu(double x, double y) {
    if (menuStale_) buildMenu();
    const Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    menu_->set_pointing_to(at);
    // No tooltip over the menu: the one up goes, and none comes while the menu is open.
    menuShown_ = true;
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(this), static_cast<Gtk::Widget*>(title_.get()),
                                static_cast<Gtk::Widget*>(closeButton_.get())})
        widget->trigger_tooltip_query();
    menu_->popup();
}

bool DocumentTab::isMenuShown() const { return menu_ && menu_->get_visible(); }

}  // namespace quillmere
