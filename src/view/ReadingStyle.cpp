#include "view/ReadingStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <string>

namespace quillmere {

namespace {

void installOnce() {
    static const bool installed = [] {
        auto display = Gdk::Display::get_default();
        if (!display) return false;
        const auto rule = [](ReadingStyle::Colour colour, std::string_view value) {
            return "." + std::string(ReadingStyle::styleClass(colour)) + " { color: " + std::string(value) + "; }\n";
        };
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(rule(ReadingStyle::Colour::ink, ReadingStyle::ink) +
                                 rule(ReadingStyle::Colour::secondary, ReadingStyle::secondary) +
                                 rule(ReadingStyle::Colour::accent, ReadingStyle::accent));
        Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return true;
    }();
    (void)installed;
}

}  // namespace

const char* ReadingStyle::styleClass(Colour colour) {
    switch (colour) {
        case Colour::ink:
            return "reading-ink";
        case Colour::secondary:
            return "reading-secondary";
        case Colour::accent:
            return "reading-accent";
    }
    return "reading-ink";
}

void ReadingStyle::apply(Gtk::Widget& widget, Colour colour) {
    installOnce();
    widget.add_css_class(styleClass(colour));
}

}  // namespace quillmere
