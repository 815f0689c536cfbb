// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FindBar.h"

#include "view/ViewStyle.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/shortcutcontroller.h>

namespace quillmere {

namespace {

// Builds the find bar: search icon, query field, match count, previous and next buttons, and
// close, all driving a shared FindController. Typing flows from the field through fieldChanged
// into the controller's setQuery; the controller reports back through signalChanged to
// propertyChanged, which copies a query set elsewhere into the field and refreshes the count label
// after every change. Return, Shift+Return, the chevrons and Escape call the controller's find and
// close methods directly. Motion controllers keep the three hover flags and classes, which are
// cleared each time the bar appears.
constexpr int kSpacing = 6;
constexpr int kStepSpacing = 2;
constexpr int kIconFrame = 16;
constexpr int kIconSize = 14;
constexpr int kChevronSize = 14;
constexpr int kCrossSize = 14;

// No frame, fixed square size, and no focus on click, so clicking a chevron leaves the keyboard
// focus where it was, such as in the field.
void makePlainButton(Gtk::Button& button, const char* iconName, int iconSize, const char* styleClass) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconName);
    image->set_pixel_size(iconSize);
    button.set_child(*image);
    button.set_has_frame(false);
    button.set_focus_on_click(false);
    button.set_size_request(FindBar::kButtonSize, FindBar::kButtonSize);
    button.set_valign(Gtk::Align::CENTER);
    button.add_css_class(styleClass);
}

}  // namespace

// Empty query: no label. Zero matches gives "Searching…" while a search runs, else "No matches".
// Otherwise, e.g. currentMatch 3 and matchCount 12 give "3 of 12".
std::optional<std::string> FindBar::matchLabel(std::string_view query, int matchCount, int currentMatch,
                                               bool isSearching) {
    if (query.empty()) return std::nullopt;
    if (matchCount == 0) return std::string(isSearching ? "Searching…" : "No matches");
    return std::to_string(currentMatch) + " of " + std::to_string(matchCount);
}

FindBar::FindBar(std::shared_ptr<FindController> controller)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, kSpacing),
      steps_(Gtk::Orientation::HORIZONTAL, kStepSpacing),
      controller_(std::move(controller)) {
    ViewStyle::ensureInstalled();
    add_css_class("quillmere-find-bar");
    // Fixed height; the width comes from the children.
    set_size_request(-1, kHeight);
    set_valign(Gtk::Align::END);
    set_halign(Gtk::Align::CENTER);

    icon_.set_from_icon_name("system-search-symbolic");
    icon_.set_pixel_size(kIconSize);
    icon_.set_size_request(kIconFrame, kIconFrame);
    icon_.set_valign(Gtk::Align::CENTER);
    icon_.add_css_class("quillmere-find-icon");
    append(icon_);

    field_.set_has_frame(false);
    field_.set_placeholder_text("Find in document");
    field_.set_size_request(kFieldWidth, -1);
    // One character, so the field's width comes from the size request above, not from a character
    // count.
    field_.set_width_chars(1);
    field_.set_valign(Gtk::Align::CENTER);
    field_.add_css_class("quillmere-find-field");
    // Filled before signal_changed is connected, so this does not send the query back through
    // setQuery.
    field_.set_text(controller_->query());
    field_.signal_changed().connect(sigc::mem_fun(*this, &FindBar::fieldChanged));
    // Plain Return reaches the field (the key handler below lets it through) and steps forward.
    field_.signal_activate().connect([this] { controller_->findNext(); });
    // Caught before the field: Shift+Return steps back, as in GNOME's find fields, and Up and Down
    // stay in the field instead of moving the keyboard into the editor, where the next key would
    // type over the selected match.
    auto keys = Gtk::EventControllerKey::create();
    // The capture phase lets this handler see keys before the entry does.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            // Only these four modifiers count, so Caps Lock or Num Lock do not stop Shift+Return
            // from matching.
            const auto modifiers = state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                            Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
            const bool enter = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
            if (enter && modifiers == Gdk::ModifierType::SHIFT_MASK) {
                controller_->findPrevious();
                return true;
            }
            // Returning true swallows the arrow keys; every other key, plain Return included, goes
            // on to the field.
            return key == GDK_KEY_Up || key == GDK_KEY_Down || key == GDK_KEY_KP_Up || key == GDK_KEY_KP_Down;
        },
        false);
    field_.add_controller(keys);
    append(field_);

    count_.add_css_class("quillmere-find-count");
    // At least kCountWidth wide, and wider for counts that need it ("15000 of 15000").
    count_.set_size_request(kCountWidth, -1);
    // Right-aligned, so the text keeps its place beside the chevrons when the label is wider than
    // its text.
    count_.set_xalign(1);
    count_.set_single_line_mode(true);
    count_.set_valign(Gtk::Align::CENTER);
    append(count_);

    makePlainButton(previous_, "go-up-symbolic", kChevronSize, "quillmere-find-step");
    makePlainButton(next_, "go-down-symbolic", kChevronSize, "quillmere-find-step");
    previous_.signal_clicked().connect([this] { controller_->findPrevious(); });
    next_.signal_clicked().connect([this] { controller_->findNext(); });
    steps_.set_valign(Gtk::Align::CENTER);
    steps_.append(previous_);
    steps_.append(next_);
    append(steps_);

    makePlainButton(close_, "window-close-symbolic", kCrossSize, "quillmere-find-close");
    close_.set_tooltip_text("Close (Escape)");
    close_.signal_clicked().connect([this] { controller_->close(); });
    append(close_);

    // Each flag and its button are members of this bar, as are the controllers on the buttons, so
    // the references held by the handlers live as long as they do.
    trackHover(previous_, isHoveringPrev_);
    trackHover(next_, isHoveringNext_);
    trackHover(close_, isHoveringClose_);

    // The close button's shortcut: Escape without modifiers, in the whole window while the bar
    // is open. Caught here, not as a command: an accelerator for Escape would take the key from
    // every popover and text field of the window even while the bar is closed.
    auto shortcuts = Gtk::ShortcutController::create();
    // Global scope: Escape works wherever the focus is in the window.
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(
        Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType(0)),
                              Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                  // Returning false lets Escape go on to other handlers while the
                                  // bar is unmapped or the controller says it is hidden.
                                  if (!get_mapped() || !controller_->isVisible()) return false;
                                  controller_->close();
                                  return true;
                              })));
    add_controller(shortcuts);

    // The count is filled once here for the state the controller already has.
    changed_ = controller_->signalChanged().connect(sigc::mem_fun(*this, &FindBar::propertyChanged));
    refreshCount();
}

