// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentDocumentsStore.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// The desktop's recently-used list (recently-used.xbel, where GTK keeps it), as far as this
// application is concerned: files are noted under its own name (unless the desktop says not to
// remember recent files); reading gives the local files it noted; clearing and removing take away
// only its own registrations, so entries of other applications stay exactly as they were. A list
// that does not read is left alone. Without GTK (and no file given) it holds nothing.
class SystemRecentDocuments final : public RecentDocumentsStore::SystemList {
public:
    static constexpr const char* kApplicationName = "Quillmere";

    // `file`: another list than the user's (tests).
    explicit SystemRecentDocuments(std::string applicationName = kApplicationName,
                                   std::optional<std::filesystem::path> file = std::nullopt);
    ~SystemRecentDocuments() override;
    SystemRecentDocuments(const SystemRecentDocuments&) = delete;
    SystemRecentDocuments& operator=(const SystemRecentDocuments&) = delete;

    void note(const std::filesystem::path& url) override;
    [[nodiscard]] std::vector<std::filesystem::path> urls() const override;
    void clear() override;
    void remove(const std::filesystem::path& url) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
