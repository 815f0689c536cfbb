// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScopedConnection.h"
#include "view/FindController.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The floating capsule of find in the document: a search field, the match count, previous and
// next buttons and a close button. It edits the controller's query, shows its counters and calls
// its operations; every change of the query while the bar is open searches. Return steps to the
// next match, Shift+Return to the previous one, Escape closes.
class FindBar final : public Gtk::Box {
public:
    static constexpr int kHeight = 36;
    static constexpr int kFieldWidth = 175;
    static constexpr int kCountWidth = 78;
    static constexpr int kButtonSize = 24;

    // The count as the bar reads it: none for an empty query, "Searching…" while a search with
    // no count yet waits for its answer, "No matches", or "2 of 7".
    [[nodiscard]] static std::optional<std::string> matchLabel(std::string_view query, int matchCount, int currentMatch,
                                                               bool isSearching);

    explicit FindBar(std::shared_ptr<FindController> controller);
    ~FindBar() override;
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    [[nodiscard]] std::optional<std::string> matchLabel() const;
    // Moves the keyboard focus into the search field.
    void focusField();
    [[nodiscard]] bool isFieldFocused();

    [[nodiscard]] bool isHoveringClose() const { return isHoveringClose_; }
    [[nodiscard]] bool isHoveringPrev() const { return isHoveringPrev_; }
    [[nodiscard]] bool isHoveringNext() const { return isHoveringNext_; }

    [[nodiscard]] Gtk::Entry& field() { return field_; }
    [[nodiscard]] Gtk::Label& countLabel() { return count_; }
    [[nodiscard]] Gtk::Button& previousButton() { return previous_; }
    [[nodiscard]] Gtk::Button& nextButton() { return next_; }
    [[nodiscard]] Gtk::Button& closeButton() { return close_; }

private:
    void propertyChanged(FindController::Property property);
    void refreshCount();
    void fieldChanged();
    void trackHover(Gtk::Button& button, bool& flag);
    void appeared();

    // Child widgets
    Gtk::Image icon_;
    Gtk::Entry field_;
    Gtk::Label count_;
    Gtk::Box steps_;
    Gtk::Button previous_;
    Gtk::Button next_;
    Gtk::Button close_;

    // Owned
    std::shared_ptr<FindController> controller_;
    platform::ScopedConnection changed_;
    bool isHoveringClose_ = false;
    bool isHoveringPrev_ = false;
    bool isHoveringNext_ = false;
    // Set while the field shows a query the controller set, so it is not written back.
    bool syncingField_ = false;
};

}  // namespace quillmere
