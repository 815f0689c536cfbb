// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// What to do with a link followed in the reader.
struct LinkAction final {
    enum class Kind {
        ignore,                    // nothing happens
        openExternal,              // `uri` goes to the system's handler for its scheme
        openDocument,              // `file` opens as a document
        openInDefaultApplication,  // `file` opens in its default application
        revealInFileManager,       // `file` is shown in the file manager, never launched
    };

    Kind kind = Kind::ignore;
    std::string uri;
    std::filesystem::path file;

    friend bool operator==(const LinkAction&, const LinkAction&) = default;
};

// Decides where a link of a document leads. Pure apart from the file probe, which tests replace.
class LinkRouter final {
public:
    struct FileInfo final {
        bool exists = false;
        bool isDirectory = false;
        bool isExecutable = false;  // any execute permission bit
        // The content is a program, a script or a desktop entry, whatever the name and mode.
        bool isLaunchable = false;
    };
    // Follows symbolic links, like opening the file would.
    using FileProbe = std::function<FileInfo(const std::filesystem::path&)>;

    // Probes the real file system.
    LinkRouter();
    explicit LinkRouter(FileProbe probe);

    // `link` is the address as the page posts it; relative links resolve against the folder of
    // `documentFile`, and do nothing without one.
    [[nodiscard]] LinkAction route(std::string_view link,
                                   const std::optional<std::filesystem::path>& documentFile) const;

    // Whether a file with this extension (no dot, any case) opens as a document.
    [[nodiscard]] static bool isDocumentExtension(std::string_view extension);

    [[nodiscard]] static FileInfo probeFileSystem(const std::filesystem::path& path);

private:
    [[nodiscard]] bool mustNotLaunch(const std::filesystem::path& file, const FileInfo& info) const;

    FileProbe probe_;
};

}  // namespace quillmere
