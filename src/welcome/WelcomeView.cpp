// SPDX-License-Identifier: GPL-3.0-or-later
#include "welcome/WelcomeView.h"

#include "platform/Appearance.h"
#include "welcome/AppIcon.h"
#include "welcome/FirstLaunch.h"
#include "welcome/InlineMarkdown.h"

#include <adwaita.h>
#include <giomm/file.h>
#include <glibmm/miscutils.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/settings.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/attrlist.h>
#include <pango/pangocairo.h>

#include <cmath>

namespace quillmere {

namespace {

// The details pass through InlineMarkdown, so `.md` in kOfferDetail shows in monospace.
constexpr const char* kOfferTitle = "Use Quillmere for Markdown files?";
constexpr const char* kOfferDetail = "Make Quillmere the default app for opening `.md` files";
constexpr const char* kReadyTitle = "You're ready.";
constexpr const char* kReadyDetail = "Quillmere is your default Markdown app.";
constexpr const char* kMakeDefault = "Make Default";
constexpr const char* kSettingDefault = "Setting Default\u2026";
// The side of the square icon frame in logical pixels, shared by the aura, the image and their
// overlay.
constexpr int kIconSize = 92;
// The serif face registered at launch, by the family name fontconfig knows it under.
constexpr const char* kSerifFamily = "Instrument Serif";

bool isDark() { return platform::Appearance::isDark(); }

// Installs the two text classes for the whole display once per process; with no display yet it
// returns without marking itself loaded, so a later call installs them.
void loadStyle() {
    static bool loaded = false;
    auto display = Gdk::Display::get_default();
    if (loaded || !display) return;
    loaded = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"(
        .quillmere-welcome-title { font-size: 19px; font-weight: 600; }
        .quillmere-welcome-detail { font-size: 13px; font-weight: 400; opacity: 0.7; }
    )");
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// The warm glow behind the icon: a radial gradient in an ellipse, blurred, growing with
// `progress` from its resting size and opacity to its full ones. It draws beyond its own
// allocation (the icon's frame) and takes no layout space of its own.
class WelcomeAura final : public Gtk::Widget {
public:
    // Decoration only: pointer events pass through it and assistive technologies skip it.
    WelcomeAura() {
        set_can_target(false);
        gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    }

    void setProgress(double progress) {
        progress_ = progress;
        queue_draw();
    }

private:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        auto* shot = snapshot->gobj();
        const float cx = static_cast<float>(get_width()) / 2;
        const float cy = static_cast<float>(get_height()) / 2;
        // From rest to full: at progress 0.5 the scale is 0.94 + 0.14 × 0.5 = 1.01 and the opacity
        // 0.78 + 0.22 × 0.5 = 0.89.
        const double scale = 0.94 + (1.08 - 0.94) * progress_;
        const double opacity = 0.78 + (1.0 - 0.78) * progress_;
        const float alpha = isDark() ? 0.24f : 0.3f;

        gtk_snapshot_save(shot);
        graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy);
        // Drawing is centred on the frame's middle, so the 180 x 150 rectangle reaches past a 92 x
        // 92 allocation on every side.
        gtk_snapshot_translate(shot, &centre);
        gtk_snapshot_scale(shot, static_cast<float>(scale), static_cast<float>(scale));
        gtk_snapshot_push_opacity(shot, opacity);
        gtk_snapshot_push_blur(shot, 18);
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(-90, -75, 180, 150);
        GskRoundedRect ellipse;
        gsk_rounded_rect_init_from_rect(&ellipse, &bounds, 0);
        // Corner radii of half the width and half the height turn the rounded rectangle into a
        // full ellipse.
        for (auto& corner : ellipse.corner) corner = GRAPHENE_SIZE_INIT(90, 75);
        gtk_snapshot_push_rounded_clip(shot, &ellipse);
        const GskColorStop stops[2] = {
            {0.0f, GdkRGBA{237 / 255.0f, 225 / 255.0f, 154 / 255.0f, alpha}},
            {1.0f, GdkRGBA{237 / 255.0f, 225 / 255.0f, 154 / 255.0f, 0.0f}},
        };
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        gtk_snapshot_append_radial_gradient(shot, &bounds, &origin, 95, 95, 0, 1, stops, 2);
        // The pops undo the pushes in reverse order; restore then undoes the translation and
        // scale.
        gtk_snapshot_pop(shot);  // clip
        gtk_snapshot_pop(shot);  // blur
        gtk_snapshot_pop(shot);  // opacity
        gtk_snapshot_restore(shot);
    }

