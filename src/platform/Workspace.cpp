// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Workspace.h"

#include "platform/GObjectPtr.h"
#include "platform/Graphics.h"

#include "platform/MainQueue.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <giomm/appinfo.h>
#include <giomm/desktopappinfo.h>
#include <giomm/init.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace quillmere::platform {

namespace {

constexpr const char* kMarkdownType = "text/markdown";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
// Used both as the bus name and as the interface name of the ShowItems call.
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager that is started on demand may take a moment; one that hangs must not keep the
// reveal waiting for long.
constexpr int kFileManagerTimeoutMs = 5000;

// When non-empty, launch() hands every URI to this launcher instead of the desktop.
Workspace::Launcher& testLauncher() {
    static Workspace::Launcher launcher;
    return launcher;
}

// Uses the default display's launch context when a display exists, else a plain GIO context.
void launchDefault(const std::string& uri, Workspace::Completion completion) {
    GObjectPtr<GAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    else context.reset(g_app_launch_context_new());
    // The renderer chosen for this process is not the launched program's to inherit.
    Graphics::restoreEnvironment(context.get());
    // The callback receives only a gpointer, so the completion moves to the heap; the callback
    // takes ownership back at once and frees it on every path.
    auto pending = std::make_unique<Workspace::Completion>(std::move(completion));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context.get(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Workspace::Completion> done(static_cast<Workspace::Completion*>(data));
            GError* raw = nullptr;
            const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw);
            // Wrapped so the error is freed whichever branch returns.
            ErrorPtr error(raw);
            if (!*done) return;
            // nullopt means the handler started; otherwise GLib's message, or fixed text when GLib
            // gave none.
            if (launched) (*done)(std::nullopt);
            else (*done)(std::string(error ? error->message : "The application could not be started."));
        },
        pending.release());
}

void launch(const std::string& uri, Workspace::Completion completion) {
    // An empty completion becomes a no-op, so launchers and the callback can call it
    // unconditionally.
    if (!completion) completion = [](std::optional<std::string>) {};
    if (auto& launcher = testLauncher()) launcher(uri, std::move(completion));
    else launchDefault(uri, std::move(completion));
}

std::optional<std::string> fileUri(const std::filesystem::path& path) {
    // Relative paths are refused. The path is normalised lexically first, so "/a/./b/../c.md"
    // becomes "/a/c.md" with no filesystem access.
    if (!path.is_absolute()) return std::nullopt;
    CharPtr uri(g_filename_to_uri(path.lexically_normal().c_str(), nullptr, nullptr));
    if (!uri) return std::nullopt;
    return std::string(uri.get());
}

// Carries both URIs and the completion across the two asynchronous steps (bus, then ShowItems);
// each step takes ownership from the gpointer.
struct RevealRequest final {
    std::string fileUri;
    std::string folderUri;
    Workspace::RevealCompletion completion;

    void openFolder() {
        // Moves the completion into the folder launch, so the folder launch's error is what gets
        // reported; afterwards the request's own completion is empty.
        launch(folderUri, [done = std::move(completion)](std::optional<std::string> error) {
            if (done) done(Workspace::RevealMethod::folder, std::move(error));
        });
    }
};

void onShowItemsReplied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    ErrorPtr error(raw);
    // An error or the timeout leaves no reply; the folder is opened instead.
    if (!reply) {
        g_debug("No file manager showed %s: %s", request->fileUri.c_str(), error ? error->message : "");
        request->openFolder();
        return;
    }
    if (request->completion) request->completion(Workspace::RevealMethod::fileManager, std::nullopt);
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    ErrorPtr error(raw);
    // Without a session bus there is no file manager to ask, so the folder is opened.
    if (!bus) {
        request->openFolder();
        return;
    }
    // The ^as format needs a null-terminated array; only the one file is shown.
    const char* uris[] = {request->fileUri.c_str(), nullptr};
    g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                           g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE,
                           kFileManagerTimeoutMs, nullptr, onShowItemsReplied, request.release());
}

}  // namespace

bool Workspace::openURI(const std::string& uri, Completion completion) {
    // Only absolute URIs reach a handler, as one argument; nothing is parsed by a shell.
    // GLib lets spaces and control characters through, which no URI holds.
    const bool hasBlank = std::any_of(uri.begin(), uri.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes up to 0x20 (space and controls) and 0x7f are refused. The unsigned cast keeps
        // UTF-8 bytes of 0x80 and above from turning negative and being refused too.
        return byte <= 0x20 || byte == 0x7f;
    });
    // Returns false here without calling the completion; only accepted URIs are reported.
    if (uri.empty() || hasBlank || !g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    launch(uri, std::move(completion));
    return true;
}

bool Workspace::openFile(const std::filesystem::path& path, Completion completion) {
    const auto uri = fileUri(path);
    if (!uri) return false;
    launch(*uri, std::move(completion));
    return true;
}

void Workspace::revealFile(const std::filesystem::path& path, RevealCompletion completion) {
    const auto file = fileUri(path);
    // Parent of the normalised path: "/a/b/../c.md" gives "/a".
    const auto folder = fileUri(path.lexically_normal().parent_path());
    if (!file || !folder) {
        if (completion) {
            // Reported on a later turn, like every other outcome.
            MainQueue::async([completion = std::move(completion)] {
                completion(RevealMethod::none, std::string("The path is not absolute."));
            });
        }
        return;
    }
    auto request = std::make_unique<RevealRequest>();
    request->fileUri = *file;
    request->folderUri = *folder;
    request->completion = std::move(completion);
    // Ownership passes to onSessionBus, which reclaims the request.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, request.release());
}

std::optional<std::string> Workspace::defaultHandlerForMarkdown() {
    Gio::init();
    // The false argument asks for any default handler, not only one that accepts URIs; a handler
    // with an empty id counts as none.
    auto info = Gio::AppInfo::get_default_for_type(kMarkdownType, false);
    if (!info) return std::nullopt;
    const std::string id = info->get_id();
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<std::string> Workspace::setAsDefaultForMarkdown(const std::string& desktopId) {
    Gio::init();
    auto info = Gio::DesktopAppInfo::create(desktopId);
    if (!info) return "No application has the id " + desktopId + ".";
    try {
        // A false result and a thrown Glib::Error both become the returned reason; nullopt means
        // success.
        if (!info->set_as_default_for_type(kMarkdownType))
            return std::string("The default application was not changed.");
    } catch (const Glib::Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// An empty launcher restores the desktop's, because launch() tests it before use.
void Workspace::setLauncherForTesting(Launcher launcher) { testLauncher() = std::move(launcher); }

}  // namespace quillmere::platform
