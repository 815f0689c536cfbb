// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace quillmere {

namespace platform {
class Window;
}

// First launch and the default Markdown application. This copy counts as installed when the
// running executable lies in <prefix>/bin of a prefix whose share/applications holds the
// application's desktop entry; a build tree has none, so it is never installed. Being the
// default means GIO's default handler of text/markdown is that desktop entry.
//
// The one instance shows the welcome sheet: at launch, when a Markdown document's window becomes
// key until the welcome with its introduction has been shown once, and from the About tab.
class FirstLaunch final {
public:
    [[nodiscard]] static FirstLaunch& shared();
    FirstLaunch(const FirstLaunch&) = delete;
    FirstLaunch& operator=(const FirstLaunch&) = delete;

    // The desktop entry of the installed application, also its GIO application id.
    static constexpr std::string_view kDesktopEntry = "app.quillmere.Quillmere.desktop";
    // Posted, with no object, after this application became the default Markdown application.
    static constexpr const char* kDefaultMarkdownAppDidChange = "defaultMarkdownAppDidChange";
    // The user-defaults key recording that the welcome with its introduction was shown.
    static constexpr std::string_view kWelcomeKey = "hasSeenFirstLaunchWelcome";

    // Whether the running copy is installed (symbolic links of its path resolved).
    [[nodiscard]] static bool isInstalled();
    // The same rule for any executable path, for tests.
    [[nodiscard]] static bool isInstalled(const std::filesystem::path& executable);

    // Whether the desktop's default handler of Markdown files is this application.
    [[nodiscard]] static bool isDefault();

    // Receives nullopt on success, else the failure.
    using Completion = std::function<void(std::optional<platform::Error> error)>;
    // Makes this application the default for Markdown files. A copy that is not installed
    // fails with "The default app could not be changed." (domain "Quillmere", code 1); a
    // refusal by the desktop fails with its own reason. On success it posts
    // kDefaultMarkdownAppDidChange. The completion runs on a later main-loop turn.
    static void makeDefault(Completion completion);

    // Whether a window is the window of a Markdown document; the application supplies it.
    using DocumentWindowTest = std::function<bool(platform::Window& window)>;
    // Registers for document windows becoming key (once, at launch).
    void observeDocumentBecameKey(DocumentWindowTest isMarkdownDocumentWindow);
    // A window became key: a Markdown document's window offers the pending welcome on a later turn.
    void documentBecameKey(platform::Window& window);

    // Shows the welcome sheet on the key window (else the main window): with its introduction
    // on first launch, without it from the About tab (only for an installed copy). Does nothing
    // while a welcome sheet is up, without a host window, or when the host shows another sheet.
    // The first launch is recorded only when a sheet with the introduction actually begins.
    // `over`, when given and shown, is the host instead (the settings window it was asked from).
    void present(bool welcome, GtkWindow* over = nullptr);

    // The welcome panel while it is shown.
    [[nodiscard]] GtkWindow* panel() const { return panel_; }

    // Makes isInstalled() judge this path instead of the running executable (empty restores it).
    static void setExecutablePathForTesting(std::filesystem::path executable);

private:
    FirstLaunch() = default;
    void endSheet();

    DocumentWindowTest isMarkdownDocumentWindow_;
    bool observing_ = false;
    // Cleared by GObject when the panel is finalized.
    GtkWindow* panel_ = nullptr;
};

}  // namespace quillmere
