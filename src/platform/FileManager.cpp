// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileManager.h"

#include "platform/GObjectPtr.h"

#include <gio/gio.h>

#include <memory>

namespace quillmere::platform {

namespace {

// Carries the paths and completion through GIO's C callback as its user data. moveItem allocates
// it, and the callback owns it from then on.
struct PendingMove final {
    std::filesystem::path from;
    std::filesystem::path to;
    FileManager::Completion done;
};

// Maps a GIO failure to a code for Error::move. A null error, or one outside the G_IO_ERROR
// domain, gives kFileWriteUnknown.
int moveErrorCode(const GError* error, const std::filesystem::path& from) {
    if (!error || error->domain != G_IO_ERROR) return Error::kFileWriteUnknown;
    switch (error->code) {
    case G_IO_ERROR_PERMISSION_DENIED:
    case G_IO_ERROR_READ_ONLY: return Error::kFileWriteNoPermission;
    case G_IO_ERROR_NO_SPACE: return Error::kFileWriteOutOfSpace;
    case G_IO_ERROR_IS_DIRECTORY:
    case G_IO_ERROR_WOULD_MERGE:
    // A folder at the destination, or a merge or recursion clash there, is reported as an item
    // with the same name already existing.
    case G_IO_ERROR_WOULD_RECURSE: return Error::kFileWriteFileExists;
    case G_IO_ERROR_NOT_FOUND: {
        // Either the file went away or the destination's folder did.
        std::error_code ignored;
        // If the source is still there, the missing item must be the destination's folder, so the
        // failure is reported as an unknown write error. If the source is gone, the sentence says
        // it no longer exists.
        return std::filesystem::exists(from, ignored) ? Error::kFileWriteUnknown : Error::kFileNoSuchFile;
    }
    default: return Error::kFileWriteUnknown;
    }
}

}  // namespace

void FileManager::moveItem(const std::filesystem::path& from, const std::filesystem::path& to, Completion done) {
    GObjectPtr<GFile> source(g_file_new_for_path(from.c_str()));
    GObjectPtr<GFile> destination(g_file_new_for_path(to.c_str()));
    // Allocated raw because the callback receives only a gpointer; the callback takes it back.
    auto* pending = new PendingMove{from, to, std::move(done)};
    // A rename within one file system; across them GIO copies (to a temporary file that replaces
    // the destination) and then deletes the source.
    g_file_move_async(
        source.get(), destination.get(),
        static_cast<GFileCopyFlags>(G_FILE_COPY_OVERWRITE | G_FILE_COPY_NOFOLLOW_SYMLINKS), G_PRIORITY_DEFAULT, nullptr,
        nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            // Takes ownership first, so the PendingMove is freed on every way out of the callback.
            std::unique_ptr<PendingMove> pending(static_cast<PendingMove*>(data));
            GError* raw = nullptr;
            const bool moved = g_file_move_finish(G_FILE(object), result, &raw);
            ErrorPtr error(raw);
            std::optional<Error> failure;
            if (!moved) {
                // GIO's message goes only to the debug log; the user sees the mapped sentence.
                g_debug("Moving %s to %s failed: %s", pending->from.c_str(), pending->to.c_str(),
                        error ? error->message : "");
                failure = Error::move(moveErrorCode(error.get(), pending->from), pending->from, pending->to);
            }
            // On success failure stays empty; an empty completion is skipped.
            if (pending->done) pending->done(std::move(failure));
        },
        pending);
}

}  // namespace quillmere::platform
