// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/DropTargetBackground.h"

#include "platform/Appearance.h"
#include "platform/AnimatedValue.h"
#include "view/GrainTexture.h"

#include <adwaita.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace quillmere {

namespace {

// The platform purple, light and dark.
constexpr GdkRGBA kPurpleLight{0.686f, 0.322f, 0.871f, 1};
constexpr GdkRGBA kPurpleDark{0.749f, 0.353f, 0.949f, 1};

// With no default settings object, animations count as enabled.
bool animationsEnabled() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

// Linear blend: pulse 0 gives rest, pulse 1 gives pulsing; mix(0.64, 0.78, 0.5) is 0.71.
double mix(double rest, double pulsing, double pulse) { return rest + (pulsing - rest) * pulse; }

GdkRGBA withAlpha(GdkRGBA colour, double alpha) {
    colour.alpha = static_cast<float>(alpha);
    return colour;
}

// The grain for one appearance, uploaded once per process and then only tiled.
GdkTexture* grainTexture(bool dark) {
    // Index 0 holds the light grain, index 1 the dark; each is built on first use and then reused.
    static GdkTexture* textures[2] = {nullptr, nullptr};
    auto& texture = textures[dark ? 1 : 0];
    if (!texture) {
        // GTK has no additive or multiplying blend with what lies behind a widget: drawn
        // normally, the white grains brighten as adding would (dark), and the black grains
        // darken exactly as multiplying would (light).
        const auto bytes = GrainTexture::grains(!dark);
        // g_bytes_new copies the bytes, and the texture keeps its own reference to them, so the
        // local reference is dropped right after; the stride is four bytes per RGBA pixel.
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        texture = gdk_memory_texture_new(GrainTexture::kSize, GrainTexture::kSize, GDK_MEMORY_R8G8B8A8, data,
                                         GrainTexture::kSize * 4);
        g_bytes_unref(data);
    }
    return texture;
}

}  // namespace

DropGlow DropGlow::at(double pulse, bool dark) {
    DropGlow glow;
    glow.radiusFactor = mix(0.64, 0.78, pulse);
    glow.scale = mix(0.96, 1.04, pulse);
    glow.accentOpacity = dark ? mix(0.13, 0.22, pulse) : mix(0.08, 0.14, pulse);
    glow.purpleOpacity = dark ? mix(0.03, 0.08, pulse) : mix(0.02, 0.05, pulse);
    glow.linearAccentOpacity = mix(0.02, 0.05, pulse);
    glow.linearPurpleOpacity = mix(0.02, 0.06, pulse);
    glow.grainOpacity = dark ? 0.22 : 0.15;
    return glow;
}

// Presence starts at 0 and every change of it redraws; the view takes no pointer or drag events,
// so they reach the widgets beneath.
PulsatingDropBackgroundView::PulsatingDropBackgroundView()
    : Glib::ObjectBase("QuillmereDropBackground"),
      presence_(std::make_unique<AnimatedValue>(*this, 0, [this](double) { queue_draw(); })) {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
    // A view that appears while already targeted pulses at once.
    signal_map().connect([this] {
        if (isTargeted_ && animationsEnabled() && !isPulsing_) startPulse();
    });
}

PulsatingDropBackgroundView::~PulsatingDropBackgroundView() { stopAnimation(); }

double PulsatingDropBackgroundView::presence() const { return presence_->value(); }

// Repeated calls with the same value do nothing; presence fades over kFadeMilliseconds, or jumps
// when animations are off, and the pulse runs only while targeted with animations on.
void PulsatingDropBackgroundView::setTargeted(bool targeted) {
    if (targeted == isTargeted_) return;
    isTargeted_ = targeted;
    const bool animate = animationsEnabled();
    if (animate) {
        presence_->easeOutTo(targeted ? 1 : 0, std::chrono::milliseconds(kFadeMilliseconds));
    } else {
        presence_->jumpTo(targeted ? 1 : 0);
    }
    if (targeted && animate) {
        startPulse();
    } else {
        stopPulse();
    }
}

