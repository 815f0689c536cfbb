// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/widget.h>

#include <memory>
#include <vector>

typedef struct _AdwAnimation AdwAnimation;

namespace quillmere {

class AnimatedValue;

// The look of the drop glow at a phase of its pulse (0 at rest, 1 expanded).
struct DropGlow final {
    // Of max(width, height): the radial gradient's end radius.
    double radiusFactor = 0.64;
    // About the centre.
    double scale = 0.96;
    // Radial stops: accent, purple, clear.
    double accentOpacity = 0.13;
    double purpleOpacity = 0.03;
    // Linear stops, top-leading to bottom-trailing: accent, clear, purple.
    double linearAccentOpacity = 0.02;
    double linearPurpleOpacity = 0.02;
    double grainOpacity = 0.22;

    [[nodiscard]] static DropGlow at(double pulse, bool dark);
};

// The background of the new tab's hero column: invisible until a drag the view accepts is over
// it, then a soft glow in the accent colour and purple over a fine grain, fading in over 0.2 s
// and breathing every 1.6 s (eased in and out, reversing) while the drag stays. With animations
// off it shows at once, at rest, and never pulses.
class PulsatingDropBackgroundView final : public Gtk::Widget {
public:
    static constexpr unsigned kPulseMilliseconds = 1600;
    static constexpr unsigned kFadeMilliseconds = 200;

    PulsatingDropBackgroundView();
    ~PulsatingDropBackgroundView() override;
    PulsatingDropBackgroundView(const PulsatingDropBackgroundView&) = delete;
    PulsatingDropBackgroundView& operator=(const PulsatingDropBackgroundView&) = delete;

    void setTargeted(bool targeted);
    [[nodiscard]] bool isTargeted() const { return isTargeted_; }
    // In its expanded phase, or on the way there.
    [[nodiscard]] bool isPulsing() const { return isPulsing_; }
    [[nodiscard]] double pulse() const { return pulse_; }
    // The whole background's opacity.
    [[nodiscard]] double presence() const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void startPulse();
    void stopPulse();
    void stopAnimation();
    static void receive(double value, void* self);

    bool isTargeted_ = false;
    bool isPulsing_ = false;
    double pulse_ = 0;
    std::unique_ptr<AnimatedValue> presence_;
    AdwAnimation* pulseAnimation_ = nullptr;
};

// The open outline of the recents panel beside a tab strip: the left edge, the rounded top-left
// corner and the top edge, never the right or bottom edge. Takes no clicks.
class TopLeadingCornerBorder final : public Gtk::Widget {
public:
    struct Segment final {
        enum class Kind { move, line, arc } kind;
        // The end point; for an arc its centre, from 180° to 270°.
        double x = 0;
        double y = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    explicit TopLeadingCornerBorder(double radius);

    // The path within the rectangle.
    [[nodiscard]] static std::vector<Segment> path(double x, double y, double width, double height, double radius);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double radius_;
};

}  // namespace quillmere
