// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preferences/DiscreteDefaultBadge.h"
#include "preferences/SelectableCard.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// A selectable picture card: a 110 × 64 picture drawn by the caller, outlined in the accent
// colour while chosen, with an optional "DEFAULT" badge, above its title. The chosen card's
// title sits on the capsule of its group, which the caller's SlidingPill draws behind
// titleAnchor().
class TavrishVisualCard final : public SelectableCard {
public:
    TavrishVisualCard(const std::string& title, const std::optional<std::string>& helpText, bool isDefault,
                      bool isSelected, std::string group, std::unique_ptr<Gtk::Widget> graphic,
                      std::function<void()> action);

    [[nodiscard]] const std::string& group() const { return group_; }
    // Where the group's capsule goes when this card is chosen.
    [[nodiscard]] Gtk::Widget& titleAnchor() { return title_; }
    [[nodiscard]] Gtk::Widget& graphic() { return *graphic_; }
    [[nodiscard]] bool hasBadge() const { return badge_ != nullptr; }

    static constexpr int kPictureWidth = 110;
    static constexpr int kPictureHeight = 64;

private:
    void refresh() override;

    std::string group_;
    // Owned; declared before the containers holding them, so they go after them.
    std::unique_ptr<Gtk::Widget> graphic_;
    std::unique_ptr<DiscreteDefaultBadge> badge_;
    // Child widgets.
    Gtk::Box column_;
    Gtk::Overlay picture_;
    Gtk::Box outline_;
    Gtk::Label title_;
};

}  // namespace quillmere
