// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/EditModeButton.h"

#include "view/ViewStyle.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/binlayout.h>

namespace quillmere {

namespace {

// Drawn scale while the button is held down; `pressedChanged` springs toward it and back to 1 on
// release, and `snapshot_vfunc` skips the transform only when the value is exactly 1.
constexpr double kPressedScale = 0.94;
// One spring serves both directions, so pressing and releasing move with the same response and
// damping.
constexpr AnimatedValue::Spring kPressSpring{.response = 0.16, .dampingFraction = 0.72};

// Sets the accessible label and description in one call; the trailing -1 ends GTK's variadic
// property list.
void setAccessibleTexts(Gtk::Widget& widget, const std::string& label, const std::string& hint) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, hint.c_str(), -1);
}

}  // namespace

// Three cases: not editing gives "Edit" whatever `returnsToNewTab` says; editing with
// `returnsToNewTab` gives "New Tab"; editing without it gives "View". The label must equal a child
// name added to `words_` in the constructor, because `update` selects the stack child by that
// label.
EditModeButton::Texts EditModeButton::textsFor(bool isEditing, bool returnsToNewTab) {
    const std::string shortcut = " (" + shortcutLabel() + ")";
    const std::string hint = "Keyboard shortcut: Control-E";
    if (!isEditing) return {"Edit", "Edit Markdown source" + shortcut, "Edit Markdown source", hint};
    if (returnsToNewTab) return {"New Tab", "Return to New Tab" + shortcut, "Return to New Tab", hint};
    return {"View", "Return to viewing" + shortcut, "View formatted document", hint};
}

std::string EditModeButton::shortcutLabel() {
    return KbdBadge::shortcutLabel(GDK_KEY_e, Gdk::ModifierType::CONTROL_MASK);
}

// `scale_` starts at 1, the resting scale, and its callback queues a redraw on every change so the
// next snapshot draws the new value.
EditModeButton::EditModeButton(std::function<void()> action)
    : row_(Gtk::Orientation::HORIZONTAL, 5),
      badge_(shortcutLabel()),
      action_(std::move(action)),
      scale_(*this, 1, [this](double) { queue_draw(); }) {
    ViewStyle::ensureInstalled();
    set_layout_manager(Gtk::BinLayout::create());
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    add_css_class("quillmere-edit-mode");

    // The word morphs by cross-fading; the button follows its width.
    for (const char* word : {"Edit", "View", "New Tab"}) {
        auto* label = Gtk::make_managed<Gtk::Label>(word);
        label->add_css_class("quillmere-edit-mode-word");
        words_.add(*label, word);
    }
    words_.set_hhomogeneous(false);
    words_.set_interpolate_size(true);
    words_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    words_.set_transition_duration(160);
    row_.append(words_);
    row_.append(badge_);
    row_.set_valign(Gtk::Align::CENTER);

    button_.set_child(row_);
    button_.add_css_class("quillmere-edit-mode-button");
    button_.set_has_frame(false);
    button_.set_focus_on_click(false);
    button_.signal_clicked().connect(sigc::mem_fun(*this, &EditModeButton::trigger));
    // Every state flag change (hover, focus, active) lands here; `pressedChanged` reacts only when
    // the ACTIVE flag flips.
    button_.signal_state_flags_changed().connect([this](Gtk::StateFlags) { pressedChanged(); });
    button_.set_parent(*this);
    // A managed button is disposed by GTK before its C++ destructor runs.
    disposed_ = signal_destroy().connect([this] {
        if (button_.get_parent() == this) button_.unparent();
    });

    // `texts_` starts with empty strings, so this first call always differs and sets the stack
    // child, tooltip and accessible texts.
    update(false, false);
}

EditModeButton::~EditModeButton() {
    disposed_.disconnect();
    if (button_.get_parent() == this) button_.unparent();
}

void EditModeButton::update(bool isEditing, bool returnsToNewTab) {
    auto texts = textsFor(isEditing, returnsToNewTab);
    isEditing_ = isEditing;
    returnsToNewTab_ = returnsToNewTab;
    // The flags are stored before this check, so `isEditing()` follows the latest call even when
    // the texts stay the same, for example when `returnsToNewTab` changes while reading.
    if (texts == texts_) return;
    texts_ = std::move(texts);
    words_.set_visible_child(texts_.label);
    button_.set_tooltip_text(texts_.tooltip);
    setAccessibleTexts(button_, texts_.accessibilityLabel, texts_.accessibilityHint);
}

void EditModeButton::trigger() {
    if (action_) action_();
}

void EditModeButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double scale = scale_.value();
    // At rest the child is drawn untransformed, so no save and restore are needed.
    if (scale == 1) {
        snapshot_child(button_, snapshot);
        return;
    }
    // Scaled about the centre, background included.
    const float x = static_cast<float>(get_width()) / 2;
    const float y = static_cast<float>(get_height()) / 2;
    auto* raw = snapshot->gobj();
    gtk_snapshot_save(raw);
    const graphene_point_t centre = GRAPHENE_POINT_INIT(x, y);
    const graphene_point_t back = GRAPHENE_POINT_INIT(-x, -y);
    gtk_snapshot_translate(raw, &centre);
    gtk_snapshot_scale(raw, static_cast<float>(scale), static_cast<float>(scale));
    gtk_snapshot_translate(raw, &back);
    snapshot_child(button_, snapshot);
    gtk_snapshot_restore(raw);
}

void EditModeButton::pressedChanged() {
    // Comparing with `pressed_` means hover or focus changes never restart the spring.
    const bool pressed = (button_.get_state_flags() & Gtk::StateFlags::ACTIVE) == Gtk::StateFlags::ACTIVE;
    if (pressed == pressed_) return;
    pressed_ = pressed;
    scale_.springTo(pressed ? kPressedScale : 1, kPressSpring);
}

}  // namespace quillmere
