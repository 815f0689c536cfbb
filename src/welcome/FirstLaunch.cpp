#include "welcome/FirstLaunch.h"

#include "platform/Bundle.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"

#include <string>
#include <system_error>

namespace quillmere {

namespace {

constexpr const char* kNotChanged = "The default app could not be changed.";

std::filesystem::path& executableForTesting() {
    static std::filesystem::path path;
    return path;
}

}  // namespace

bool FirstLaunch::isInstalled() {
    const auto& forTesting = executableForTesting();
    return isInstalled(forTesting.empty() ? platform::Bundle::executablePath() : forTesting);
}

bool FirstLaunch::isInstalled(const std::filesystem::path& executable) {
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

bool FirstLaunch::isDefault() { return platform::Workspace::defaultHandlerForMarkdown() == kDesktopEntry; }

void FirstLaunch::makeDefault(Completion completion) {
    std::optional<platform::Error> failure;
    if (!isInstalled()) {
        failure = platform::Error::application(kNotChanged);
    } else if (auto reason = platform::Workspace::setAsDefaultForMarkdown(std::string(kDesktopEntry))) {
        failure = platform::Error{"workspace", 1, std::move(*reason)};
    }
    if (!failure) platform::NotificationCenter::defaultCenter().post(kDefaultMarkdownAppDidChange);
    platform::MainQueue::async([completion = std::move(completion), failure = std::move(failure)] {
        if (completion) completion(failure);
    });
}

void FirstLaunch::setExecutablePathForTesting(std::filesystem::path executable) {
    executableForTesting() = std::move(executable);
}

}  // namespace quillmere
