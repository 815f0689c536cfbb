// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FeedbackOverlays.h"

#include "view/ViewStyle.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/image.h>

#include <algorithm>

namespace quillmere {

namespace {

// Builds the two feedback capsules and the widget that stacks them at the bottom centre of its
// area. The FeedbackState member decides what shows and calls stateChanged through the handler
// given at construction; stateChanged refreshes the mode capsule's page, then present starts each
// capsule's show or hide animation. Each Presence's AnimatedValue sets its capsule's opacity and
// queues an allocation on every step, so size_allocate_vfunc and place turn the current progress
// into an offset and a scale. release runs on GTK's dispose or in the destructor, whichever comes
// first, and after it neither state changes nor allocations touch the capsules.
constexpr AnimatedValue::Spring kShowSpring{.response = 0.22, .dampingFraction = 0.82};
// Only leaving uses this fixed-length ease-out; showing uses kShowSpring instead.
constexpr std::chrono::milliseconds kHideDuration{160};

// Insertion: from 8 px below, scaled from 0.94; removal: 4 px down, scaled to 0.96.
constexpr double kEnterOffset = 8;
constexpr double kEnterScale = 0.94;
// Leaving moves half as far and shrinks less than entering grows; place picks the pair by the
// presence's leaving flag.
constexpr double kLeaveOffset = 4;
constexpr double kLeaveScale = 0.96;

// The image is managed, so the stack it is added to owns and frees it.
Gtk::Image& symbol(const char* iconName, int pixelSize) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconName);
    image->set_pixel_size(pixelSize);
    return *image;
}

// Centred on both axes so the fixed diameter is kept instead of stretching to the row's height.
void makeIconBadge(Gtk::Box& badge, int diameter) {
    badge.add_css_class("quillmere-hud-badge");
    badge.set_size_request(diameter, diameter);
    badge.set_halign(Gtk::Align::CENTER);
    badge.set_valign(Gtk::Align::CENTER);
}

}  // namespace

ModeFeedbackHUD::ModeFeedbackHUD() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    ViewStyle::ensureInstalled();
    add_css_class("quillmere-hud");
    add_css_class("quillmere-mode-hud");

    makeIconBadge(badge_, 22);
    for (const bool updateComplete : {false, true}) {
        for (const bool editing : {false, true}) {
            // With updateComplete set the name ignores isEditing, so this pass would add a second
            // page under a name already used; the stacks end up with three pages: reading, editing
            // and update complete.
            if (updateComplete && editing) continue;
            const std::string name(FeedbackState::modeIconName(editing, updateComplete));
            auto& image = symbol(name.c_str(), 12);
            image.set_hexpand(true);
            image.set_halign(Gtk::Align::CENTER);
            // Icon and caption pages share one name, so update switches both stacks with that
            // single name.
            icons_.add(image, name);
            auto* caption =
                Gtk::make_managed<Gtk::Label>(std::string(FeedbackState::modeCaption(editing, updateComplete)));
            caption->add_css_class("quillmere-hud-caption");
            captions_.add(*caption, name);
        }
    }
    icons_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    icons_.set_transition_duration(120);
    icons_.set_hexpand(true);
    icons_.set_valign(Gtk::Align::CENTER);
    badge_.append(icons_);
    // Captions differ in width; the stack sizes to the visible one and animates the width between
    // them.
    captions_.set_hhomogeneous(false);
    captions_.set_interpolate_size(true);
    captions_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    captions_.set_transition_duration(140);
    append(badge_);
    append(captions_);
    update(false, false);
}

void ModeFeedbackHUD::update(bool isEditing, bool updateComplete) {
    const std::string name(FeedbackState::modeIconName(isEditing, updateComplete));
    // stateChanged calls this on every state change, most of which leave the page as it is.
    if (icons_.get_visible_child_name().raw() == name) return;
    icons_.set_visible_child(name);
    captions_.set_visible_child(name);
}

std::string ModeFeedbackHUD::caption() const {
    // Returns an empty string when no caption page is visible.
    const auto* label = dynamic_cast<const Gtk::Label*>(captions_.get_visible_child());
    return label ? label->get_text().raw() : std::string();
}

// The page names are the icon names given by modeIconName, so the visible page's name is the icon
// shown.
std::string ModeFeedbackHUD::iconName() const { return icons_.get_visible_child_name().raw(); }

