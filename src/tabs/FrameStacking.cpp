// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/FrameStacking.h"

#include <gtkmm/window.h>

#include <gdk/x11/gdkx.h>

namespace quillmere {

void orderJustBelow(Gtk::Window& window, Gtk::Window& above) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    GdkSurface* aboveSurface = gtk_native_get_surface(GTK_NATIVE(above.gobj()));
    if (!surface || !aboveSurface || surface == aboveSurface) return;
    GdkDisplay* display = gdk_surface_get_display(surface);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    // Raised, then `above` raised over it: window managers honour raise requests without
    // moving the focus (openbox ignores restacking relative to a sibling from applications).
    XRaiseWindow(xdisplay, gdk_x11_surface_get_xid(surface));
    XRaiseWindow(xdisplay, gdk_x11_surface_get_xid(aboveSurface));
    XFlush(xdisplay);
}

}  // namespace quillmere
