// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuillmereApp.h"

#include "documents/DocumentActionHelper.h"
#include "documents/DocumentHooks.h"
#include "documents/NativeMarkdownDocument.h"
#include "documents/Notifications.h"
#include "platform/Application.h"
#include "platform/Document.h"
#include "platform/LaunchLog.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedConnection.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "preferences/PreferencesWindow.h"
#include "recents/RecentDocumentsStore.h"
#include "recents/SystemRecentDocuments.h"
#include "settings/Settings.h"
#include "tabs/DocumentTabs.h"
#include "updates/AppUpdates.h"
#include "updates/HeaderUpdateButton.h"
#include "view/EmptyDocumentStateView.h"
#include "view/MarkdownReader.h"
#include "view/NativeDocumentContent.h"
#include "view/TransparentTitlebar.h"
#include "welcome/FirstLaunch.h"

#include <giomm/actionmap.h>
#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/application.h>
#include <gtkmm/menubutton.h>
#include <sigc++/adaptors/track_obj.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace quillmere {

using platform::Window;

namespace {

// A key non-document window, such as settings, is closed directly. Otherwise the key window goes
// through performClose, and with no key window the command does nothing.
void closeKeyWindow() {
    if (auto* other = Window::keyNonDocumentWindow()) {
        other->close();
        return;
    }
    if (auto* key = Window::keyWindow()) key->performClose();
}

// Runs the action on the document behind the key window; it does nothing when there is no key
// window or DocumentTabs finds no document for it.
void withKeyDocument(const std::function<void(platform::Document&)>& action) {
    auto* key = Window::keyWindow();
    if (!key) return;
    if (auto document = DocumentTabs::documentOf(*key)) action(*document);
}

// Undo and Redo act on the key window's undo manager, so they follow whichever window is key; a
// window without one ignores them.
void withKeyUndoManager(const std::function<void(platform::UndoManager&)>& action) {
    auto* key = Window::keyWindow();
    if (!key) return;
    if (auto* undoManager = key->undoManager()) action(*undoManager);
}

// View commands are posted as notifications on the default center by name; this function does not
// pick which window handles them.
void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

// Pairs a command's menu description with its action. The entries() table feeds actions,
// accelerators and menu items alike.
struct Entry {
    QuillmereApp::Command command;
    std::function<void()> perform;
};

// "Check for Updates…" is enabled while the update model can check.
void followCanCheck(const Glib::RefPtr<Gio::SimpleAction>& action) {
    // Enables the action from the current state, then re-reads canCheck on each change signal.
    // track_obj ties the slot to the action, so the slot is dropped when the action is destroyed.
    auto& updates = AppUpdates::shared();
    action->set_enabled(updates.canCheck());
    updates.signalChanged().connect(
        sigc::track_obj([action, &updates] { action->set_enabled(updates.canCheck()); }, *action));
}

// The command table, in menu order.
const std::vector<Entry>& entries() {
    // Built once on first call. Fields are positional: name, title, accelerator, then onlyWithTabs
    // and the Shift-reported accelerator where present. item() can only find names that appear
    // here.
    static const std::vector<Entry> table{
        {{"check-for-updates", CheckForUpdates::kTitle, ""}, [] { CheckForUpdates::perform(AppUpdates::shared()); }},
        {{"new-window", "New Window", "<Control>n"}, [] { DocumentTabs::newWindow(); }},
        {{"new-tab", "New Tab", "<Control>t", true}, [] { DocumentTabs::current().newTab(); }},
        {{"open", "Open\u2026", "<Control>o"},
         [] {
             // A new tab on show has an Open panel of its own.
             if (EmptyDocumentStateView::openFromKeyWindow()) return;
             // Otherwise the shared document controller runs its open action; before one exists,
             // Open does nothing.
             if (platform::DocumentController::hasShared()) platform::DocumentController::shared().openDocumentAction();
         }},
        {{"close", "Close", "<Control>w"}, closeKeyWindow},
        {{"save", "Save", "<Control>s"}, [] { withKeyDocument([](auto& document) { document.saveDocument(); }); }},
        {{"save-as", "Save As\u2026", "<Shift><Control>s"},
         [] { withKeyDocument([](auto& document) { document.saveDocumentAs(); }); }},
        {{"undo", "Undo", "<Control>z"}, [] { withKeyUndoManager([](auto& undoManager) { undoManager.undo(); }); }},
        {{"redo", "Redo", "<Shift><Control>z"},
         [] { withKeyUndoManager([](auto& undoManager) { undoManager.redo(); }); }},
        {{"toggle-edit-mode", "Toggle Edit Mode", "<Control>e"}, [] { post(notifications::kToggleEditMode); }},
        {{"copy-all-text", "Copy All Text", "<Shift><Control>c"}, [] { post(notifications::kCopyAllDocumentText); }},
        {{"next-tab", "Next Tab", "<Shift><Control>bracketright", true, "<Control>braceright"},
         [] { DocumentTabs::current().selectRelative(1); }},
        {{"previous-tab", "Previous Tab", "<Shift><Control>bracketleft", true, "<Control>braceleft"},
         [] { DocumentTabs::current().selectRelative(-1); }},
        {{"close-tab", "Close Tab", "", true}, [] { DocumentTabs::current().closeActiveTab(); }},
        // One settings window: a second Ctrl+comma brings the open one to the front.
        {{"settings", "Settings\u2026", "<Control>comma"}, [] { PreferencesWindow::present(); }},
        {{"quit", "Quit", "<Control>q"}, [] { platform::Application::shared().terminate(); }},
    };
    return table;
}

// Builds an item aimed at "app.<name>" with the table's title; for example, "save-as" gives "Save
// As…" on "app.save-as". An unknown name yields an empty RefPtr.
Glib::RefPtr<Gio::MenuItem> item(std::string_view name) {
    for (auto& entry : entries()) {
        if (entry.command.name == name)
            return Gio::MenuItem::create(Glib::ustring(std::string(entry.command.title)),
                                         "app." + std::string(entry.command.name));
    }
    return {};
}

// The menu and the tab-only actions, kept in step with the stored window opening mode.
class CommandMenu final {
public:
    // Created on first use and kept for the rest of the run; installCommands and menuModel share
    // this instance.
    static CommandMenu& shared() {
        static CommandMenu menu;
        return menu;
    }

