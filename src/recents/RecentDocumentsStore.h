// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recents/RecentFileItem.h"

#include <sigc++/signal.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::platform {
class UserDefaults;
}

namespace quillmere {

// The recently opened documents that new tabs suggest: at most 20 stored paths, most recent
// first, merged with the desktop's recent-documents list, with a preview cache. Only files
// registered during this run are read (their first 1500 bytes and their date); every other entry
// shows what the cache remembers, without touching the file system. Main thread only.
class RecentDocumentsStore final {
public:
    static constexpr std::size_t kMaxItems = 20;
    static constexpr std::size_t kSnippetBytes = 1500;
    static constexpr std::string_view kUserDefaultsKey = "QuillmereRecentFilePaths";
    static constexpr std::string_view kPreviewCacheKey = "QuillmereRecentPreviewCache";

    // The desktop's recent-documents list, as far as it is ours.
    class SystemList {
    public:
        virtual ~SystemList() = default;
        // Adds the file under this application's name.
        virtual void note(const std::filesystem::path& url) = 0;
        // Local files this application noted, most recent first.
        [[nodiscard]] virtual std::vector<std::filesystem::path> urls() const = 0;
        // Forgets this application's notes; other applications' entries stay as they are.
        virtual void clear() = 0;
        virtual void remove(const std::filesystem::path& url) = 0;
    };

    RecentDocumentsStore(platform::UserDefaults& defaults, std::unique_ptr<SystemList> systemList,
                         std::filesystem::path homeFolder);
    ~RecentDocumentsStore();
    RecentDocumentsStore(const RecentDocumentsStore&) = delete;
    RecentDocumentsStore& operator=(const RecentDocumentsStore&) = delete;

    // The one store, on the standard user defaults and the desktop's list; made on first use.
    [[nodiscard]] static RecentDocumentsStore& shared();

    [[nodiscard]] const std::vector<RecentFileItem>& recentItems() const { return recentItems_; }
    [[nodiscard]] const std::set<std::string>& explicitlyOpenedPaths() const { return explicitlyOpenedPaths_; }

    // Records the file (an absolute path) as the most recent document.
    void registerURL(const std::filesystem::path& url);
    // Deletes the file from the stored list and from this application's notes in the desktop's list.
    void remove(const std::filesystem::path& url);
    // Forgets every recent document.
    void clear();
    // Rebuilds recentItems and the preview cache.
    void refresh();

    // After every refresh.
    sigc::signal<void()>& signalChanged() { return changed_; }

    // How many files were opened or looked at; entries of earlier runs add nothing.
    [[nodiscard]] std::size_t fileAccessCount() const { return fileAccesses_; }

    // Up to two cleaned opening lines of a text, joined by a space.
    [[nodiscard]] static std::string snippetOf(std::string_view text);
    // The folder text of a file: "~" for the home folder or the root, else its folders below
    // the home folder (or from the root) joined by " › ".
    [[nodiscard]] static std::string pathDisplay(const std::filesystem::path& url, const std::filesystem::path& home);
    // Dot segments and repeated or trailing separators resolved; symbolic links kept.
    [[nodiscard]] static std::string standardizedPath(const std::filesystem::path& url);

private:
    [[nodiscard]] std::vector<std::string> storedPaths() const;

    platform::UserDefaults& defaults_;
    std::unique_ptr<SystemList> systemList_;
    std::filesystem::path home_;
    std::vector<RecentFileItem> recentItems_;
    std::set<std::string> explicitlyOpenedPaths_;
    std::size_t fileAccesses_ = 0;
    sigc::signal<void()> changed_;
};

}  // namespace quillmere