    double progress_ = 0;
};

// "Quillmere" in the serif face at 42 points, letter tracking -1, filled with a vertical gradient.
class WelcomeTitle final : public Gtk::Widget {
public:
    WelcomeTitle() {
        // Made once; measuring and drawing both read it, so the widget's size is the text's pixel
        // size.
        layout_ = create_pango_layout("Quillmere");
        layout_->set_font_description(Pango::FontDescription(std::string(kSerifFamily) + " 42px"));
        Pango::AttrList attributes;
        auto tracking = Pango::Attribute::create_attr_letter_spacing(-1 * PANGO_SCALE);
        attributes.insert(tracking);
        layout_->set_attributes(attributes);
        set_halign(Gtk::Align::CENTER);
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Quillmere", -1);
    }

private:
    // The height never depends on the width offered, and the reverse.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int&, int&) const override {
        int width = 0;
        int height = 0;
        layout_->get_pixel_size(width, height);
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width : height;
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const int width = get_width();
        const int height = get_height();
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height);
        if (isDark()) {
            cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 1, 1, 1);
            cairo_pattern_add_color_stop_rgba(gradient, 1, 1, 1, 1, 0.55);
        } else {
            cairo_pattern_add_color_stop_rgba(gradient, 0, 0.13, 0.13, 0.13, 1);
            cairo_pattern_add_color_stop_rgba(gradient, 1, 0.27, 0.27, 0.27, 1);
        }
        // The text becomes a path filled with the gradient, top to bottom of the widget: white
        // fading to 55 % in dark mode, between two greys in light mode.
        pango_cairo_layout_path(cr, layout_->gobj());
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        cairo_destroy(cr);
    }

    Glib::RefPtr<Pango::Layout> layout_;
};

