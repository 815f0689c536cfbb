// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

using GAppLaunchContext = struct _GAppLaunchContext;

namespace quillmere::platform {

// Chooses how GTK and WebKit draw, before either starts. Without a GPU render node the only OpenGL
// is a software one, which costs GTK about 0.4 s at start-up and WebKit's DMA-BUF renderer about
// a second and 100 MB more before its first paint; drawing with the CPU directly is quicker there.
// A variable the user has set is left as it is.
struct Graphics final {
    // A render node (renderD*) in `deviceFolder` that this process may open for reading and writing.
    [[nodiscard]] static bool hasRenderNode(const std::filesystem::path& deviceFolder = "/dev/dri");
    // Sets the environment for software drawing when there is no render node.
    static void configure();
    // The environment for software drawing: GTK's cairo renderer with its OpenGL probe skipped, and
    // WebKit's shared-memory renderer.
    static void useSoftwareRendering();
    // Gives programs this process starts the environment it was given: each variable set above
    // returns to its earlier value (or is unset) in the launch context, unless it was changed
    // since.
    static void restoreEnvironment(GAppLaunchContext* context);
};

}  // namespace quillmere::platform
