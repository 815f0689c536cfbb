// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ViewStyle.h"

#include "view/ReadingStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace quillmere {

namespace {

// Sizes are logical pixels. Colours follow libadwaita's named colours, so light and dark both hold.
constexpr std::string_view kStyleSheet = R"css(
/* The window backdrop; without behind-window blur a translucent colour stands in for the thick
   material. */
.quillmere-backdrop.solid { background-color: @view_bg_color; }
.quillmere-backdrop.translucent { background-color: alpha(@window_bg_color, 0.94); }
.quillmere-backdrop.opaque { background-color: @view_bg_color; }
window.quillmere-chromeless {
  background-color: transparent;
}

/* The source editor: no background of its own, so the window backdrop shows through. */
scrolledwindow.quillmere-source-scroller,
textview.quillmere-source,
textview.quillmere-source > text {
  background: none;
}
textview.quillmere-source {
  color: alpha(@view_fg_color, 0.92);
  caret-color: @accent_color;
}
textview.quillmere-source > text > selection {
  background-color: alpha(@accent_bg_color, 0.25);
}

/* Compact overlay scrollbars: a hairline at rest, a slim bar when hovered. */
scrolledwindow.quillmere-compact-scroller > scrollbar.vertical > range > trough > slider {
  min-width: 6px;
}
scrolledwindow.quillmere-compact-scroller > scrollbar.vertical.overlay-indicator:not(.dragging):not(.hovering) > range > trough > slider {
  min-width: 3px;
}

/* The header band with the window controls at its ends. */
.quillmere-titlebar > windowhandle > box > windowcontrols.start:not(.empty) {
  margin-left: 12px;
}
.quillmere-titlebar > windowhandle > box > windowcontrols.end:not(.empty) {
  margin-right: 12px;
}

/* Key badge. */
label.quillmere-kbd-badge {
  font-size: 11px;
  font-weight: 500;
  letter-spacing: 0.4px;
  color: alpha(currentColor, 0.75);
  padding: 2px 5.5px;
  border-radius: 4.5px;
  background-color: alpha(@window_fg_color, 0.07);
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.12);
}

/* Document title: a flat button whose hover background the widget draws with its spring. */
button.quillmere-title-button,
button.quillmere-title-button:hover,
button.quillmere-title-button:active,
button.quillmere-title-button:checked {
  padding: 0;
  min-height: 0;
  min-width: 0;
  border-radius: 6px;
  background: none;
  box-shadow: none;
}
label.quillmere-title-text {
  font-size: 13px;
  font-weight: 600;
}
label.quillmere-title-edited {
  font-size: 11.5px;
  font-weight: 400;
}
image.quillmere-title-chevron {
  opacity: 0.85;
}

/* Edit-mode button: flat until hovered. */
button.quillmere-edit-mode-button {
  min-height: 31px;
  padding: 0 7.5px;
  border-radius: 6.5px;
  background-color: transparent;
  box-shadow: none;
  transition: background-color 200ms cubic-bezier(0.25, 0.46, 0.45, 0.94);
}
button.quillmere-edit-mode-button:hover,
button.quillmere-edit-mode-button:active {
  background-color: alpha(@window_fg_color, 0.07);
}
label.quillmere-edit-mode-word {
  font-size: 12px;
  font-weight: 500;
  color: @window_fg_color;
}

/* Header update button: blue, borderless, a rounded hover shape. */
button.quillmere-update-button {
  min-height: 30px;
  padding: 0;
  border-radius: 7px;
  color: @blue_3;
  background-color: transparent;
  box-shadow: none;
}
button.quillmere-update-button:hover {
  background-color: alpha(@blue_3, 0.1);
}
button.quillmere-update-button:disabled {
  color: @blue_3;
}
label.quillmere-update-label {
  font-size: 12px;
  font-weight: 500;
}

/* Feedback overlays: translucent capsules with a hairline edge and a soft shadow. */
box.quillmere-hud {
  border-radius: 9999px;
  background-color: alpha(mix(@popover_bg_color, @window_fg_color, 0.035), 0.9);
  color: @window_fg_color;
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.08),
              0 3px 10px alpha(black, 0.08),
              0 1px 2px alpha(black, 0.04);
}
box.quillmere-mode-hud {
  padding: 5.5px 10px 5.5px 6px;
}
box.quillmere-action-hud {
  padding: 6px 10px 6px 7px;
}
box.quillmere-hud-badge {
  border-radius: 9999px;
  background-color: alpha(@accent_color, 0.14);
  color: @accent_color;
}
label.quillmere-hud-caption {
  font-size: 12px;
  font-weight: 600;
}
label.quillmere-hud-title {
  font-size: 12.5px;
  font-weight: 600;
}
box.quillmere-hud-divider {
  min-width: 1px;
  background-color: alpha(@window_fg_color, 0.12);
}

/* Find bar: a translucent capsule with a hairline edge, an outer and a close shadow. */
box.quillmere-find-bar {
  min-height: 36px;
  padding: 0 6px 0 10px;
  border-radius: 9999px;
  background-color: alpha(mix(@popover_bg_color, @window_fg_color, 0.035), 0.9);
  color: @window_fg_color;
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.09),
              0 4px 12px alpha(black, 0.1),
              0 1px 2px alpha(black, 0.05);
}
image.quillmere-find-icon {
  color: alpha(@window_fg_color, 0.55);
}
entry.quillmere-find-field,
entry.quillmere-find-field:focus-within {
  min-height: 0;
  padding: 0 2px;
  background: none;
  box-shadow: none;
  outline-style: none;
  outline-width: 0;
  font-size: 13px;
}
label.quillmere-find-count {
  font-size: 11.5px;
  font-weight: 500;
  color: alpha(@window_fg_color, 0.55);
  opacity: 1;
  transition: opacity 120ms ease-in-out;
}
label.quillmere-find-count.no-matches {
  color: alpha(@error_color, 0.85);
}
label.quillmere-find-count.absent {
  opacity: 0;
}
/* Its buttons: a grey square or circle and a darker symbol while the pointer is over them. */
button.quillmere-find-step,
button.quillmere-find-close {
  min-width: 24px;
  min-height: 24px;
  padding: 0;
  background: none;
  box-shadow: none;
  color: alpha(@window_fg_color, 0.55);
  transition: none;
}
button.quillmere-find-step {
  border-radius: 5px;
}
button.quillmere-find-close {
  border-radius: 9999px;
}
button.quillmere-find-step.hovering,
button.quillmere-find-close.hovering {
  background-color: alpha(@window_fg_color, 0.055);
  color: @window_fg_color;
}
)css";

}  // namespace

void ViewStyle::ensureInstalled() {
    // The provider lives for the whole process and is set only once it is installed, so every
    // later call returns at the first check.
    static Glib::RefPtr<Gtk::CssProvider> provider;
    if (provider) return;
    auto display = Gdk::Display::get_default();
    // Without a default display nothing is stored, so a later call made once a display exists
    // installs the sheet then.
    if (!display) return;
    provider = Gtk::CssProvider::create();
    // The sheet is the widget rules above followed by the reading colours from ReadingStyle,
    // joined once by css().
    provider->load_from_data(css());
    // Application priority lets these rules override the theme's rules for the same widgets, such
    // as its button backgrounds and paddings, while staying under user-level style sheets.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

const std::string& ViewStyle::css() {
    // A function-local static is built once, on the first call, and the same string is returned by
    // reference after that, so it stays valid for the provider.
    static const std::string sheet = std::string(kStyleSheet) + ReadingStyle::css();
    return sheet;
}

}  // namespace quillmere
