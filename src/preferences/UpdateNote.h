// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quillmere {

// The note under "Check for Updates…" for a copy that does not update itself. The update
// framework gives one reason for every copy outside its own layout; the note tells the build
// tree and a copy installed by hand from one that came with a package.
struct UpdateNote final {
    enum class Copy { buildTree, installedByHand, packaged, other };

    // The package that installed a file ("quillmere", "quillmere:amd64"), or "" for none: the
    // system's package manager tells.
    using PackageQuery = std::function<std::string(const std::filesystem::path&)>;
    [[nodiscard]] static std::string packageOwning(const std::filesystem::path& file);

    // What `executable` is: a package's when `packageOf` names ours, else the build tree when no
    // desktop entry lies beside it, else a copy installed by hand.
    [[nodiscard]] static Copy copyOf(const std::filesystem::path& executable,
                                     const PackageQuery& packageOf = packageOwning);
    // `reason` is the update framework's; the copy decides only where the framework says the
    // copy lies outside its layout.
    [[nodiscard]] static std::string text(const std::string& reason, Copy copy);
};

}  // namespace quillmere