// With no GTK settings animations stay on; otherwise they follow the desktop's enable-animations
// setting.
bool WelcomeView::reduceMotion() {
    auto settings = Gtk::Settings::get_default();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

WelcomeView::WelcomeView(bool showIntro, std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL), showIntro_(showIntro), dismiss_(std::move(dismiss)) {
    loadStyle();
    add_css_class("quillmere-welcome");
    set_size_request(kWidth, kHeight);
    // Starts invisible; appear() fades it in on the first mapping.
    set_opacity(0);

    column_.set_margin(28);
    column_.set_halign(Gtk::Align::CENTER);
    column_.set_valign(Gtk::Align::CENTER);
    column_.set_vexpand(true);
    append(column_);

    // The icon area: the aura behind, the icon in front, in a 92 x 92 frame.
    aura_ = Gtk::make_managed<WelcomeAura>();
    // The aura is the overlay's main child and sets the frame's size; the icon lies over it.
    aura_->set_size_request(kIconSize, kIconSize);
    iconArea_.set_child(*aura_);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_pixel_size(kIconSize);
    // Without the asset the image stays empty but keeps its size and label.
    if (auto paintable = AppIcon::paintable(kIconSize, get_scale_factor())) icon->set(paintable);
    gtk_accessible_update_property(GTK_ACCESSIBLE(icon->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Quillmere", -1);
    iconArea_.add_overlay(*icon);
    iconArea_.set_halign(Gtk::Align::CENTER);
    iconArea_.set_size_request(kIconSize, kIconSize);
    column_.append(iconArea_);

    // The name during the introduction, else the offer.
    name_ = Gtk::make_managed<WelcomeTitle>();
    title_.add_css_class("quillmere-welcome-title");
    title_.set_justify(Gtk::Justification::CENTER);
    // The panel keeps its size: a title wider than the column wraps.
    title_.set_wrap(true);
    title_.set_natural_wrap_mode(Gtk::NaturalWrapMode::WORD);
    title_.set_max_width_chars(28);
    detail_.add_css_class("quillmere-welcome-detail");
    detail_.set_justify(Gtk::Justification::CENTER);
    detail_.set_wrap(true);
    detail_.set_max_width_chars(40);
    buttons_.set_halign(Gtk::Align::CENTER);
    buttons_.set_margin_top(2);
    makeDefault_.add_css_class("suggested-action");
    continue_.add_css_class("suggested-action");
    // Not Now and Continue both only dismiss; the caller's dismiss callback closes the sheet.
    notNow_.signal_clicked().connect([this] {
        if (dismiss_) dismiss_();
    });
    continue_.signal_clicked().connect([this] {
        if (dismiss_) dismiss_();
    });
    makeDefault_.signal_clicked().connect([this] { makeDefault(); });
    buttons_.append(notNow_);
    buttons_.append(makeDefault_);
    buttons_.append(continue_);
    offer_.append(title_);
    offer_.append(detail_);
    offer_.append(buttons_);
    offer_.set_spacing(16);
    // The stack's own transition is off because introDidEnd drives the swap through content_'s
    // opacity; non-homogeneous sizes let each page take its own size.
    content_.add(*name_, "intro");
    content_.add(offer_, "offer");
    content_.set_vhomogeneous(false);
    content_.set_hhomogeneous(false);
    content_.set_transition_type(Gtk::StackTransitionType::NONE);
    column_.append(content_);

    // Return and Escape act wherever the focus is, before a focused button takes Return itself.
    auto keys = Gtk::ShortcutController::create();
    keys->set_scope(Gtk::ShortcutScope::MANAGED);
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Each action returns whether it handled the key; false lets the key go on to the focused
    // widget.
    const auto bind = [&](guint key, std::function<bool()> action) {
        keys->add_shortcut(Gtk::Shortcut::create(
            Gtk::KeyvalTrigger::create(key, Gdk::ModifierType(0)),
            Gtk::CallbackAction::create([action](Gtk::Widget&, const Glib::VariantBase&) { return action(); })));
    };
    bind(GDK_KEY_Return, [this] { return activateDefault(); });
    bind(GDK_KEY_KP_Enter, [this] { return activateDefault(); });
    bind(GDK_KEY_Escape, [this] { return activateCancel(); });
    add_controller(keys);

    // Each mapping rereads the default; the entrance runs only on the first.
    signal_map().connect([this] {
        refresh();
        if (!appeared_) appear();
    });
    // The default may change outside while the sheet shows (another program writes the user's
    // list of default applications): the sheet then shows the confirmation.
    try {
        // Any change event on the user's mimeapps.list runs the same check as the pointer
        // entering.
        defaultsMonitor_ =
            Gio::File::create_for_path(Glib::build_filename(Glib::get_user_config_dir(), "mimeapps.list"))
                ->monitor_file();
        defaultsMonitor_->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                          const Glib::RefPtr<Gio::File>&,
                                                          Gio::FileMonitor::Event) { refreshIfDefaultChanged(); });
    } catch (const Glib::Error&) {
        // Without a monitor the pointer and the keys still bring the sheet up to date.
    }
    // Moving the pointer into the sheet rechecks the default as well.
    auto pointer = Gtk::EventControllerMotion::create();
    pointer->signal_enter().connect([this](double, double) { refreshIfDefaultChanged(); });
    add_controller(pointer);
    // The sequence ends when the view goes away.
    signal_unmap().connect([this] {
        // cancelled_ stops any later introDidEnd and keeps a pending fade-out wait from
        // dismissing.
        cancelled_ = true;
        step_.cancel();
    });
    refresh();
}

WelcomeView::~WelcomeView() {
    *alive_ = false;
    // Cancelled so no change event reaches a view being destroyed.
    if (defaultsMonitor_) defaultsMonitor_->cancel();
    step_.cancel();
    // The animations' callbacks see alive_ false from here on.
    for (auto* animation : {fade_, auraAnimation_, swap_}) {
        if (!animation) continue;
        // Resetting may call the target once more; the alive guard in animate() drops that call.
        adw_animation_reset(animation);
        g_object_unref(animation);
    }
}

// Each button is reachable only on the offer page and while shown; during the intro all three give
// null.
Gtk::Button* WelcomeView::notNowButton() { return !intro_ && notNow_.get_visible() ? &notNow_ : nullptr; }
Gtk::Button* WelcomeView::makeDefaultButton() {
    return !intro_ && makeDefault_.get_visible() ? &makeDefault_ : nullptr;
}
Gtk::Button* WelcomeView::continueButton() { return !intro_ && continue_.get_visible() ? &continue_ : nullptr; }

bool WelcomeView::refreshIfDefaultChanged() {
    // While a change runs the default is expected to move and the completion refreshes instead;
    // otherwise it refreshes only when the desktop's answer differs from what the sheet shows, and
    // reports whether it did.
    if (working_ || FirstLaunch::isDefault() == showsDefault_) return false;
    refresh();
    return true;
}

bool WelcomeView::activateDefault() {
    // An offer the desktop has overtaken shows the confirmation first.
    if (refreshIfDefaultChanged()) return true;
    // refresh shows Make Default only when not the default and Continue only when it is, so at
    // most one is reachable; the group's sensitivity rules out both while a change runs.
    for (auto* button : {makeDefaultButton(), continueButton()}) {
        if (button && button->is_sensitive() && buttons_.is_sensitive()) {
            // At once: a GTK 4 button activated from the keyboard clicks only after its press shows.
            g_signal_emit_by_name(button->gobj(), "clicked");
            return true;
        }
    }
    return false;
}

bool WelcomeView::activateCancel() {
    if (refreshIfDefaultChanged()) return true;
    // On the confirmation or during the intro there is no Not Now, so the key is not handled and
    // goes on.
    auto* button = notNowButton();
    if (!button || !button->is_sensitive() || !buttons_.is_sensitive()) return false;
    g_signal_emit_by_name(button->gobj(), "clicked");
    return true;
}

void WelcomeView::refresh() {
    // The texts follow the desktop's current answer; once set, a failure's description replaces
    // the detail text.
    const bool isDefault = FirstLaunch::isDefault();
    showsDefault_ = isDefault;
    title_.set_text(isDefault ? kReadyTitle : kOfferTitle);
    const std::string detail = error_ ? *error_ : std::string(isDefault ? kReadyDetail : kOfferDetail);
    detail_.set_markup(InlineMarkdown::toPangoMarkup(detail));
    notNow_.set_visible(!isDefault);
    makeDefault_.set_visible(!isDefault);
    continue_.set_visible(isDefault);
    makeDefault_.set_label(working_ ? kSettingDefault : kMakeDefault);
    // Disabled for a copy that is not installed, which FirstLaunch::makeDefault would refuse.
    makeDefault_.set_sensitive(!working_ && FirstLaunch::isInstalled());
    buttons_.set_sensitive(!working_);
    queue_draw();
}

void WelcomeView::animate(AdwAnimation*& slot, double from, double to, unsigned milliseconds, bool easeInOut,
                          std::function<void(double)> apply) {
    // A running animation in the slot jumps to its end value and is released before the new one
    // starts.
    if (slot) {
        adw_animation_skip(slot);
        g_object_unref(slot);
        slot = nullptr;
    }
    // With reduced motion the end value applies at once and the slot stays null.
    if (reduceMotion()) {
        apply(to);
        return;
    }
    // The target owns the callback and deletes it through its destroy function; the weak alive
    // flag keeps frames from reaching a destroyed view.
    auto* holder =
        new std::function<void(double)>([alive = std::weak_ptr<bool>(alive_), apply = std::move(apply)](double value) {
            if (auto shown = alive.lock(); shown && *shown) apply(value);
        });
    AdwAnimationTarget* target = adw_callback_animation_target_new(
        [](double value, gpointer data) { (*static_cast<std::function<void(double)>*>(data))(value); }, holder,
        [](gpointer data) { delete static_cast<std::function<void(double)>*>(data); });
    // Timed by the widget's frame clock; the slot keeps the animation's reference until the next
    // animate() or the destructor.
    slot = adw_timed_animation_new(GTK_WIDGET(gobj()), from, to, milliseconds, target);
    adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(slot), easeInOut ? ADW_EASE_IN_OUT_CUBIC : ADW_EASE_OUT_CUBIC);
    adw_animation_play(slot);
}