    [[nodiscard]] Glib::RefPtr<Gio::Menu> root() const { return root_; }

    // A tab-only action starts enabled only if tabs are in use now; later update() calls toggle
    // it.
    void adopt(const Glib::RefPtr<Gio::SimpleAction>& action) {
        tabActions_.push_back(action);
        action->set_enabled(withTabs_);
    }

private:
    // The menu is first built without the tab pieces. Because withTabs_ starts false, the update()
    // call at the end inserts them only when tabs are in use.
    CommandMenu() {
        auto file = Gio::Menu::create();
        file->append_item(item("new-window"));
        file->append_item(item("open"));
        file->append_item(item("close"));
        // Kept so update() can insert and remove "New Tab" at index 1, right after "New Window".
        fileSection_ = file;

        auto save = Gio::Menu::create();
        save->append_item(item("save"));
        save->append_item(item("save-as"));

        auto edit = Gio::Menu::create();
        edit->append_item(item("undo"));
        edit->append_item(item("redo"));

        auto text = Gio::Menu::create();
        text->append_item(item("toggle-edit-mode"));
        text->append_item(item("copy-all-text"));

        auto cycling = Gio::Menu::create();
        cycling->append_item(item("next-tab"));
        cycling->append_item(item("previous-tab"));
        auto closing = Gio::Menu::create();
        closing->append_item(item("close-tab"));
        auto tabsMenu = Gio::Menu::create();
        tabsMenu->append_section(cycling);
        tabsMenu->append_section(closing);
        // The Tabs submenu is built once and kept, so the same section can be inserted and removed
        // any number of times.
        tabsSection_ = Gio::Menu::create();
        tabsSection_->append_submenu("Tabs", tabsMenu);

        // The application's own group: updates, then settings.
        auto settings = Gio::Menu::create();
        settings->append_item(item("check-for-updates"));
        settings->append_item(item("settings"));

        auto quit = Gio::Menu::create();
        quit->append_item(item("quit"));

        root_ = Gio::Menu::create();
        root_->append_section(file);
        root_->append_section(save);
        root_->append_section(edit);
        root_->append_section(text);
        root_->append_section(settings);
        root_->append_section(quit);

        update();
        // Only a change of the window opening mode key triggers update(); other settings are
        // ignored.
        changed_ = platform::UserDefaults::standard().signalChanged().connect([this](const std::string& key) {
            if (key == Settings::kWindowOpeningMode) update();
        });
    }

