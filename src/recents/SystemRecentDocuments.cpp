#include "recents/SystemRecentDocuments.h"

#include "platform/Bundle.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>
#include <utility>

namespace quillmere {

namespace {

std::string uriFor(const std::filesystem::path& url) {
    gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string result(uri);
    g_free(uri);
    return result;
}

}  // namespace

struct SystemRecentDocuments::Impl final {
    std::string name;
    std::string file;
    GtkRecentManager* manager = nullptr;
    gulong changedHandler = 0;
    // A change of ours waits in the manager: it rewrites the whole file a moment later.
    bool managerWritePending = false;
    // Entries shared with other applications from which our name is still to be taken.
    std::set<std::string> sharedToRelease;
    // Released entries, hidden until the manager has read the file again.
    std::set<std::string> released;

    [[nodiscard]] bool owns(GtkRecentInfo* info) const { return gtk_recent_info_has_application(info, name.c_str()); }

    [[nodiscard]] bool ownsAlone(GtkRecentInfo* info) const {
        gsize count = 0;
        gchar** applications = gtk_recent_info_get_applications(info, &count);
        const bool alone = count == 1 && name == applications[0];
        g_strfreev(applications);
        return alone;
    }

    // Takes our name off an entry that other applications registered too, in the file itself:
    // the recent manager can only drop a whole entry.
    void releaseShared() {
        if (sharedToRelease.empty() || managerWritePending) return;
        GBookmarkFile* bookmarks = g_bookmark_file_new();
        if (g_bookmark_file_load_from_file(bookmarks, file.c_str(), nullptr)) {
            for (const auto& uri : sharedToRelease)
                g_bookmark_file_remove_application(bookmarks, uri.c_str(), name.c_str(), nullptr);
            g_bookmark_file_to_file(bookmarks, file.c_str(), nullptr);
        }
        g_bookmark_file_free(bookmarks);
        sharedToRelease.clear();
    }

    // Drops our registration of the entry; the entry itself only when nobody else has it.
    void release(GtkRecentInfo* info) {
        const char* uri = gtk_recent_info_get_uri(info);
        if (ownsAlone(info)) {
            if (gtk_recent_manager_remove_item(manager, uri, nullptr)) managerWritePending = true;
        } else {
            sharedToRelease.insert(uri);
            released.insert(uri);
        }
    }

    static void changed(GtkRecentManager*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The manager has written its state, or read the file again.
        self->managerWritePending = false;
        self->releaseShared();
    }
};

SystemRecentDocuments::SystemRecentDocuments(std::string applicationName, std::optional<std::filesystem::path> file)
    : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(applicationName);
    if (!gtk_is_initialized()) return;
    if (file) {
        impl_->manager = GTK_RECENT_MANAGER(g_object_new(GTK_TYPE_RECENT_MANAGER, "filename", file->c_str(), nullptr));
    } else {
        impl_->manager = GTK_RECENT_MANAGER(g_object_ref(gtk_recent_manager_get_default()));
    }
    gchar* filename = nullptr;
    g_object_get(impl_->manager, "filename", &filename, nullptr);
    impl_->file = filename ? filename : "";
    g_free(filename);
    impl_->changedHandler = g_signal_connect(impl_->manager, "changed", G_CALLBACK(&Impl::changed), impl_.get());
}

SystemRecentDocuments::~SystemRecentDocuments() {
    if (!impl_->manager) return;
    g_signal_handler_disconnect(impl_->manager, impl_->changedHandler);
    g_object_unref(impl_->manager);
}

bool SystemRecentDocuments::hasPendingWrites() const {
    return impl_->managerWritePending || !impl_->sharedToRelease.empty();
}

void SystemRecentDocuments::note(const std::filesystem::path& url) {
    if (!impl_->manager) return;
    const std::string uri = uriFor(url);
    if (uri.empty()) return;
    gchar* guessed = g_content_type_guess(url.filename().c_str(), nullptr, 0, nullptr);
    gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    // The command that runs this copy; the program name is the desktop entry's, not a command.
    const auto executable = platform::Bundle::executablePath().filename().string();
    const std::string exec = (executable.empty() ? std::string("quillmere") : executable) + " %u";
    GtkRecentData data{};
    data.mime_type = mime ? mime : const_cast<char*>("text/plain");
    data.app_name = impl_->name.data();
    data.app_exec = const_cast<char*>(exec.c_str());
    if (gtk_recent_manager_add_full(impl_->manager, uri.c_str(), &data)) impl_->managerWritePending = true;
    impl_->released.erase(uri);
    impl_->sharedToRelease.erase(uri);
    g_free(mime);
    g_free(guessed);
}

std::vector<std::filesystem::path> SystemRecentDocuments::urls() const {
    if (!impl_->manager) return {};
    std::vector<std::pair<gint64, std::filesystem::path>> found;
    GList* items = gtk_recent_manager_get_items(impl_->manager);
    for (GList* entry = items; entry; entry = entry->next) {
        auto* info = static_cast<GtkRecentInfo*>(entry->data);
        if (!gtk_recent_info_is_local(info) || !impl_->owns(info)) continue;
        const char* uri = gtk_recent_info_get_uri(info);
        if (impl_->released.contains(uri)) continue;
        gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
        if (!path) continue;
        const char* exec = nullptr;
        guint count = 0;
        GDateTime* stamp = nullptr;
        gtk_recent_info_get_application_info(info, impl_->name.c_str(), &exec, &count, &stamp);
        found.emplace_back(stamp ? g_date_time_to_unix(stamp) : 0, path);
        g_free(path);
    }
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
    // Most recent first; the list's own order among equals.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::filesystem::path> result;
    result.reserve(found.size());
    for (auto& [stamp, path] : found) result.push_back(std::move(path));
    return result;
}

void SystemRecentDocuments::clear() {
    if (!impl_->manager) return;
    GList* items = gtk_recent_manager_get_items(impl_->manager);
    for (GList* entry = items; entry; entry = entry->next) {
        auto* info = static_cast<GtkRecentInfo*>(entry->data);
        if (impl_->owns(info)) impl_->release(info);
    }
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
    impl_->releaseShared();
}

void SystemRecentDocuments::remove(const std::filesystem::path& url) {
    if (!impl_->manager) return;
    const std::string uri = uriFor(url);
    if (uri.empty()) return;
    GtkRecentInfo* info = gtk_recent_manager_lookup_item(impl_->manager, uri.c_str(), nullptr);
    if (!info) return;
    if (impl_->owns(info)) impl_->release(info);
    gtk_recent_info_unref(info);
    impl_->releaseShared();
}

}  // namespace quillmere
