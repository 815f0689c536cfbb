// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {

class Window;

// Open and save panels (file chooser dialogs).
class FilePanel final {
public:
    struct OpenOptions {
        std::string title = "Open";
        std::vector<std::string> mimeTypes;  // empty: any file
        std::vector<std::string> patterns;   // glob patterns such as "*.md"
        bool multiple = true;
    };
    struct SaveOptions {
        std::string title = "Save As";
        std::string suggestedName;
        std::optional<std::filesystem::path> folder;
        // The accept button's label, with its mnemonic.
        std::string acceptLabel = "_Save";
        bool createFolders = true;
        // The application's own file chooser dialog rather than the desktop's chooser, which may
        // be another program's and ignore the labels. Every panel is one now; callers still say
        // when they depend on it.
        bool ownDialog = false;
    };
    // Empty result: cancelled.
    using OpenResult = std::function<void(const std::vector<std::filesystem::path>& files)>;
    using SaveResult = std::function<void(const std::optional<std::filesystem::path>& file)>;

    // `sheetOf`: the window it attaches to as a sheet (none: free-standing).
    static void open(Window* sheetOf, OpenOptions options, OpenResult done);
    static void save(Window* sheetOf, SaveOptions options, SaveResult done);

    // Tests answer panels here; the answer is delivered on a later main-loop turn.
    struct TestAnswer {
        std::vector<std::filesystem::path> files;   // open
        std::optional<std::filesystem::path> file;  // save
    };
    static void setTestResponder(std::function<TestAnswer(bool isSave)> responder);

    // The options of the last save panel a test responder answered.
    [[nodiscard]] static const SaveOptions& lastSaveOptions();
};

}  // namespace quillmere::platform