    void update() {
        const bool withTabs = Settings::usesTabs();
        // Returning early when the mode is unchanged makes insertions and removals alternate
        // strictly. This is why index 1 and kTabsPosition hold exactly the tab pieces whenever
        // they are removed.
        if (withTabs == withTabs_) return;
        withTabs_ = withTabs;
        // "New Tab" follows "New Window"; the Tabs menu comes after the document commands.
        if (withTabs) {
            fileSection_->insert_item(1, item("new-tab"));
            root_->insert_section(kTabsPosition, tabsSection_);
        } else {
            fileSection_->remove(1);
            root_->remove(kTabsPosition);
        }
        // Drops empty action pointers before enabling or disabling the rest.
        std::erase_if(tabActions_, [](const auto& action) { return !action; });
        for (auto& action : tabActions_) action->set_enabled(withTabs);
    }

    // Four sections (file, save, edit, text) come first, so the Tabs section lands just before the
    // updates-and-settings group.
    static constexpr int kTabsPosition = 4;

    Glib::RefPtr<Gio::Menu> root_;
    Glib::RefPtr<Gio::Menu> fileSection_;
    Glib::RefPtr<Gio::Menu> tabsSection_;
    std::vector<Glib::RefPtr<Gio::SimpleAction>> tabActions_;
    bool withTabs_ = false;
    platform::ScopedConnection changed_;
};

// Whether the command line names something to open (a file or a file URI that exists).
bool namesAFile(int argc, char** argv) {
    // Starts at 1 to skip the program name. Empty arguments and options beginning with '-' are
    // ignored.
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (argument.empty() || argument.front() == '-') continue;
        std::error_code error;
        // The error_code overload makes a path that cannot be examined count as "not a file"
        // instead of throwing.
        if (std::filesystem::is_regular_file(argument, error)) return true;
        // Arguments that are not plain paths, such as a file URI, are turned into paths; they
        // count only if they resolve to an existing regular file.
        if (const auto path = platform::commandLinePath(argument);
            path && std::filesystem::is_regular_file(*path, error))
            return true;
    }
    return false;
}

}  // namespace

int QuillmereApp::run(int argc, char** argv) {
    // Hooks go in before the application runs, so they are in place before any document can open.
    installLayerHooks();
    // Also the name under which files are noted in the desktop's recently-used list.
    g_set_application_name(SystemRecentDocuments::kApplicationName);
    auto& application = platform::Application::shared();
    // Starts from the delegate's current hooks and fills in all three before handing them back.
    auto hooks = delegate_.launchHooks();
    hooks.startUpdates = [] { AppUpdates::shared().start(); };
    hooks.observeDocumentBecameKey = [] {
        FirstLaunch::shared().observeDocumentBecameKey([](platform::Window& window) {
            // Only windows whose document is a NativeMarkdownDocument count as document windows
            // for the welcome.
            return bool(std::dynamic_pointer_cast<NativeMarkdownDocument>(
                platform::DocumentController::shared().documentForWindow(window)));
        });
    };
    hooks.presentFirstLaunch = [](bool welcome) { FirstLaunch::shared().present(welcome); };
    delegate_.setLaunchHooks(std::move(hooks));
    // The connection is scoped to run(): the startup handler is disconnected once run returns.
    const platform::ScopedConnection startup = application.signalStartup().connect([&application, argc, argv] {
        // Only the first instance starts up. The web process starts before the rest, so it loads
        // the reader page while the commands, the menu and the first window are built.
        if (namesAFile(argc, argv)) {
            MarkdownReader::prepare();
            platform::LaunchLog::step("reader page requested");
        }
        // Without a GTK application object no commands are installed at all.
        if (auto app = application.gtk()) installCommands(*app, app.get());
        installDocumentActionRoutes();
        // Each document window's header gets a fresh menu button, and all of them show the same
        // menu model.
        TransparentTitlebar::setLeadingWidgetFactory([] { return makeMenuButton(); });
        platform::LaunchLog::step("commands and menu installed");
    });
    // A window mode written into the settings file while running rearranges the windows.
    const platform::ScopedConnection followingMode = DocumentTabs::followStoredMode();
    // Blocks until the application quits, passing launch, open, reopen and terminate events to
    // delegate_.
    const int status = application.run(argc, argv, delegate_);
    // Documents and frames closed on the way out are released on a later turn; let it come
    // while the toolkit is still up, rather than in static destruction.
    platform::MainQueue::drain();
    return status;
}

