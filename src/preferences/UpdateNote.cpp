#include "preferences/UpdateNote.h"

#include "updatekit/Installation.h"
#include "welcome/FirstLaunch.h"

#include <fstream>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Whether one of dpkg's file lists of a package named "quillmere" (with or without an
// architecture) names `path`.
bool listedByPackage(const fs::path& path, const fs::path& database) {
    std::error_code error;
    for (fs::directory_iterator it(database, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        const bool ours = name == "quillmere.list" || (name.rfind("quillmere:", 0) == 0 && name.ends_with(".list"));
        if (!ours) continue;
        std::ifstream list(it->path());
        for (std::string line; std::getline(list, line);)
            if (line == path.string()) return true;
    }
    return false;
}

}  // namespace

UpdateNote::Copy UpdateNote::copyOf(const fs::path& executable, const fs::path& packageDatabase) {
    std::error_code error;
    const auto resolved = fs::canonical(executable, error);
    if (error) return Copy::other;
    if (listedByPackage(resolved, packageDatabase) || listedByPackage(executable, packageDatabase))
        return Copy::packaged;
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
    case Copy::other: break;
    }
    return reason;
}

}  // namespace quillmere
