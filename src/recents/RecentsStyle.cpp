// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RecentsStyle.h"

#include "platform/Appearance.h"

#include <adwaita.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <cstdio>
#include <set>

namespace quillmere {

namespace {

// Template that install expands twice, once per scheme. Each rule starts with "selector", which
// expand scopes under ".light" or ".dark". Tokens of the form "%name:opacity%" become colours, and
// bare upper-case words such as ROWFILL are scheme values that applySchemeValues fills in first.
// Hover rules select on the "hovering" class rather than on the pointer state. The sheet's address
// is also what install remembers it by.
constexpr std::string_view kSheet = R"css(
/* The section's header. Buttons set their labels in bold: every weight is given. */
selector .quillmere-recents-title-icon { color: %sec:0.85%; }
selector label.quillmere-recents-title { font-size: 12px; font-weight: 600; color: %sec:0.9%; }
selector box.quillmere-recents-switch { padding: 2px; border-radius: 6px; background-color: %quat:0.3%; }
selector button.quillmere-recents-mode {
  min-width: 22px; min-height: 18px; padding: 0; border-radius: 4px; border: none;
  background: none; box-shadow: none; color: %sec:0.6%;
  transition: background-color 120ms ease-in-out, color 120ms ease-in-out;
}
selector button.quillmere-recents-mode.hovering { background-color: %quat:0.45%; color: %primary:0.85%; }
selector button.quillmere-recents-mode.selected {
  background-color: %ctl:0.95%; color: %primary:1%; box-shadow: inset 0 0 0 0.5px %sep:0.35%;
}
selector button.quillmere-recents-clear {
  min-height: 22px; padding: 0 7px; border-radius: 6px; border: none; background: none; box-shadow: none;
  color: %sec:0.65%; transition: none;
}
selector button.quillmere-recents-clear.hovering { background-color: %quat:0.45%; color: %primary:0.85%; }
selector button.quillmere-recents-clear image { color: %sec:0.65%; }
selector button.quillmere-recents-clear.hovering image { color: %sec:0.9%; }
selector button.quillmere-recents-clear label { font-size: 11px; font-weight: 400; }

/* The empty state. */
selector image.quillmere-recents-empty-icon { color: %sec:0.4%; }
selector label.quillmere-recents-empty-title { font-size: 12.5px; font-weight: 500; color: %primary:0.75%; }
selector label.quillmere-recents-empty-note { font-size: 11px; font-weight: 400; color: %sec:0.65%; }

/* The information line of rows and cards. */
selector image.quillmere-recent-icon { color: %accent%; opacity: 0.85; }
selector button.quillmere-recent-row.hovering image.quillmere-recent-icon { opacity: 1; }
selector label.quillmere-recent-name { font-size: 12px; font-weight: 600; color: %primary:1%; }
selector label.quillmere-recent-time { font-size: 9.5px; font-weight: 400; color: %sec:0.65%; }
selector image.quillmere-recent-chevron { color: %sec:0.85%; }
selector image.quillmere-recent-folder-icon { color: %sec:0.7%; }
selector label.quillmere-recent-folder { font-size: 10px; font-weight: 500; color: %sec:0.75%; }

/* Rows. */
selector button.quillmere-recent-row {
  min-height: 0; padding: 6.5px 10px; border-radius: 6px; border: none; background: none;
  box-shadow: inset 0 0 0 0.5px transparent; transition: none;
}
selector button.quillmere-recent-row.hovering { background-color: %fg:ROWFILL%; box-shadow: inset 0 0 0 0.5px %sep:ROWEDGE%; }

/* Cards. */
selector button.quillmere-recent-card {
  min-height: 0; padding: 0; border-radius: 7.5px; border: 0.75px solid %fg:CARDEDGE%;
  background: none; box-shadow: none; transition: none;
}
selector button.quillmere-recent-card.hovering { border-color: %fg:CARDEDGEHOVER%; }
selector box.quillmere-recent-card-top { padding: 8.5px 11px; background-color: %white:CARDTOP%; }
selector button.quillmere-recent-card.hovering box.quillmere-recent-card-top { background-color: %white:CARDTOPHOVER%; }
selector box.quillmere-recent-card-divider { min-height: 0.75px; background-color: %fg:CARDEDGE%; }
selector button.quillmere-recent-card.hovering box.quillmere-recent-card-divider { background-color: %fg:CARDEDGEHOVER%; }
selector box.quillmere-recent-card-bottom { padding: 7.5px 11px; background-color: CARDBOTTOM; }
selector button.quillmere-recent-card.hovering box.quillmere-recent-card-bottom { background-color: CARDBOTTOMHOVER; }
selector label.quillmere-recent-preview { font-size: 10.5px; font-weight: 400; color: %fg:PREVIEW%; }
selector label.quillmere-recent-preview.placeholder { color: %sec:0.35%; }
)css";

// Formats with at most 4 significant digits, dropping trailing zeros: 0.5 × 0.6 gives "0.3" and
// 0.55 × 0.85 gives "0.4675".
std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}