void WelcomeView::appear() {
    appeared_ = true;
    // Set before refresh so the button accessors see the page actually shown.
    intro_ = showIntro_;
    content_.set_visible_child(intro_ ? static_cast<Gtk::Widget&>(*name_) : offer_);
    refresh();
    visible_ = true;
    // Fades from the current opacity, 0 on the first mapping, to 1 over 550 ms.
    animate(fade_, get_opacity(), 1, 550, false, [this](double value) { set_opacity(value); });
    if (!showIntro_) return;
    auraExpanded_ = true;
    animate(auraAnimation_, 0, 1, 2800, true, [this](double value) { aura_->setProgress(value); });
    // The intro ends on a timer, not on the aura's end, so reduced motion gets its own duration.
    step_ =
        platform::MainQueue::after(reduceMotion() ? kReducedIntroDuration : kIntroDuration, [this] { introDidEnd(); });
}

void WelcomeView::introDidEnd() {
    if (cancelled_) return;
    // The offer follows the intro only when it can act: an installed copy that is not yet the
    // default. Otherwise the whole view fades out and the sheet is dismissed.
    if (FirstLaunch::isInstalled() && !FirstLaunch::isDefault()) {
        // The name fades out and the offer in, through the same 0.4 s ease.
        intro_ = false;
        animate(swap_, 0, 1, 400, true, [this](double value) {
            // One value from 0 to 1 drives both halves: at 0.25 the name shows at opacity 0.5, at
            // 0.5 the stack switches, at 0.75 the offer shows at 0.5.
            const bool offer = value >= 0.5;
            content_.set_visible_child(offer ? static_cast<Gtk::Widget&>(offer_) : *name_);
            content_.set_opacity(offer ? value * 2 - 1 : 1 - value * 2);
        });
        refresh();
        return;
    }
    visible_ = false;
    // Starts from the current opacity, so an unfinished fade-in does not jump.
    animate(fade_, get_opacity(), 0, 400, false, [this](double value) { set_opacity(value); });
    const auto finish = [this] {
        if (!cancelled_ && dismiss_) dismiss_();
    };
    // Under reduced motion the fade has already applied, so dismissal is immediate.
    if (reduceMotion()) {
        finish();
    } else {
        // The fade-out's own wait; the view going away meanwhile still ends it without dismissing.
        step_ = platform::MainQueue::after(kFadeOutDuration, finish);
    }
}

void WelcomeView::makeDefault() {
    // Repeated clicks while a change runs are ignored; refresh then shows the progress label and
    // disables the buttons.
    if (working_) return;
    working_ = true;
    refresh();
    FirstLaunch::makeDefault([this, alive = std::weak_ptr<bool>(alive_)](std::optional<platform::Error> failure) {
        // The view may be gone by the later turn on which the completion runs.
        if (alive.expired()) return;
        if (!failure) {
            // Stays working: the sheet closes.
            if (dismiss_) dismiss_();
            return;
        }
        // The failure shows as the detail and the buttons come back for another try.
        error_ = failure->description;
        working_ = false;
        refresh();
    });
}

}  // namespace quillmere