FindBar::~FindBar() = default;

std::optional<std::string> FindBar::matchLabel() const {
    return matchLabel(controller_->query(), controller_->matchCount(), controller_->currentMatch(),
                      controller_->isSearching());
}

void FindBar::focusField() { field_.grab_focus(); }

bool FindBar::isFieldFocused() {
    // The entry's text child holds the focus.
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    // is_ancestor also covers the entry's internal text widget, which is what actually holds the
    // focus.
    return focus && (focus == &field_ || focus->is_ancestor(field_));
}

void FindBar::propertyChanged(FindController::Property property) {
    switch (property) {
    case FindController::Property::query:
        // Set only when different, with syncingField_ raised so fieldChanged does not feed the
        // same text back to the controller.
        if (field_.get_text().raw() != controller_->query()) {
            syncingField_ = true;
            field_.set_text(controller_->query());
            syncingField_ = false;
        }
        // The query the bar appears with was searched by the controller already.
        if (controller_->isVisible()) controller_->search(controller_->query());
        break;
    case FindController::Property::isVisible:
        if (controller_->isVisible()) appeared();
        break;
    case FindController::Property::matchCount:
    case FindController::Property::currentMatch:
    // These only change the count label, refreshed below.
    case FindController::Property::isSearching: break;
    }
    refreshCount();
}

void FindBar::refreshCount() {
    const auto label = matchLabel();
    count_.set_text(label.value_or(""));
    if (label) count_.remove_css_class("absent");
    else count_.add_css_class("absent");
    // The same case as "No matches" in matchLabel: a query, zero matches, no search running.
    // "absent" marks an empty label.
    const bool noMatches =
        controller_->matchCount() == 0 && !controller_->query().empty() && !controller_->isSearching();
    if (noMatches) count_.add_css_class("no-matches");
    else count_.remove_css_class("no-matches");
}

void FindBar::fieldChanged() {
    // Skips the change made by propertyChanged while it copies the controller's query into the
    // field.
    if (syncingField_) return;
    controller_->setQuery(field_.get_text());
}

void FindBar::trackHover(Gtk::Button& button, bool& flag) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([&button, &flag](double, double) {
        flag = true;
        button.add_css_class("hovering");
    });
    motion->signal_leave().connect([&button, &flag] {
        flag = false;
        button.remove_css_class("hovering");
    });
    button.add_controller(motion);
}

void FindBar::appeared() {
    // Hover starts afresh each time the bar shows.
    isHoveringPrev_ = isHoveringNext_ = isHoveringClose_ = false;
    for (Gtk::Button* button : {&previous_, &next_, &close_}) button->remove_css_class("hovering");
}

}  // namespace quillmere
