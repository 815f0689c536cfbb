// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Bundle.h"

#include "BuildConfig.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace quillmere::platform {

// Reads the /proc/self/exe link, so this works only where that procfs entry exists. Any error
// gives an empty path rather than throwing.
std::filesystem::path Bundle::executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path Bundle::executableDirectory() { return executablePath().parent_path(); }

std::filesystem::path Bundle::resourceDirectory() {
    // Worked out once per process and cached in a function-local static, so later changes on disk
    // are not seen. For example, an executable at /usr/bin/quillmere gives /usr/share/quillmere.
    // Empty when neither candidate is a directory.
    static const std::filesystem::path directory = [] {
        std::error_code error;
        auto candidate = executableDirectory().parent_path() / "share" / "quillmere";
        if (std::filesystem::is_directory(candidate, error)) return candidate;
        // A binary built elsewhere in the build tree (benchmarks) still finds the staged files.
        candidate = build::kStageDir;
        if (std::filesystem::is_directory(candidate, error)) return candidate;
        return std::filesystem::path();
    }();
    return directory;
}

namespace {
// The version an installed copy says it is (share/quillmere/version.json), else the one built in.
std::pair<std::string, std::string> installedVersion() {
    // Cached once per process. JSON is parsed with exceptions off, so malformed text becomes a
    // non-object and the built-in pair stays. Each field overrides only when it is a non-empty
    // string.
    static const auto version = [] {
        std::pair<std::string, std::string> result{build::kVersion, build::kBuildNumber};
        std::ifstream in(Bundle::resourceDirectory() / "version.json");
        if (!in) return result;
        const auto root = nlohmann::json::parse(in, nullptr, false);
        if (!root.is_object()) return result;
        if (auto v = root.find("version"); v != root.end() && v->is_string() && !v->get<std::string>().empty())
            result.first = v->get<std::string>();
        if (auto b = root.find("build"); b != root.end() && b->is_string() && !b->get<std::string>().empty())
            result.second = b->get<std::string>();
        return result;
    }();
    return version;
}
}  // namespace

std::string Bundle::version() { return installedVersion().first; }
std::string Bundle::buildNumber() { return installedVersion().second; }
std::string Bundle::applicationId() { return build::kApplicationId; }

}  // namespace quillmere::platform
