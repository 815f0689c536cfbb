// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <functional>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmere::updatekit {

// A copy that updates itself lives in a folder the user can write:
//
//     <root>/current -> versions/<build>      (a relative symbolic link)
//     <root>/versions/<build>/bin/quillmere
//     <root>/versions/<build>/share/quillmere/...
//
// An update is unpacked into a new version folder beside the running one, then `current` is
// renamed over in one step. Any other copy (a system package, `cmake --install` into a prefix,
// the build tree) never updates itself.
class Installation final {
public:
    // The installation that holds `executable` (symbolic links resolved).
    [[nodiscard]] static Installation detect(const std::filesystem::path& executable);

    [[nodiscard]] bool isUpdatable() const { return updatable_; }
    // Why this copy does not update itself; empty when it does.
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::filesystem::path& versionDirectory() const { return versionDirectory_; }
    [[nodiscard]] std::filesystem::path versionsDirectory() const { return root_ / "versions"; }
    [[nodiscard]] std::filesystem::path currentLink() const { return root_ / "current"; }

    // Unpacks a tar archive (any compression) read from the open file `fd` (borrowed, read from
    // its start) into versions/<build>. Refuses, before anything lands in the version folder,
    // every entry that would end up outside it: absolute paths, "..", links that are absolute or
    // whose target holds "..", hard links and special files. Files get mode 0755 when the
    // archive marks them executable, else 0644, folders 0755. The archive must hold
    // bin/quillmere. `progress` gets fractions from 0 to 1. A stop requested through `stop`
    // ends the unpacking soon, with an error, and leaves no folder behind.
    [[nodiscard]] std::optional<platform::Error> extract(int fd, const std::string& build,
                                                         const std::function<void(double)>& progress,
                                                         std::stop_token stop = {}) const;
    [[nodiscard]] std::optional<platform::Error> extract(const std::filesystem::path& archive, const std::string& build,
                                                         const std::function<void(double)>& progress) const;

    // An open, nameless file in versions/ for a download (closed by the caller); -1 on failure.
    [[nodiscard]] int createDownloadFile() const;
    // Removes what an update that was interrupted left in versions/ (downloads, half-unpacked
    // folders) by processes that are gone.
    void removeLeftovers() const;

    // The sequence of the newest feed this copy accepted, 0 before the first.
    [[nodiscard]] std::uint64_t lastFeedSequence() const;
    void recordFeedSequence(std::uint64_t sequence) const;
    // The build that could not start and was rolled back; it is not offered again.
    [[nodiscard]] std::string failedBuild() const;
    // The build rolled back since the last launch, once: the marker is removed as it is read.
    [[nodiscard]] std::optional<std::string> takeRollBackNotice() const;
    // Points `current` at versions/<build> in one rename.
    [[nodiscard]] std::optional<platform::Error> switchTo(const std::string& build) const;
    // Points `current` at the given version folder name again.
    [[nodiscard]] std::optional<platform::Error> switchToFolder(const std::string& folderName) const;

    // Marks this version as having started, so the relauncher keeps it.
    void confirmStarted() const;
    [[nodiscard]] std::filesystem::path startedMarker(const std::string& folderName) const;

private:
    bool updatable_ = false;
    std::string reason_;
    std::filesystem::path root_;
    std::filesystem::path versionDirectory_;
};

// The hand-over to a new version. The running copy spawns its own executable as a watcher and
// quits; the watcher waits for it to end, starts the new version with the same documents and
// keeps it once it reports itself started, or puts `current` back and starts the old version.
struct Relauncher final {
    static constexpr const char* kFlag = "--quillmere-finish-update";

    // Starts the watcher; `files` are reopened by the new version.
    [[nodiscard]] static std::optional<platform::Error> spawnWatcher(const Installation& installation,
                                                                     const std::string& newFolder,
                                                                     const std::vector<std::string>& files);
    // Called first thing in main(): when the process was started as the watcher, does its work
    // and returns the exit status; otherwise returns nothing.
    [[nodiscard]] static std::optional<int> runIfAsked(int argc, char** argv);
};

}  // namespace quillmere::updatekit