// Any running animation is stopped first, so one animation drives pulse_ at a time. It goes from
// the current pulse_ to 1, and with a repeat count of 0 and alternation it swings back and forth
// without end.
void PulsatingDropBackgroundView::startPulse() {
    stopAnimation();
    isPulsing_ = true;
    pulseAnimation_ = adw_timed_animation_new(gobj(), pulse_, 1, kPulseMilliseconds,
                                              adw_callback_animation_target_new(&receive, this, nullptr));
    auto* timed = ADW_TIMED_ANIMATION(pulseAnimation_);
    adw_timed_animation_set_easing(timed, ADW_EASE_IN_OUT_CUBIC);
    adw_timed_animation_set_repeat_count(timed, 0);
    adw_timed_animation_set_alternate(timed, TRUE);
    adw_animation_play(pulseAnimation_);
}

// The pulse eases back to 0 from wherever it stopped; with animations off it is set to 0 at once.
void PulsatingDropBackgroundView::stopPulse() {
    stopAnimation();
    isPulsing_ = false;
    if (pulse_ == 0) return;
    if (!animationsEnabled()) {
        receive(0, this);
        return;
    }
    pulseAnimation_ = adw_timed_animation_new(gobj(), pulse_, 0, kFadeMilliseconds,
                                              adw_callback_animation_target_new(&receive, this, nullptr));
    adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(pulseAnimation_), ADW_EASE_OUT_QUAD);
    adw_animation_play(pulseAnimation_);
}

// The member is cleared before pausing and releasing, so it never names an animation that is being
// released.
void PulsatingDropBackgroundView::stopAnimation() {
    if (!pulseAnimation_) return;
    AdwAnimation* animation = pulseAnimation_;
    pulseAnimation_ = nullptr;
    adw_animation_pause(animation);
    g_object_unref(animation);
}

// A static function because the animation target is a C callback; self is the view passed when the
// target was made.
void PulsatingDropBackgroundView::receive(double value, void* self) {
    auto* view = static_cast<PulsatingDropBackgroundView*>(self);
    view->pulse_ = value;
    view->queue_draw();
}

void PulsatingDropBackgroundView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double opacity = presence_->value();
    const float width = static_cast<float>(get_width());
    const float height = static_cast<float>(get_height());
    // Nothing is drawn while fully faded out or before the widget has a size.
    if (opacity <= 0 || width <= 0 || height <= 0) return;
    const bool dark = platform::Appearance::isDark();
    const DropGlow glow = DropGlow::at(pulse_, dark);
    Gdk::RGBA accentColour;
    // Falls back to a fixed blue when the theme has no accent colour.
    if (!get_style_context()->lookup_color("accent_color", accentColour)) accentColour.set_rgba(0.21, 0.52, 0.89);
    const GdkRGBA accent = *accentColour.gobj();
    const GdkRGBA purple = dark ? kPurpleDark : kPurpleLight;
    const GdkRGBA clear{0, 0, 0, 0};

    auto* shot = snapshot->gobj();
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
    // The whole glow is faded by presence; the final pop below closes this group.
    gtk_snapshot_push_opacity(shot, std::clamp(opacity, 0.0, 1.0));

    // Radial glow, scaled about the centre.
    const float radius = static_cast<float>(std::max(width, height) * glow.radiusFactor);
    const GskColorStop radialStops[] = {
        {0, withAlpha(accent, glow.accentOpacity)}, {0.5f, withAlpha(purple, glow.purpleOpacity)}, {1, clear}};
    gtk_snapshot_save(shot);
    const graphene_point_t centre = GRAPHENE_POINT_INIT(width / 2, height / 2);
    gtk_snapshot_translate(shot, &centre);
    gtk_snapshot_scale(shot, static_cast<float>(glow.scale), static_cast<float>(glow.scale));
    // After the translate and scale, this rectangle still covers the widget, and the gradient's
    // centre at the origin sits at the widget's centre, so the glow grows and shrinks about the
    // middle.
    const graphene_rect_t scaled = GRAPHENE_RECT_INIT(-width / 2, -height / 2, width, height);
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    gtk_snapshot_append_radial_gradient(shot, &scaled, &origin, radius, radius, 0, 1, radialStops, 3);
    gtk_snapshot_restore(shot);

    // Linear wash from the top-leading to the bottom-trailing corner.
    const GskColorStop linearStops[] = {{0, withAlpha(accent, glow.linearAccentOpacity)},
                                        {0.5f, clear},
                                        {1, withAlpha(purple, glow.linearPurpleOpacity)}};
    const graphene_point_t start = GRAPHENE_POINT_INIT(0, 0);
    const graphene_point_t end = GRAPHENE_POINT_INIT(width, height);
    // The middle stop is clear, so the two corner tints fade out towards the centre.
    gtk_snapshot_append_linear_gradient(shot, &bounds, &start, &end, linearStops, 3);

    // The grain, repeated at its own size.
    const auto tile = static_cast<float>(GrainTexture::kSize);
    const graphene_rect_t tileBounds = GRAPHENE_RECT_INIT(0, 0, tile, tile);
    // The tile drawn in tileBounds repeats over the whole bounds; the two pops close the repeat
    // and then the opacity, in the reverse order of the pushes.
    gtk_snapshot_push_opacity(shot, glow.grainOpacity);
    gtk_snapshot_push_repeat(shot, &bounds, &tileBounds);
    gtk_snapshot_append_texture(shot, grainTexture(dark), &tileBounds);
    gtk_snapshot_pop(shot);
    gtk_snapshot_pop(shot);

    gtk_snapshot_pop(shot);
}