// The search resumes after the inserted text, so the replacement is never rescanned and a `to`
// containing `from` cannot loop. For example, each "selector" becomes ".dark" exactly once.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The few values that differ by more than the palette between light and dark.
void applySchemeValues(std::string& sheet, bool dark) {
    // Longer tokens come before their prefixes: were CARDEDGE replaced first, "CARDEDGEHOVER"
    // would become "0.11HOVER" in light. The light CARDBOTTOM values are themselves tokens, which
    // the token scan in expand turns into colours afterwards.
    const std::pair<const char*, const char*> values[] = {
        {"ROWFILL", dark ? "0.08" : "0.045"},
        {"ROWEDGE", dark ? "0.28" : "0.18"},
        {"CARDEDGEHOVER", dark ? "0.55" : "0.28"},
        {"CARDEDGE", dark ? "0.24" : "0.11"},
        {"CARDTOPHOVER", dark ? "0.075" : "1"},
        {"CARDTOP", dark ? "0.04" : "0.95"},
        {"CARDBOTTOMHOVER", dark ? "rgba(255,255,255,0.032)" : "%quat:0.36%"},
        {"CARDBOTTOM", dark ? "rgba(255,255,255,0.018)" : "%ctl:0.6%"},
        {"PREVIEW", dark ? "0.58" : "0.52"},
        {"PANELFILL", dark ? "rgb(33,34,36)" : "rgb(244,245,246)"},
        {"DIVIDERTARGETED", dark ? "0.38" : "0.24"},
    };
    for (const auto& [token, value] : values) replaceAll(sheet, token, value);
}

}  // namespace

// Works in three passes: scheme values first, then the selector prefix, then a single scan that
// turns each percent-delimited token into a CSS colour and copies all other text unchanged.
std::string RecentsStyle::expand(std::string_view sheet, bool dark) {
    std::string text(sheet);
    // This must precede the token scan; otherwise "%fg:ROWFILL%" would reach std::stod as
    // "ROWFILL", which throws.
    applySchemeValues(text, dark);
    replaceAll(text, "selector", dark ? ".dark" : ".light");
    // Base colours: fg is black in light and white in dark. Primary text is 0.85 of fg in both
    // schemes, and secondary is 0.5 in light and 0.55 in dark.
    const char* fg = dark ? "255,255,255" : "0,0,0";
    const double primary = 0.85;
    const double secondary = dark ? 0.55 : 0.5;
    std::string out;
    out.reserve(text.size());
    // at marks the first character not yet copied. Each pass copies the text up to the next '%',
    // then one token.
    for (std::size_t at = 0; at < text.size();) {
        const auto open = text.find('%', at);
        const auto close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        // A '%' with no partner, or none at all, ends the scan, and the rest is copied verbatim.
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        const std::string token = text.substr(open + 1, close - open - 1);
        const auto colon = token.find(':');
        const std::string name = token.substr(0, colon);
        // No colon means full opacity, as in "%accent%"; otherwise the text after the colon is the
        // multiplier.
        const double opacity = colon == std::string::npos ? 1 : std::stod(token.substr(colon + 1));
        const auto rgba = [&](const char* rgb, double alpha) {
            return std::string("rgba(") + rgb + "," + number(alpha) + ")";
        };
        // Opacity multiplies the base alpha. "%sec:0.85%" gives rgba(0,0,0,0.425) in light (0.5 ×
        // 0.85) and rgba(255,255,255,0.4675) in dark. "%quat:0.3%" gives alpha 0.03, since quat
        // and sep share a base of 0.1.
        if (name == "fg") out += rgba(fg, opacity);
        else if (name == "primary") out += rgba(fg, primary * opacity);
        else if (name == "sec") out += rgba(fg, secondary * opacity);
        else if (name == "quat" || name == "sep") out += rgba(fg, 0.1 * opacity);
        else if (name == "ctl") out += rgba(dark ? "30,30,30" : "255,255,255", opacity);
        else if (name == "white") out += rgba("255,255,255", opacity);
        else if (name == "black") out += rgba("0,0,0", opacity);
        else if (name == "accent")
            out += opacity == 1 ? "@accent_color" : "alpha(@accent_color," + number(opacity) + ")";
        else out += text.substr(open, close - open + 1);
        // Scanning resumes after the closing '%', so it is never taken as the opener of the next
        // token.
        at = close + 1;
    }
    return out;
}

// The set is keyed by the sheet's address, not its text, so a sheet at the same address loads only
// once. With no default display it returns before recording anything, so a later call can still
// install. Both expansions share one provider, and the ".light" or ".dark" class on an ancestor
// decides which rules match.
void RecentsStyle::install(std::string_view sheet) {
    static std::set<const char*> installed;
    auto display = Gdk::Display::get_default();
    if (!display || installed.contains(sheet.data())) return;
    installed.insert(sheet.data());
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(expand(sheet, false) + expand(sheet, true));
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The class is set at once from platform::Appearance::isDark, then kept current from libadwaita's
// style manager. Each update removes the other scheme's class before adding its own, so the widget
// holds only one.
void RecentsStyle::followScheme(Gtk::Widget& widget) {
    const auto apply = [](GtkWidget* target) {
        const bool dark = platform::Appearance::isDark();
        gtk_widget_remove_css_class(target, dark ? "light" : "dark");
        gtk_widget_add_css_class(target, dark ? "dark" : "light");
    };
    apply(widget.gobj());
    // Without a display, only the initial class is set and no handler follows later scheme
    // changes.
    if (!gdk_display_get_default()) return;
    // adw_init comes before the default style manager is asked for.
    adw_init();
    // Disconnected when the widget goes.
    g_signal_connect_object(adw_style_manager_get_default(), "notify::dark",
                            G_CALLBACK(+[](AdwStyleManager*, GParamSpec*, GtkWidget* target) {
                                // The handler rereads the manager's dark property instead of using
                                // its arguments, and the target widget arrives as its user data.
                                // The lambda captures nothing, and unary + turns it into the plain
                                // function pointer G_CALLBACK takes.
                                const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
                                gtk_widget_remove_css_class(target, dark ? "light" : "dark");
                                gtk_widget_add_css_class(target, dark ? "dark" : "light");
                            }),
                            widget.gobj(), GConnectFlags(0));
}

// kSheet has one fixed address, so after the first call that finds a display, later calls stop at
// install's set.
void RecentsStyle::ensureInstalled() { install(kSheet); }

}  // namespace quillmere
