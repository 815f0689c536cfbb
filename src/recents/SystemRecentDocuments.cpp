// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/SystemRecentDocuments.h"

#include "platform/Bundle.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

struct BookmarksFree final {
    void operator()(GBookmarkFile* bookmarks) const { g_bookmark_file_free(bookmarks); }
};
using Bookmarks = std::unique_ptr<GBookmarkFile, BookmarksFree>;

std::string uriFor(const std::filesystem::path& url) {
    gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string result(uri);
    g_free(uri);
    return result;
}

// The desktop's setting for remembering recent files (GNOME's privacy switch reaches GTK as it).
bool recentFilesEnabled() {
    if (!gtk_is_initialized()) return true;
    auto* settings = gtk_settings_get_default();
    if (!settings) return true;
    gboolean enabled = TRUE;
    g_object_get(settings, "gtk-recent-files-enabled", &enabled, nullptr);
    return enabled;
}

// What tells one state of the file from another, short of reading it.
struct Stamp final {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

Stamp stampOf(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
    return {true, status.st_ino, status.st_size,
            static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace

// Every change is made to the file as it is on disk at that moment: read, changed, written back at
// once (atomically, private to the user). GTK's recent manager rewrites the whole list from its
// own copy, which may predate another program's entry, and drops entries past the desktop's age
// limit (all of them when remembering is off), whoever made them.
struct SystemRecentDocuments::Impl final {
    std::string name;
    std::string file;
    // The last reading of our entries, while the file is unchanged.
    Stamp readStamp;
    std::vector<std::filesystem::path> readURLs;

    // The list on disk; an empty one when there is no file; none when it does not read, so that
    // nothing is written over it.
    [[nodiscard]] Bookmarks load() const {
        Bookmarks bookmarks(g_bookmark_file_new());
        GError* error = nullptr;
        if (g_bookmark_file_load_from_file(bookmarks.get(), file.c_str(), &error)) return bookmarks;
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_error_free(error);
        if (missing) return Bookmarks(g_bookmark_file_new());
        return nullptr;
    }

    void save(GBookmarkFile* bookmarks) {
        gsize length = 0;
        gchar* data = g_bookmark_file_to_data(bookmarks, &length, nullptr);
        if (!data) return;
        g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(length), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                 nullptr);
        g_free(data);
    }

    // Takes our registration off the entry, and the entry itself when nobody else has it.
    bool release(GBookmarkFile* bookmarks, const char* uri) const {
        if (!g_bookmark_file_has_application(bookmarks, uri, name.c_str(), nullptr)) return false;
        gsize count = 0;
        gchar** applications = g_bookmark_file_get_applications(bookmarks, uri, &count, nullptr);
        g_strfreev(applications);
        if (count <= 1) return g_bookmark_file_remove_item(bookmarks, uri, nullptr);
        return g_bookmark_file_remove_application(bookmarks, uri, name.c_str(), nullptr);
    }
};

SystemRecentDocuments::SystemRecentDocuments(std::string applicationName, std::optional<std::filesystem::path> file)
    : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(applicationName);
    if (file) {
        impl_->file = file->string();
    } else if (gtk_is_initialized()) {
        // GTK's own place for the list.
        impl_->file = (std::filesystem::path(g_get_user_data_dir()) / "recently-used.xbel").string();
    }
}

SystemRecentDocuments::~SystemRecentDocuments() = default;

void SystemRecentDocuments::note(const std::filesystem::path& url) {
    if (impl_->file.empty() || !recentFilesEnabled()) return;
    const std::string uri = uriFor(url);
    if (uri.empty()) return;
    auto bookmarks = impl_->load();
    if (!bookmarks) return;
    gchar* guessed = g_content_type_guess(url.filename().c_str(), nullptr, 0, nullptr);
    gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    // The command that runs this copy; the program name is the desktop entry's, not a command.
    const auto executable = platform::Bundle::executablePath().filename().string();
    const std::string exec = (executable.empty() ? std::string("quillmere") : executable) + " %u";
    g_bookmark_file_set_mime_type(bookmarks.get(), uri.c_str(), mime ? mime : "text/plain");
    // Counts the registration and dates it now, as GTK's recent manager does.
    g_bookmark_file_add_application(bookmarks.get(), uri.c_str(), impl_->name.c_str(), exec.c_str());
    g_free(mime);
    g_free(guessed);
    impl_->save(bookmarks.get());
}

std::vector<std::filesystem::path> SystemRecentDocuments::urls() const {
    if (impl_->file.empty()) return {};
    const Stamp stamp = stampOf(impl_->file);
    if (stamp.exists && stamp == impl_->readStamp) return impl_->readURLs;
    auto bookmarks = impl_->load();
    if (!bookmarks) return {};
    std::vector<std::pair<gint64, std::filesystem::path>> found;
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks.get(), &count);
    // Latest in the file first, as GTK's recent manager lists them.
    for (gsize index = count; index-- > 0;) {
        const char* uri = uris[index];
        GDateTime* registered = nullptr;
        if (!g_bookmark_file_get_application_info(bookmarks.get(), uri, impl_->name.c_str(), nullptr, nullptr,
                                                  &registered, nullptr))
            continue;
        // Local files only.
        gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
        if (!path) continue;
        found.emplace_back(registered ? g_date_time_to_unix(registered) : 0, path);
        g_free(path);
    }
    g_strfreev(uris);
    // Most recent first; the list's own order among equals.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::filesystem::path> result;
    result.reserve(found.size());
    for (auto& [registered, path] : found) result.push_back(std::move(path));
    impl_->readStamp = stamp;
    impl_->readURLs = result;
    return result;
}

void SystemRecentDocuments::clear() {
    if (impl_->file.empty()) return;
    auto bookmarks = impl_->load();
    if (!bookmarks) return;
    bool changed = false;
    gchar** uris = g_bookmark_file_get_uris(bookmarks.get(), nullptr);
    for (gchar** uri = uris; uri && *uri; ++uri) changed = impl_->release(bookmarks.get(), *uri) || changed;
    g_strfreev(uris);
    if (changed) impl_->save(bookmarks.get());
}

void SystemRecentDocuments::remove(const std::filesystem::path& url) {
    if (impl_->file.empty()) return;
    const std::string uri = uriFor(url);
    if (uri.empty()) return;
    auto bookmarks = impl_->load();
    if (bookmarks && impl_->release(bookmarks.get(), uri.c_str())) impl_->save(bookmarks.get());
}

}  // namespace quillmere
