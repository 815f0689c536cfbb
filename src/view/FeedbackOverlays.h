// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AnimatedValue.h"
#include "view/FeedbackState.h"
#include "view/KbdBadge.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>

namespace quillmere {

// The capsule announcing the mode just entered ("Editing Source", "Reading View"), or that an
// update completed ("Update complete"), which wins over the mode.
class ModeFeedbackHUD final : public Gtk::Box {
public:
    ModeFeedbackHUD();

    void update(bool isEditing, bool updateComplete);
    [[nodiscard]] std::string caption() const;
    [[nodiscard]] std::string iconName() const;

private:
    Gtk::Box badge_;
    Gtk::Stack icons_;
    Gtk::Stack captions_;
};

// The capsule confirming a one-shot action: an icon, a title and the action's shortcut.
class ActionFeedbackHUD final : public Gtk::Box {
public:
    ActionFeedbackHUD(const std::string& title, const std::string& iconName, const std::string& shortcut);

    [[nodiscard]] std::string title() const { return title_.get_text(); }
    [[nodiscard]] std::string shortcut() const { return shortcut_.get_text(); }

private:
    Gtk::Box badge_;
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Box divider_;
    KbdBadge shortcut_;
};

// The feedback overlays of a document window, meant for the bottom centre of its content: the
// mode overlay and, over it, the "Copied All Text" overlay. They take no clicks. Each comes in
// from slightly below while growing and fading in, and leaves the same way; with animations off
// in GTK's settings they appear and go at once.
class FeedbackOverlays final : public Gtk::Widget {
public:
    FeedbackOverlays();
    ~FeedbackOverlays() override;

    // The window switched between reading and editing.
    void editingDidToggle(bool isEditing, bool isDefaultNoFileView);
    void textWasCopied();
    void setUpdateComplete(bool updateComplete);

    [[nodiscard]] const FeedbackState& state() const { return state_; }
    [[nodiscard]] ModeFeedbackHUD& modeHUD() { return modeHUD_; }
    [[nodiscard]] ActionFeedbackHUD& copyHUD() { return copyHUD_; }
    // Whether each overlay is on screen now (also while it is leaving).
    [[nodiscard]] bool showsModeHUD() const { return modeHUD_.get_visible(); }
    [[nodiscard]] bool showsCopyHUD() const { return copyHUD_.get_visible(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    // How far one overlay has come in (0 gone, 1 fully shown) and which way it moves.
    struct Presence;

    void stateChanged();
    void present(Gtk::Widget& hud, Presence& presence, bool shown);
    void place(Gtk::Widget& hud, const Presence* presence, int width, int height);
    void release();

    // Child widgets, drawn in this order
    ModeFeedbackHUD modeHUD_;
    ActionFeedbackHUD copyHUD_;

    // Owned
    std::unique_ptr<Presence> modePresence_;
    std::unique_ptr<Presence> copyPresence_;
    FeedbackState state_;
    sigc::connection disposed_;
};

}  // namespace quillmere
