// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/PreferencesStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace quillmere {

namespace {

// Sizes are logical pixels. The label colours: primary @window_fg_color, secondary that at 55 %;
// the quaternary label and separator colours are the foreground at 12 %; the control background
// is @view_bg_color. Hover fades follow a short spring's curve.
constexpr std::string_view kStyleSheet = R"css(
.quillmere-settings {
  color: @window_fg_color;
}
.quillmere-settings-title {
  font-size: 13px;
  font-weight: 400;
  color: @window_fg_color;
}
.quillmere-settings-subtitle {
  font-size: 11.5px;
  color: alpha(@window_fg_color, 0.4675);
}
.quillmere-settings-subtitle.picker {
  color: alpha(@window_fg_color, 0.495);
}
.quillmere-settings-group-icon {
  color: alpha(@window_fg_color, 0.55);
}
.quillmere-settings-group-title {
  font-size: 13px;
  font-weight: 600;
}

/* The card behind every group of settings. */
.quillmere-settings-card {
  border-radius: 10px;
  background-color: alpha(@view_bg_color, 0.42);
  box-shadow: inset 0 0 0 0.5px alpha(white, 0.06);
}
separator.quillmere-settings-divider {
  opacity: 0.2;
  margin: 0 16px;
  background-color: alpha(@window_fg_color, 0.55);
  min-height: 1px;
}

/* The keyboard focus of every control: the accent ring of the desktop's own buttons, drawn
   around the control's shape. */
button.quillmere-segment,
button.quillmere-picture-card,
button.quillmere-width-card,
button.quillmere-stepper,
button.quillmere-size-reset,
button.quillmere-reset-defaults {
  outline: 0 solid transparent;
  outline-offset: 2px;
}
button.quillmere-segment:focus-visible,
button.quillmere-picture-card:focus-visible,
button.quillmere-width-card:focus-visible,
button.quillmere-stepper:focus-visible,
button.quillmere-size-reset:focus-visible,
button.quillmere-reset-defaults:focus-visible {
  outline: 2px solid alpha(@accent_color, 0.6);
}
button.quillmere-segment:focus-visible {
  outline-offset: -2px;
}
button.quillmere-size-reset {
  border-radius: 5px;
}

/* Segmented controls: a tinted tray, fixed segments, a raised pill. */
.quillmere-segment-tray {
  padding: 2.5px;
  border-radius: 7px;
  background-color: alpha(@window_fg_color, 0.0504);
}
button.quillmere-segment {
  min-width: 80px;
  min-height: 24px;
  padding: 0;
  margin: 0;
  border-radius: 5px;
  background: none;
  box-shadow: none;
  color: alpha(@window_fg_color, 0.55);
  font-size: 12px;
  font-weight: 400;
  transition: background-color 180ms cubic-bezier(0.2, 0.8, 0.3, 1), color 180ms cubic-bezier(0.2, 0.8, 0.3, 1);
}
button.quillmere-segment.hovering {
  background-color: alpha(@view_bg_color, 0.4);
  color: @window_fg_color;
}
button.quillmere-segment.selected {
  background: none;
  color: @window_fg_color;
  font-weight: 500;
}
button.quillmere-segment image {
  -gtk-icon-size: 11px;
}
.quillmere-segment-pill {
  border-radius: 5px;
  background-color: @view_bg_color;
  box-shadow: inset 0 0 0 0.5px alpha(white, 0.1), 0 1px 3px alpha(black, 0.12);
}

/* Picture cards. */
button.quillmere-picture-card,
button.quillmere-width-card {
  padding: 0;
  margin: 0;
  background: none;
  box-shadow: none;
  border-radius: 8px;
  transition: none;
}
.quillmere-picture-frame {
  border-radius: 8px;
}
.quillmere-picture-outline {
  border-radius: 8px;
  box-shadow: inset 0 0 0 0.75px alpha(@window_fg_color, 0.066);
}
.quillmere-picture-outline.selected {
  box-shadow: inset 0 0 0 1.5px @accent_color;
}
.quillmere-card-title {
  padding: 3px 10px;
  border-radius: 9999px;
  font-size: 11.5px;
  font-weight: 400;
  color: alpha(@window_fg_color, 0.55);
}
.quillmere-card-title.selected {
  font-weight: 500;
  color: @window_fg_color;
}
.quillmere-card-title.hovering:not(.selected) {
  background-color: alpha(@window_fg_color, 0.036);
}
/* The capsule under the chosen card's title, and the pill under the chosen width's names. */
.quillmere-card-capsule,
.quillmere-width-pill {
  border-radius: 9999px;
  background-color: white;
  box-shadow: inset 0 0 0 0.75px alpha(@window_fg_color, 0.054), 0 0.5px 3px alpha(black, 0.04);
}
.quillmere-width-pill {
  border-radius: 6px;
}
.dark .quillmere-card-capsule,
.dark .quillmere-width-pill {
  background-color: alpha(@view_bg_color, 0.95);
  box-shadow: inset 0 0 0 0.5px alpha(white, 0.12), 0 1px 4px alpha(black, 0.15);
}

/* The "DEFAULT" badge in the corner of a picture. */
label.quillmere-default-badge {
  margin: 4.5px;
  padding: 2px 5px;
  border-radius: 9999px;
  font-size: 7.5px;
  font-weight: 700;
  letter-spacing: 0.4px;
  color: alpha(@window_fg_color, 0.65);
  background-color: alpha(@window_bg_color, 0.88);
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.054), 0 0.5px 3px alpha(black, 0.08);
}

