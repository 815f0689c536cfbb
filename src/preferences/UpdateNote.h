#pragma once

#include <filesystem>
#include <string>

namespace quillmere {

// The note under "Check for Updates…" for a copy that does not update itself. The update
// framework gives one reason for every copy outside its own layout; the note tells the build
// tree and a copy installed by hand from one that came with a package.
struct UpdateNote final {
    enum class Copy { buildTree, installedByHand, packaged, other };

    // What `executable` is: a package's when the package database lists it (under
    // `packageDatabase`, dpkg's info folder), else the build tree when no desktop entry lies
    // beside it, else a copy installed by hand.
    [[nodiscard]] static Copy copyOf(const std::filesystem::path& executable,
                                     const std::filesystem::path& packageDatabase = "/var/lib/dpkg/info");
    // `reason` is the update framework's; the copy decides only where the framework says the
    // copy lies outside its layout.
    [[nodiscard]] static std::string text(const std::string& reason, Copy copy);
};

}  // namespace quillmere
