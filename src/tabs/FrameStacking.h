// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace Gtk {
class Window;
}

namespace quillmere {

// Puts `window` just below `above` in the window manager's stacking order without giving it the
// keyboard, so a settings window in front stays in front and key. Only on X11; elsewhere the
// compositor decides.
void orderJustBelow(Gtk::Window& window, Gtk::Window& above);

}  // namespace quillmere