const std::vector<QuillmereApp::Command>& QuillmereApp::commands() {
    // Copied once from entries() on the first call, in the same order.
    static const std::vector<Command> list = [] {
        std::vector<Command> commands;
        for (auto& entry : entries()) commands.push_back(entry.command);
        return commands;
    }();
    return list;
}

void QuillmereApp::installCommands(Gio::ActionMap& actions, Gtk::Application* app) {
    auto& menu = CommandMenu::shared();
    for (auto& entry : entries()) {
        const std::string name(entry.command.name);
        auto action = Gio::SimpleAction::create(name);
        // Activation ignores its parameter, so none of the actions takes an argument.
        action->signal_activate().connect([perform = entry.perform](const Glib::VariantBase&) { perform(); });
        actions.add_action(action);
        // Handed to the menu so that its enabled state follows the window opening mode.
        if (entry.command.onlyWithTabs) menu.adopt(action);
        if (name == "check-for-updates") followCanCheck(action);
        // Without an application, or for commands with no accelerator such as Close Tab, only the
        // action is added.
        if (!app || entry.command.accelerator.empty()) continue;
        std::vector<Glib::ustring> accelerators{Glib::ustring(std::string(entry.command.accelerator))};
        // The Shift-reported key name becomes a second accelerator, so Next Tab answers to both
        // <Shift><Control>bracketright and <Control>braceright.
        if (!entry.command.shiftedAccelerator.empty())
            accelerators.emplace_back(std::string(entry.command.shiftedAccelerator));
        app->set_accels_for_action("app." + name, accelerators);
    }
}

Glib::RefPtr<Gio::MenuModel> QuillmereApp::menuModel() { return CommandMenu::shared().root(); }

Gtk::MenuButton* QuillmereApp::makeMenuButton() {
    // A managed widget: its lifetime follows the container it is added to.
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_icon_name("open-menu-symbolic");
    button->set_menu_model(menuModel());
    button->add_css_class("flat");
    return button;
}

void QuillmereApp::installDocumentActionRoutes() {
    DocumentActionHelper::Routes routes;
    routes.showDocument = [](const std::shared_ptr<platform::Document>& document, Window* beside) {
        // Window controllers are made on demand, so a document that has none gets its window here.
        if (document->windowControllers().empty()) document->makeWindowControllers();
        const auto& controllers = document->windowControllers();
        Window* window = controllers.empty() ? nullptr : controllers.front()->window();
        if (!window) return;
        // When documents open as separate windows, the window is only brought to the front and the
        // grouping below is skipped.
        if (!Settings::usesTabs()) {
            window->makeKeyAndOrderFront();
            return;
        }
        // Cascading is turned off because the tab group places the window.
        for (auto& controller : controllers) controller->setShouldCascadeWindows(false);
        // A document opened beside a window joins that window's group; otherwise it joins the
        // current group.
        auto& group = beside ? DocumentTabs::owner(*beside) : DocumentTabs::current();
        group.registerWindow(*window, WindowOpeningMode::tabbed);
        // Refused by the window limit (it beeped): not left open out of sight.
        if (!group.contains(*window) && !group.hasClosed(*window)) document->close();
    };
    routes.refreshTabs = [](Window* window) {
        // Refreshes the group of the given window, or the current group when no window is given.
        auto& group = window ? DocumentTabs::owner(*window) : DocumentTabs::current();
        group.refresh();
    };
    DocumentActionHelper::setRoutes(std::move(routes));
}

void QuillmereApp::installLayerHooks() {
    auto& hooks = DocumentHooks::shared();
    // The document layer reaches content installation and the group's selected window only through
    // these hooks.
    hooks.installContent = NativeDocumentContent::install;
    hooks.selectedWindowOfGroup = [](Window& window) { return DocumentTabs::owner(window).selectedWindow(); };
    // Every document path handed to this registrar is also recorded in the application's own
    // recent documents store.
    platform::DocumentController::setRecentDocumentsRegistrar(
        [](const std::filesystem::path& url) { RecentDocumentsStore::shared().registerURL(url); });
}

}  // namespace quillmere
