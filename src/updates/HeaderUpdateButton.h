// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScopedConnection.h"
#include "updates/AppUpdates.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

namespace quillmere {

// The header's update control: shown only while an update is offered; starts and continues the
// inline update and shows its state and progress. The button sits in a box that takes the
// right click, so Cancel Download is offered while the button itself is disabled (GTK sends
// no events to a widget that is not sensitive).
class HeaderUpdateButton final : public Gtk::Box {
public:
    explicit HeaderUpdateButton(AppUpdates& updates);

    // Wide headers show the state text beside the icon.
    void setShowsLabel(bool showsLabel);
    [[nodiscard]] bool showsLabel() const { return showsLabel_; }
    // "<state> · Quillmere <version>".
    [[nodiscard]] static std::string helpText(AppUpdates::HeaderState state, const std::string& version);
    [[nodiscard]] std::string labelText() const { return label_.get_text(); }
    [[nodiscard]] bool showsSpinner() const { return spinner_.get_visible(); }
    [[nodiscard]] bool showsProgressRing() const { return ring_.get_visible(); }
    // What the context menu offers now (tests).
    [[nodiscard]] bool offersCancelDownload() const;
    void cancelDownload();
    [[nodiscard]] Gtk::Button& button() { return button_; }

private:
    void refresh();
    void drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    // Borrowed
    AppUpdates& updates_;

    // Child widgets
    Gtk::Button button_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image symbol_;
    Gtk::Spinner spinner_;
    Gtk::DrawingArea ring_;
    Gtk::Label label_;

    // Owned
    bool showsLabel_ = true;
    platform::ScopedConnection changed_;
};

// "Check for Updates…": disabled until a check is possible; reopens an offer still pending.
struct CheckForUpdates final {
    static constexpr const char* kTitle = "Check for Updates\u2026";
    static void perform(AppUpdates& updates);
    // A button for the About tab that follows the model.
    [[nodiscard]] static Gtk::Button* makeButton(AppUpdates& updates);
};

}  // namespace quillmere