ActionFeedbackHUD::ActionFeedbackHUD(const std::string& title, const std::string& iconName, const std::string& shortcut)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 9), title_(title), shortcut_(shortcut) {
    ViewStyle::ensureInstalled();
    add_css_class("quillmere-hud");
    add_css_class("quillmere-action-hud");

    makeIconBadge(badge_, 24);
    icon_.set_from_icon_name(iconName);
    icon_.set_pixel_size(12);
    icon_.set_hexpand(true);
    icon_.set_halign(Gtk::Align::CENTER);
    badge_.append(icon_);
    title_.add_css_class("quillmere-hud-title");
    divider_.add_css_class("quillmere-hud-divider");
    // A 1 px wide, 12 px tall rule between the title and the shortcut.
    divider_.set_size_request(1, 12);
    divider_.set_valign(Gtk::Align::CENTER);
    append(badge_);
    append(title_);
    append(divider_);
    append(shortcut_);
}

// Progress starts at 0; each animation step writes the opacity and asks for a new allocation so
// place recomputes offset and scale. The clamp keeps opacity in range when the underdamped spring
// overshoots past 1.
struct FeedbackOverlays::Presence {
    Presence(Gtk::Widget& owner, Gtk::Widget& hud)
        : progress(owner, 0, [&owner, &hud](double value) {
              hud.set_opacity(std::clamp(value, 0.0, 1.0));
              owner.queue_allocate();
          }) {}

    AnimatedValue progress;
    bool leaving = false;
};

FeedbackOverlays::FeedbackOverlays()
    : copyHUD_("Copied All Text", "edit-copy-symbolic",
               KbdBadge::shortcutLabel(GDK_KEY_c, Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK)),
      modePresence_(std::make_unique<Presence>(*this, modeHUD_)),
      copyPresence_(std::make_unique<Presence>(*this, copyHUD_)),
      state_([this] { stateChanged(); }) {
    ViewStyle::ensureInstalled();
    add_css_class("quillmere-feedback-overlays");
    // Pointer events pass through to the content beneath.
    set_can_target(false);
    set_can_focus(false);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    // Hidden capsules measure nothing and are skipped by place, so neither takes space until first
    // shown.
    modeHUD_.set_visible(false);
    copyHUD_.set_visible(false);
    // As a plain Gtk::Widget this class parents its children itself and must unparent them in
    // release.
    modeHUD_.set_parent(*this);
    copyHUD_.set_parent(*this);
    // Managed overlays are disposed by GTK before their C++ destructor runs.
    disposed_ = signal_destroy().connect(sigc::mem_fun(*this, &FeedbackOverlays::release));
}

FeedbackOverlays::~FeedbackOverlays() {
    // Disconnecting first keeps dispose from calling release while the object is being destroyed;
    // a second call is harmless anyway, as the presences are already null and the parent checks
    // fail.
    disposed_.disconnect();
    release();
}

void FeedbackOverlays::release() {
    // Cleared first so any later notification from the state no longer reaches stateChanged.
    state_.setChangeHandler({});
    // With the presences null, stateChanged returns early and place leaves both capsules alone.
    modePresence_.reset();
    copyPresence_.reset();
    if (copyHUD_.get_parent() == this) copyHUD_.unparent();
    if (modeHUD_.get_parent() == this) modeHUD_.unparent();
}

void FeedbackOverlays::editingDidToggle(bool isEditing, bool isDefaultNoFileView) {
    state_.editingDidToggle(isEditing, isDefaultNoFileView);
}

void FeedbackOverlays::textWasCopied() { state_.textWasCopied(); }

void FeedbackOverlays::setUpdateComplete(bool updateComplete) { state_.setUpdateComplete(updateComplete); }

void FeedbackOverlays::stateChanged() {
    if (!modePresence_ || !copyPresence_) return;
    // Updated even while hidden, so the capsule shows current text when it next comes in.
    modeHUD_.update(state_.isEditing(), state_.updateComplete());
    present(modeHUD_, *modePresence_, state_.showsModeFeedback());
    present(copyHUD_, *copyPresence_, state_.showsCopyFeedback());
}