// Like the glow, the border takes no events.
TopLeadingCornerBorder::TopLeadingCornerBorder(double radius)
    : Glib::ObjectBase("QuillmereCornerBorder"), radius_(radius) {
    set_can_target(false);
    set_hexpand(true);
    set_vexpand(true);
}

// Runs up the leading edge from the bottom to radius below the top, turns a quarter circle and
// runs along the top to the trailing end. An arc segment carries the circle's centre, not its end
// point. Example: (0.5, 0.5, 99.5, 49.5, 8) gives move (0.5, 50), line (0.5, 8.5), arc about (8.5,
// 8.5), line (100, 0.5). With radius 0 the corner is square.
std::vector<TopLeadingCornerBorder::Segment> TopLeadingCornerBorder::path(double x, double y, double width,
                                                                          double height, double radius) {
    using Kind = Segment::Kind;
    std::vector<Segment> segments{{Kind::move, x, y + height}, {Kind::line, x, y + radius}};
    if (radius > 0) segments.push_back({Kind::arc, x + radius, y + radius});
    segments.push_back({Kind::line, x + width, y});
    return segments;
}

void TopLeadingCornerBorder::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    if (width <= 0 || height <= 0) return;
    Gdk::RGBA colour;
    if (!get_style_context()->lookup_color("window_fg_color", colour)) colour.set_rgba(0, 0, 0);
    // The separator colour at 0.65.
    colour.set_alpha(0.1 * 0.65);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    // Half a pixel in, so the 1 px line covers whole pixels.
    for (const auto& segment : path(0.5, 0.5, width - 0.5, height - 0.5, radius_)) {
        switch (segment.kind) {
        case Segment::Kind::move: cairo_move_to(cr, segment.x, segment.y); break;
        case Segment::Kind::line: cairo_line_to(cr, segment.x, segment.y); break;
        case Segment::Kind::arc:
            // From angle pi to 1.5 pi in cairo's downward y: from the circle's leading point to
            // its top point, which joins the edge line to the top line.
            cairo_arc(cr, segment.x, segment.y, radius_, std::numbers::pi, 1.5 * std::numbers::pi);
            break;
        }
    }
    cairo_set_line_width(cr, 1);
    gdk_cairo_set_source_rgba(cr, colour.gobj());
    cairo_stroke(cr);
    // The cairo context from gtk_snapshot_append_cairo is destroyed once drawing ends.
    cairo_destroy(cr);
}

}  // namespace quillmere
