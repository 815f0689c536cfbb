// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/label.h>

namespace quillmere {

// The small "DEFAULT" capsule marking the factory choice; it stands 4.5 px inside the corner it
// is placed in.
class DiscreteDefaultBadge final : public Gtk::Label {
public:
    DiscreteDefaultBadge();
};

}  // namespace quillmere
