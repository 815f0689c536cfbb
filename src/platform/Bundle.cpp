#include "platform/Bundle.h"

#include "BuildConfig.h"

namespace quillmere::platform {

std::filesystem::path Bundle::executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path Bundle::executableDirectory() { return executablePath().parent_path(); }

std::filesystem::path Bundle::resourceDirectory() {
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

std::string Bundle::version() { return build::kVersion; }
std::string Bundle::buildNumber() { return build::kBuildNumber; }
std::string Bundle::applicationId() { return build::kApplicationId; }

}  // namespace quillmere::platform