/* Column width cards. */
.quillmere-width-names {
  padding: 4px 10px;
  border-radius: 6px;
}
.quillmere-width-names.hovering:not(.selected) {
  background-color: alpha(@window_fg_color, 0.042);
}
.quillmere-width-title {
  font-size: 11.5px;
  font-weight: 400;
  color: alpha(@window_fg_color, 0.55);
}
.quillmere-width-names.selected .quillmere-width-title {
  font-weight: 500;
  color: @window_fg_color;
}
.quillmere-width-label {
  font-family: monospace;
  font-size: 10px;
  color: alpha(@window_fg_color, 0.4125);
}
.quillmere-width-outline-frame {
  border-radius: 6px;
}
.quillmere-width-outline {
  border-radius: 6px;
  box-shadow: inset 0 0 0 0.75px alpha(@window_fg_color, 0.066);
}
.quillmere-width-outline.selected {
  box-shadow: inset 0 0 0 1.5px @accent_color;
}

/* The font size row: step buttons, reset, readout. */
button.quillmere-stepper {
  min-width: 22px;
  min-height: 22px;
  padding: 0;
  border-radius: 5px;
  color: alpha(@window_fg_color, 0.55);
  background-color: alpha(@window_fg_color, 0.0264);
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.036);
  transition: background-color 180ms cubic-bezier(0.2, 0.8, 0.3, 1), color 180ms cubic-bezier(0.2, 0.8, 0.3, 1),
              box-shadow 180ms cubic-bezier(0.2, 0.8, 0.3, 1);
}
button.quillmere-stepper.hovering {
  color: @window_fg_color;
  background-color: alpha(@window_fg_color, 0.066);
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.072);
}
.dark button.quillmere-stepper {
  background-color: alpha(white, 0.06);
}
.dark button.quillmere-stepper.hovering {
  background-color: alpha(white, 0.14);
}
button.quillmere-stepper:disabled,
.dark button.quillmere-stepper:disabled {
  color: alpha(@window_fg_color, 0.1375);
  background-color: transparent;
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.0144);
}
button.quillmere-stepper image,
button.quillmere-size-reset image {
  -gtk-icon-size: 9.5px;
}
button.quillmere-size-reset {
  min-width: 20px;
  min-height: 20px;
  padding: 0;
  background: none;
  box-shadow: none;
  color: alpha(@window_fg_color, 0.55);
  transition: none;
}
scale.quillmere-size-slider {
  min-width: 180px;
  padding: 0;
}
label.quillmere-size-readout {
  font-family: monospace;
  font-size: 11.5px;
  font-weight: 500;
}

/* "Reset to Defaults". */
button.quillmere-reset-defaults {
  padding: 5.5px 11px;
  min-height: 0;
  border-radius: 6px;
  font-size: 11.5px;
  font-weight: 500;
  color: alpha(@window_fg_color, 0.55);
  background-color: alpha(@window_fg_color, 0.048);
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.024);
  transition: none;
}
button.quillmere-reset-defaults.hovering {
  color: alpha(@window_fg_color, 0.85);
  background-color: alpha(@window_fg_color, 0.084);
  box-shadow: inset 0 0 0 0.5px alpha(@window_fg_color, 0.048);
}
button.quillmere-reset-defaults image {
  -gtk-icon-size: 10px;
}

