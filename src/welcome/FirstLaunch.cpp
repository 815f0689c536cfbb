// SPDX-License-Identifier: GPL-3.0-or-later
#include "welcome/FirstLaunch.h"

#include "platform/Bundle.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "platform/Workspace.h"
#include "welcome/WelcomeView.h"

#include <adwaita.h>

#include <string>
#include <system_error>

namespace quillmere {

namespace {

// The failure text makeDefault reports when the running copy is not installed, before the desktop
// is ever asked.
constexpr const char* kNotChanged = "The default app could not be changed.";

// A function-local static, so the override exists before its first use; while it is empty,
// isInstalled() judges the real executable.
std::filesystem::path& executableForTesting() {
    static std::filesystem::path path;
    return path;
}

// Whether a window shows a modal dialog of ours over it (a sheet of a non-document window).
bool hasModalChild(GtkWindow* host) {
    // Each item taken from the toplevels list is a new reference, released after its test; the
    // loop stops at the first visible modal window that is transient for the host.
    GListModel* toplevels = gtk_window_get_toplevels();
    bool found = false;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        found = window != host && gtk_window_get_transient_for(window) == host && gtk_window_get_modal(window) &&
                gtk_widget_get_visible(GTK_WIDGET(window));
        g_object_unref(window);
    }
    return found;
}

// A weak reference to a window, so a queued end finds it gone rather than freed.
struct WeakWindow {
    // The reference is cleared when the window is finalized, so get() then returns null rather
    // than a freed pointer.
    explicit WeakWindow(GtkWindow* window) { g_weak_ref_init(&ref, window); }
    ~WeakWindow() { g_weak_ref_clear(&ref); }
    WeakWindow(const WeakWindow&) = delete;
    WeakWindow& operator=(const WeakWindow&) = delete;
    // A new reference, or null.
    [[nodiscard]] GtkWindow* get() { return static_cast<GtkWindow*>(g_weak_ref_get(&ref)); }
    GWeakRef ref;
};

}  // namespace

// Built on first use and kept for the rest of the process; the constructor is private, so this is
// the only instance.
FirstLaunch& FirstLaunch::shared() {
    static FirstLaunch instance;
    return instance;
}

void FirstLaunch::observeDocumentBecameKey(DocumentWindowTest isMarkdownDocumentWindow) {
    isMarkdownDocumentWindow_ = std::move(isMarkdownDocumentWindow);
    // A later call only replaces the test; the signal is connected once, because a second
    // connection would call documentBecameKey twice for the same window.
    if (observing_) return;
    observing_ = true;
    platform::Window::signalDidBecomeKey().connect([this](platform::Window& window) { documentBecameKey(window); });
}

void FirstLaunch::documentBecameKey(platform::Window& window) {
    // Settings, panels and windows of other kinds never bring the welcome.
    if (!isMarkdownDocumentWindow_ || !isMarkdownDocumentWindow_(window)) return;
    // Deferred a turn so the key is read after whatever ran meanwhile: when two document windows
    // become key in one turn, the first queued call presents and records kWelcomeKey, and the
    // second finds it set. A present() that finds no host, or a busy one, records nothing, so the
    // next document becoming key tries again.
    platform::MainQueue::async([this] {
        if (!platform::UserDefaults::standard().boolean(kWelcomeKey)) present(true);
    });
}

