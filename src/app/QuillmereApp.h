// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppDelegate.h"

#include <giomm/menumodel.h>
#include <glibmm/refptr.h>

#include <string_view>
#include <vector>

namespace Gio {
class ActionMap;
}
namespace Gtk {
class Application;
class MenuButton;
}  // namespace Gtk

namespace quillmere {

// The application: it installs the delegate and the menu commands, which are application
// actions ("app.<name>") with their accelerators, reached from a menu button in the document
// window's header. "New Tab" and the Tabs menu exist only while documents open as tabs, and
// follow the stored window opening mode while the program runs.
class QuillmereApp final {
public:
    // One menu command.
    struct Command final {
        std::string_view name;         // the action's name
        std::string_view title;        // its menu title
        std::string_view accelerator;  // GTK accelerator, or empty
        bool onlyWithTabs = false;
        // The same keys as a keyboard reports them when Shift changes the key ("braceright"
        // for Shift+"]"), which the accelerator above does not match.
        std::string_view shiftedAccelerator;
    };

    QuillmereApp() = default;
    QuillmereApp(const QuillmereApp&) = delete;
    QuillmereApp& operator=(const QuillmereApp&) = delete;

    // Runs the application until it quits; the exit status.
    int run(int argc, char** argv);
    [[nodiscard]] AppDelegate& delegate() { return delegate_; }

    // The commands in the order of their menu.
    [[nodiscard]] static const std::vector<Command>& commands();
    // Adds every command to `actions` as an action, and its accelerator to `app` when given.
    static void installCommands(Gio::ActionMap& actions, Gtk::Application* app);
    // The menu of the commands. The same model for every caller; it changes in place.
    [[nodiscard]] static Glib::RefPtr<Gio::MenuModel> menuModel();
    // A menu button showing menuModel(), for the leading end of a document window's header.
    [[nodiscard]] static Gtk::MenuButton* makeMenuButton();
    // Lets the document actions reach the tab groups: a duplicate opens beside its window, a
    // moved file's tab follows. Done at start-up.
    static void installDocumentActionRoutes();
    // Gives the lower layers what they reach through hooks: a document window's content and its
    // tab group. Done before the first document opens.
    static void installLayerHooks();

private:
    AppDelegate delegate_;
};

}  // namespace quillmere