/* Shortcuts. */
.quillmere-shortcut-title {
  font-size: 13px;
}
.quillmere-shortcut-subtitle {
  font-size: 11.5px;
  color: alpha(@window_fg_color, 0.4675);
}

/* About. */
.quillmere-about-name {
  font-size: 17px;
  font-weight: 600;
}
.quillmere-about-version {
  font-size: 11px;
  color: alpha(@window_fg_color, 0.55);
}
.quillmere-about-tagline {
  font-size: 13px;
  color: alpha(@window_fg_color, 0.55);
}
.quillmere-signature-caption {
  font-size: 7.5px;
  font-weight: 600;
  letter-spacing: 1px;
  color: alpha(@window_fg_color, 0.22);
}
.quillmere-signature-name {
  padding: 6.5px;
  border-radius: 7px;
  font-size: 14.5px;
  color: alpha(@window_fg_color, 0.3575);
  text-shadow: 0 0 0 alpha(rgb(216, 160, 255), 0);
  background-color: alpha(rgb(168, 85, 247), 0);
  box-shadow: inset 0 0 0 0.5px alpha(rgb(216, 160, 255), 0);
  transition: color 200ms cubic-bezier(0.2, 0.8, 0.3, 1), text-shadow 200ms cubic-bezier(0.2, 0.8, 0.3, 1),
              background-color 200ms cubic-bezier(0.2, 0.8, 0.3, 1), box-shadow 200ms cubic-bezier(0.2, 0.8, 0.3, 1);
}
.quillmere-signature.hovering .quillmere-signature-name {
  color: rgb(142, 65, 230);
  text-shadow: 0 0 6px alpha(rgb(216, 160, 255), 0.12);
  background-color: alpha(rgb(168, 85, 247), 0.03);
  box-shadow: inset 0 0 0 0.5px alpha(rgb(216, 160, 255), 0.14);
}
.dark .quillmere-signature.hovering .quillmere-signature-name {
  color: rgb(226, 200, 255);
  text-shadow: 0 0 6px alpha(rgb(216, 160, 255), 0.22);
  background-color: alpha(rgb(168, 85, 247), 0.05);
  box-shadow: inset 0 0 0 0.5px alpha(rgb(216, 160, 255), 0.2);
}
)css";

}  // namespace

// Installs the sheet on the default display through one process-wide provider. A call before any
// display exists changes nothing and can be repeated later. Once a call has installed it, every
// later call returns at the first check. Its rules act only on widgets that carry the matching
// classes. PreferencesView adds "quillmere-settings" to itself, "dark" to itself in the dark
// scheme (followScheme), and "hovering" on the reset button and the credit while the pointer is
// over them.
void PreferencesStyle::ensureInstalled() {
    // Function-local static: the provider lives until the process ends and is shared by every
    // call. A non-null value is the only record that the sheet is already on a display.
    static Glib::RefPtr<Gtk::CssProvider> provider;
    // Already installed, so nothing is loaded or added again. This keeps the same rules from being
    // stacked on the display a second time.
    if (provider) return;
    auto display = Gdk::Display::get_default();
    // With no default display yet, for example before GTK has opened one, return before creating a
    // provider. The static stays null, so the next call tries again.
    if (!display) return;
    // The provider is stored before the sheet is loaded and added, so from here on later calls
    // treat the sheet as installed.
    provider = Gtk::CssProvider::create();
    // load_from_data takes an owning string, so the view is copied into one. The sheet builds its
    // colours from libadwaita's named colours (@window_fg_color, @view_bg_color, @accent_color,
    // @window_bg_color) mixed with alpha(). That is why one rule serves light and dark, and only
    // rules prefixed with ".dark" differ. State classes such as "selected", "hovering" and
    // ":disabled" change colour, weight and shadow. The 180 ms and 200 ms transitions animate
    // those changes where they are declared.
    provider->load_from_data(std::string(kStyleSheet));
    // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION ranks above the theme and settings priorities, so
    // these rules win over libadwaita's own button and label styling. A user style sheet at the
    // higher USER priority still overrides them. The provider stays on the display, since nothing
    // here removes it.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Returns a view of the static literal, valid for the whole program and independent of any
// display. It can be read without a display, unlike ensureInstalled.
std::string_view PreferencesStyle::css() { return kStyleSheet; }

}  // namespace quillmere
