// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::platform {

// The desktop's handlers: URIs and files opened in their default applications, files shown in the
// file manager, and the default application for Markdown. Nothing runs through a shell.
class Workspace final {
public:
    // Receives nullopt when the handler was started, else the reason it was not.
    using Completion = std::function<void(std::optional<std::string> error)>;
    enum class RevealMethod { none, fileManager, folder };
    // Receives how the file was shown: by the file manager, or by opening its folder when no file
    // manager answered (the error is then the folder's), or none when the path is not absolute.
    using RevealCompletion = std::function<void(RevealMethod method, std::optional<std::string> error)>;
    // Starts the default handler of a URI and reports the result on a later main-loop turn.
    using Launcher = std::function<void(const std::string& uri, Completion completion)>;

    // Opens an absolute URI in its default handler. Returns false, starting nothing and never
    // calling the completion, for anything that is not an absolute URI.
    static bool openURI(const std::string& uri, Completion completion = {});
    // Opens a file, named by its absolute path, in its default application; false as openURI().
    static bool openFile(const std::filesystem::path& path, Completion completion = {});
    // Shows a file, named by its absolute path, selected in the file manager; without one, opens
    // its folder. Never blocks; the completion runs on a later main-loop turn.
    static void revealFile(const std::filesystem::path& path, RevealCompletion completion = {});

    // The desktop id ("….desktop") of the default application for text/markdown, if any.
    [[nodiscard]] static std::optional<std::string> defaultHandlerForMarkdown();
    // Makes the application with this desktop id the default for text/markdown; returns the
    // reason when that fails.
    [[nodiscard]] static std::optional<std::string> setAsDefaultForMarkdown(const std::string& desktopId);

    // Replaces how handlers are started (empty restores the desktop's), so tests start nothing.
    static void setLauncherForTesting(Launcher launcher);
};

}  // namespace quillmere::platform