void FirstLaunch::present(bool welcome, GtkWindow* over) {
    if (!welcome && !isInstalled()) return;
    if (panel_) return;
    // The key window (a document window, or the settings window), else the main window.
    GtkWindow* host = nullptr;
    platform::Window* documentHost = nullptr;
    // Host order: a shown `over`, the key document window with a visible frame, the key
    // non-document window, then the main document window if visible. A document host is reached
    // through its frame's GtkWindow, and only a document host gets beginSheet.
    if (over && gtk_widget_get_visible(GTK_WIDGET(over))) {
        host = over;
    } else if (auto* key = platform::Window::keyWindow(); key && key->frame() && key->isVisible()) {
        documentHost = key;
    } else if (auto* other = platform::Window::keyNonDocumentWindow()) {
        host = other->gobj();
    } else if (auto* main = platform::Window::mainWindow(); main && main->frame() && main->isVisible()) {
        documentHost = main;
    }
    if (documentHost) host = GTK_WINDOW(documentHost->frame()->gobj());
    if (!host) return;
    // Never stacks on another sheet or modal dialog; returning here leaves kWelcomeKey unset.
    if ((documentHost && documentHost->hasAttachedSheet()) || hasModalChild(host)) return;

    // A titled window without controls: no header, close, minimise or resize; the content
    // fills it.
    auto* panel = GTK_WINDOW(adw_window_new());
    gtk_window_set_title(panel, "Welcome to Quillmere");
    gtk_window_set_default_size(panel, WelcomeView::kWidth, WelcomeView::kHeight);
    gtk_window_set_resizable(panel, FALSE);
    gtk_window_set_deletable(panel, FALSE);
    gtk_window_set_destroy_with_parent(panel, TRUE);
    // Closing only hides the panel, and it goes with its host; the view's dismiss callback is what
    // destroys it.
    gtk_window_set_hide_on_close(panel, TRUE);
    gtk_window_set_transient_for(panel, host);
    gtk_window_set_modal(panel, TRUE);

    // The dismiss callback may run after either window is gone, so it holds weak references; each
    // get() adds a reference that the callback drops at its end.
    auto panelRef = std::make_shared<WeakWindow>(panel);
    auto hostRef = std::make_shared<WeakWindow>(host);
    auto* view = Gtk::make_managed<WelcomeView>(welcome, [this, panelRef, hostRef] {
        GtkWindow* shownPanel = panelRef->get();
        GtkWindow* shownHost = hostRef->get();
        if (shownPanel && shownHost) {
            gtk_widget_set_visible(GTK_WIDGET(shownPanel), FALSE);
            // Released on a later turn: the view whose button ended the sheet is still running.
            g_object_ref(shownPanel);
            // The extra reference keeps the pointer valid in the queued task until
            // gtk_window_destroy has run.
            platform::MainQueue::async([shownPanel] {
                gtk_window_destroy(shownPanel);
                g_object_unref(shownPanel);
            });
        }
        if (shownPanel) g_object_unref(shownPanel);
        if (shownHost) g_object_unref(shownHost);
        // Runs even when the panel or the host is already gone, so panel_ never outlives the
        // sheet.
        endSheet();
    });
    adw_window_set_content(ADW_WINDOW(panel), GTK_WIDGET(view->gobj()));

    panel_ = panel;
    // GObject sets panel_ to null when the panel is finalized; that is what makes panel() and the
    // busy check in present() see the sheet end.
    g_object_add_weak_pointer(G_OBJECT(panel_), reinterpret_cast<gpointer*>(&panel_));
    if (documentHost) documentHost->beginSheet(*Glib::wrap(panel));
    // Once it is off screen, the keyboard goes back to the host's content.
    g_signal_connect(panel, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer frame) {
                         platform::Window::dialogDidEnd(static_cast<platform::WindowFrame*>(frame));
                     }),
                     documentHost ? documentHost->frame() : nullptr);
    gtk_window_present(panel);
    if (welcome) platform::UserDefaults::standard().set(kWelcomeKey, true);
}

void FirstLaunch::endSheet() {
    // The hook is removed first, so a later finalization of this panel cannot write to panel_
    // after a new sheet has taken it.
    if (panel_) g_object_remove_weak_pointer(G_OBJECT(panel_), reinterpret_cast<gpointer*>(&panel_));
    panel_ = nullptr;
}

bool FirstLaunch::isInstalled() {
    const auto& forTesting = executableForTesting();
    return isInstalled(forTesting.empty() ? platform::Bundle::executablePath() : forTesting);
}

bool FirstLaunch::isInstalled(const std::filesystem::path& executable) {
    // Example: /usr/local/bin/quillmere, or a link resolving to it, is installed when
    // /usr/local/share/applications/app.quillmere.Quillmere.desktop is a regular file; a failed
    // resolution or a parent folder not named bin gives false.
    if (executable.empty()) return false;
    std::error_code error;
    // A link to the executable counts where the executable itself lies.
    const auto resolved = std::filesystem::canonical(executable, error);
    if (error) return false;
    const auto bin = resolved.parent_path();
    if (bin.filename() != "bin") return false;
    const auto entry = bin.parent_path() / "share" / "applications" / std::string(kDesktopEntry);
    return std::filesystem::is_regular_file(entry, error);
}

// An exact string comparison, so the handler reported by the workspace must be the full desktop
// file name.
bool FirstLaunch::isDefault() { return platform::Workspace::defaultHandlerForMarkdown() == kDesktopEntry; }

void FirstLaunch::makeDefault(Completion completion) {
    // A reason returned by setAsDefaultForMarkdown is the desktop's refusal and becomes the
    // error's description.
    std::optional<platform::Error> failure;
    if (!isInstalled()) {
        failure = platform::Error::application(kNotChanged);
    } else if (auto reason = platform::Workspace::setAsDefaultForMarkdown(std::string(kDesktopEntry))) {
        failure = platform::Error{"workspace", 1, std::move(*reason)};
    }
    // The notification goes out at once, before the completion, which runs on a later main-loop
    // turn even when the outcome is already known; an empty completion is skipped.
    if (!failure) platform::NotificationCenter::defaultCenter().post(kDefaultMarkdownAppDidChange);
    platform::MainQueue::async([completion = std::move(completion), failure = std::move(failure)] {
        if (completion) completion(failure);
    });
}

// executableForTesting() is consulted only when non-empty, so an empty path restores the running
// executable.
void FirstLaunch::setExecutablePathForTesting(std::filesystem::path executable) {
    executableForTesting() = std::move(executable);
}

}  // namespace quillmere
