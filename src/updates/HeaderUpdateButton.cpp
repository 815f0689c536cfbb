// SPDX-License-Identifier: GPL-3.0-or-later
#include "updates/HeaderUpdateButton.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/popovermenu.h>

#include "platform/MainQueue.h"
#include <sigc++/adaptors/track_obj.h>

#include <numbers>

namespace quillmere {

namespace {
// The wide size fits the icon and the state text with 8 px of margin at each end; the narrow width
// equals kHeight, so a button without its label is 30 × 30 and square.
constexpr int kWideWidth = 148;
constexpr int kNarrowWidth = 30;
constexpr int kHeight = 30;

// States in which the button is disabled: while downloading, preparing or restarting, a click has
// nothing to start, so only available and ready stay clickable.
bool isBusy(AppUpdates::HeaderState state) {
    return state == AppUpdates::HeaderState::downloading || state == AppUpdates::HeaderState::preparing ||
           state == AppUpdates::HeaderState::restarting;
}
}  // namespace

HeaderUpdateButton::HeaderUpdateButton(AppUpdates& updates) : updates_(updates) {
    button_.set_has_frame(false);
    button_.add_css_class("quillmere-update-button");
    button_.set_size_request(kWideWidth, kHeight);
    set_valign(Gtk::Align::CENTER);
    content_.set_valign(Gtk::Align::CENTER);
    content_.set_halign(Gtk::Align::CENTER);
    symbol_.set_pixel_size(15);
    spinner_.set_size_request(16, 16);
    ring_.set_content_width(16);
    ring_.set_content_height(16);
    ring_.set_draw_func(sigc::mem_fun(*this, &HeaderUpdateButton::drawRing));
    label_.add_css_class("quillmere-update-label");
    label_.set_ellipsize(Pango::EllipsizeMode::NONE);
    content_.append(symbol_);
    content_.append(spinner_);
    content_.append(ring_);
    content_.append(label_);
    button_.set_child(content_);
    append(button_);
    // A left click hands control to the driver, which decides from its own state what to start or
    // continue; with no driver in the model the click does nothing.
    button_.signal_clicked().connect([this] {
        if (auto* driver = updates_.driver()) driver->activateInline();
    });

    // The popover's item names "update.cancel-download", and the popover is parented to this box,
    // so the action is found by looking up from the popover through this group.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("cancel-download", [this] { cancelDownload(); });
    insert_action_group("update", actions);
    auto press = Gtk::GestureClick::create();
    press->set_button(3);
    press->signal_pressed().connect([this](int, double x, double y) {
        // Outside the downloading state a right click opens nothing.
        if (!offersCancelDownload()) return;
        // Made for each showing and gone once closed, so the button never holds a child of its own.
        auto model = Gio::Menu::create();
        model->append("Cancel Download", "update.cancel-download");
        auto* menu = new Gtk::PopoverMenu(model);
        menu->set_parent(*this);
        menu->set_has_arrow(false);
        menu->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
        // Deletion waits for the main queue so the popover is not destroyed while its own closed
        // handler is still running; unparent comes first because a parented widget must be
        // detached before it goes.
        menu->signal_closed().connect([menu] {
            platform::MainQueue::async([menu] {
                menu->unparent();
                delete menu;
            });
        });
        menu->popup();
    });
    add_controller(press);

    // Every model change re-renders the button; the direct refresh below applies the state as it
    // is now, since no change has been emitted yet.
    changed_ = updates_.signalChanged().connect([this] { refresh(); });
    refresh();
}

void HeaderUpdateButton::setShowsLabel(bool showsLabel) {
    // Skipping an unchanged value avoids a needless refresh.
    if (showsLabel_ == showsLabel) return;
    showsLabel_ = showsLabel;
    refresh();
}

std::string HeaderUpdateButton::helpText(AppUpdates::HeaderState state, const std::string& version) {
    return AppUpdates::stateText(state) + " \u00B7 Quillmere " + version;
}

bool HeaderUpdateButton::offersCancelDownload() const {
    return updates_.headerState() == AppUpdates::HeaderState::downloading;
}

// takeCancellation leaves the driver's callback empty, so a second Cancel Download finds nothing
// and the cancellation runs at most once.
void HeaderUpdateButton::cancelDownload() {
    auto* driver = updates_.driver();
    if (!driver || !offersCancelDownload()) return;
    if (auto cancel = driver->takeCancellation()) cancel();
}

void HeaderUpdateButton::refresh() {
    const auto& version = updates_.availableVersion();
    // The whole control is hidden whenever no version is offered, and nothing else is updated
    // until one is.
    set_visible(version.has_value());
    if (!version) return;
    const auto state = updates_.headerState();
    // Restarting is busy but not progressing, so it keeps the symbol and stays disabled. While
    // downloading or preparing, a known progress (say 0.4) shows the ring and an unknown one shows
    // the spinner.
    const bool progressing =
        state == AppUpdates::HeaderState::downloading || state == AppUpdates::HeaderState::preparing;
    const bool determinate = progressing && updates_.downloadProgress().has_value();
    symbol_.set_visible(!progressing);
    // Progressing states hide the symbol, so this choice matters only for available (download
    // icon) and for ready or restarting (refresh icon).
    symbol_.set_from_icon_name(state == AppUpdates::HeaderState::available ? "folder-download-symbolic"
                                                                           : "view-refresh-symbolic");
    spinner_.set_visible(progressing && !determinate);
    spinner_.set_spinning(progressing && !determinate);
    ring_.set_visible(determinate);
    // The ring redraws even when its visibility is unchanged, so a new progress value reaches the
    // screen.
    ring_.queue_draw();
    label_.set_text(AppUpdates::stateText(state));
    label_.set_visible(showsLabel_);
    content_.set_margin_start(showsLabel_ ? 8 : 0);
    content_.set_margin_end(showsLabel_ ? 8 : 0);
    button_.set_size_request(showsLabel_ ? kWideWidth : kNarrowWidth, kHeight);
    button_.set_sensitive(!isBusy(state));
    const auto help = helpText(state, *version);
    set_tooltip_text(help);
    // The accessible label carries the same text as the tooltip, which names the state even when
    // the label is hidden and only the icon shows.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, help.c_str(), -1);
}

void HeaderUpdateButton::drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // Missing progress draws an empty ring, and values outside 0–1 are pinned to its ends.
    const double fraction = std::clamp(updates_.downloadProgress().value_or(0), 0.0, 1.0);
    // Half the smaller side less 1.5 keeps the 2 px stroke, which reaches 1 px beyond the radius,
    // inside the area: in 16 × 16 the radius is 6.5.
    const double radius = std::min(width, height) / 2.0 - 1.5;
    const auto colour = ring_.get_style_context()->get_color();
    cr->set_line_width(2);
    cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.25);
    cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * std::numbers::pi);
    cr->stroke();
    cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 1);
    // The arc starts at the top (−π/2) and, with y pointing down, runs clockwise: at 0.25 it ends
    // at angle 0, the three o'clock point.
    cr->arc(width / 2.0, height / 2.0, radius, -std::numbers::pi / 2,
            -std::numbers::pi / 2 + 2 * std::numbers::pi * fraction);
    cr->stroke();
}

void CheckForUpdates::perform(AppUpdates& updates) {
    // An offer already found and still waiting for an answer is shown again rather than starting
    // another check.
    if (auto* driver = updates.driver(); driver && driver->hasPendingReply()) {
        driver->presentOffer();
        return;
    }
    // A check needs both an updater, which a model built without a transport lacks, and canCheck.
    if (auto* updater = updates.updater(); updater && updates.canCheck()) updater->checkForUpdates();
}

Gtk::Button* CheckForUpdates::makeButton(AppUpdates& updates) {
    auto* button = Gtk::make_managed<Gtk::Button>(kTitle);
    button->signal_clicked().connect([&updates] { perform(updates); });
    auto sync = [button, &updates] { button->set_sensitive(updates.canCheck()); };
    // Applies the current state once, since the signal only reports later changes.
    sync();
    // The connection ends with the button.
    updates.signalChanged().connect(sigc::track_obj(sync, *button));
    return button;
}

}  // namespace quillmere
