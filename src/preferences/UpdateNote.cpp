// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/UpdateNote.h"

#include "updatekit/Installation.h"
#include "welcome/FirstLaunch.h"

#include <glib.h>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// A package counts as ours when its name is exactly "quillmere" or starts with "quillmere:", the
// architecture-qualified form such as "quillmere:amd64"; "quillmere-extra" does not match because
// the prefix includes the colon.
bool ours(const std::string& package) { return package == "quillmere" || package.rfind("quillmere:", 0) == 0; }

}  // namespace

// Runs dpkg-query synchronously, found through PATH, with its error output discarded; a failed
// spawn, a non-zero exit or output without ": " all give "".
std::string UpdateNote::packageOwning(const fs::path& file) {
    const std::string path = file.string();
    const char* argv[] = {"dpkg-query", "--search", path.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out, nullptr,
                      &status, nullptr))
        return {};
    // "package[:arch]: /path" for a file one package installed.
    std::string line = out ? out : "";
    g_free(out);
    // Only the first ": " splits the line, so "quillmere:amd64: /usr/bin/quillmere" yields
    // "quillmere:amd64"; the architecture's colon has no space after it.
    const auto colon = line.find(": ");
    if (!g_spawn_check_wait_status(status, nullptr) || colon == std::string::npos) return {};
    return line.substr(0, colon);
}

UpdateNote::Copy UpdateNote::copyOf(const fs::path& executable, const PackageQuery& packageOf) {
    std::error_code error;
    // Resolves symbolic links; a path that does not exist or cannot be resolved is reported as
    // other.
    const auto resolved = fs::canonical(executable, error);
    if (error) return Copy::other;
    // Asks about the resolved file and also about the given path when it differs, so a packaged
    // link pointing elsewhere still counts; the second query runs only when the first is not ours.
    if (ours(packageOf(resolved)) || (resolved != executable && ours(packageOf(executable)))) return Copy::packaged;
    return FirstLaunch::isInstalled(resolved) ? Copy::installedByHand : Copy::buildTree;
}

std::string UpdateNote::text(const std::string& reason, Copy copy) {
    // The framework's reason for any copy outside its layout is the one it gives a path it
    // cannot place at all.
    if (reason.empty() || reason != updatekit::Installation::detect({}).reason()) return reason;
    switch (copy) {
    case Copy::buildTree: return "This copy of Quillmere runs from its build folder and doesn\u2019t update itself.";
    case Copy::installedByHand:
        return "This copy of Quillmere was installed by hand and doesn\u2019t update itself; install a newer "
               "version the same way.";
    case Copy::packaged:
    // A packaged or unknown copy keeps the framework's own wording.
    case Copy::other: break;
    }
    return reason;
}

}  // namespace quillmere