// Showing: a capsule already visible and not leaving is left to finish its spring. A leaving
// capsule is turned around from its current progress (say 0.4) without jumping to 0; only a hidden
// one restarts from 0. Hiding: ignored if hidden or already leaving; otherwise the ease-out runs
// to 0 and the capsule is hidden only when it ends.
void FeedbackOverlays::present(Gtk::Widget& hud, Presence& presence, bool shown) {
    if (shown) {
        if (hud.get_visible() && !presence.leaving) return;
        presence.leaving = false;
        if (!hud.get_visible()) presence.progress.jumpTo(0);
        hud.set_visible(true);
        presence.progress.springTo(1, kShowSpring);
        return;
    }
    if (!hud.get_visible() || presence.leaving) return;
    presence.leaving = true;
    presence.progress.easeOutTo(0, kHideDuration, [&hud, &presence] {
        presence.leaving = false;
        hud.set_visible(false);
    });
}

// Width and height do not depend on each other.
Gtk::SizeRequestMode FeedbackOverlays::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void FeedbackOverlays::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
    // As large as the larger overlay on screen (hidden ones measure nothing).
    minimum = natural = 0;
    for (const Gtk::Widget* hud :
         {static_cast<const Gtk::Widget*>(&modeHUD_), static_cast<const Gtk::Widget*>(&copyHUD_)}) {
        int childMinimum = 0;
        int childNatural = 0;
        int ignored = 0;
        // -1: measured without a size in the other direction.
        hud->measure(orientation, -1, childMinimum, childNatural, ignored, ignored);
        minimum = std::max(minimum, childMinimum);
        natural = std::max(natural, childNatural);
    }
    // No baseline is reported.
    minimumBaseline = naturalBaseline = -1;
}

// Both capsules get the whole area; place positions each on its own.
void FeedbackOverlays::size_allocate_vfunc(int width, int height, int) {
    place(modeHUD_, modePresence_.get(), width, height);
    place(copyHUD_, copyPresence_.get(), width, height);
}

void FeedbackOverlays::place(Gtk::Widget& hud, const Presence* presence, int width, int height) {
    if (!presence || !hud.get_visible()) return;
    int minimum = 0;
    int childWidth = 0;
    int childHeight = 0;
    int ignored = 0;
    // Natural width clamped to the space given, then the height that width needs, clamped too.
    hud.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, childWidth, ignored, ignored);
    childWidth = std::min(childWidth, width);
    hud.measure(Gtk::Orientation::VERTICAL, childWidth, minimum, childHeight, ignored, ignored);
    childHeight = std::min(childHeight, height);

    // Entering at progress 0.5: offset 8 × 0.5 = 4 px, scale 0.94 + 0.06 × 0.5 = 0.97. Leaving at
    // 0.5: offset 2 px, scale 0.98. At 1 both give offset 0 and scale 1.
    const double progress = presence->progress.value();
    const double offset = (presence->leaving ? kLeaveOffset : kEnterOffset) * (1 - progress);
    const double scale =
        presence->leaving ? kLeaveScale + (1 - kLeaveScale) * progress : kEnterScale + (1 - kEnterScale) * progress;

    // Bottom centre, scaled about the middle of the bottom edge.
    const float anchorX = static_cast<float>(width) / 2;
    // Translate to the anchor, scale, then move back by half the width and the full height, so the
    // capsule's bottom centre sits on the anchor and scaling grows about it. Example: area 400×40,
    // capsule 200×32, progress 1: anchor (200, 40), corner (-100, -32), top-left at (100, 8).
    const float anchorY = static_cast<float>(height) + static_cast<float>(offset);
    graphene_point_t anchor = GRAPHENE_POINT_INIT(anchorX, anchorY);
    graphene_point_t corner =
        GRAPHENE_POINT_INIT(-static_cast<float>(childWidth) / 2, -static_cast<float>(childHeight));
    GskTransform* transform = gsk_transform_translate(nullptr, &anchor);
    transform = gsk_transform_scale(transform, static_cast<float>(scale), static_cast<float>(scale));
    transform = gsk_transform_translate(transform, &corner);
    // gtk_widget_allocate takes ownership of the transform, so it is not freed here.
    gtk_widget_allocate(hud.gobj(), childWidth, childHeight, -1, transform);
}

}  // namespace quillmere
