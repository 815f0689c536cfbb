// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Graphics.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace quillmere::platform {

namespace {

// One environment variable this process changed, kept so restoreEnvironment() can undo the change
// for programs it launches.
struct OwnVariable {
    std::string name;
    std::string value;                    // what this process set
    std::optional<std::string> previous;  // what it was before; none: unset
};

// A function-local static, so the list exists on first use whatever order callers run in.
std::vector<OwnVariable>& ownVariables() {
    static std::vector<OwnVariable> variables;
    return variables;
}

// Sets the variable, recording what it replaced.
void setOwn(const char* name, const std::string& value) {
    // The earlier value is copied into the record before setenv() runs.
    const char* previous = std::getenv(name);
    OwnVariable own{name, value, previous ? std::optional<std::string>(previous) : std::nullopt};
    setenv(name, value.c_str(), 1);
    auto& variables = ownVariables();
    // One entry per name: a later call for the same name replaces the earlier record.
    std::erase_if(variables, [name](const OwnVariable& variable) { return variable.name == name; });
    variables.push_back(std::move(own));
}

}  // namespace

bool Graphics::hasRenderNode(const std::filesystem::path& deviceFolder) {
    std::error_code error;
    // Any error, such as a missing folder, ends the loop and counts as no render node.
    for (std::filesystem::directory_iterator it(deviceFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // rfind at position 0 is a prefix test: "renderD128" matches, "card0" does not.
        if (name.rfind("renderD", 0) == 0 && access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

void Graphics::configure() {
    if (!hasRenderNode()) useSoftwareRendering();
}

void Graphics::useSoftwareRendering() {
    // A renderer the user chose may need OpenGL; only the default is replaced.
    if (!std::getenv("GSK_RENDERER")) {
        setOwn("GSK_RENDERER", "cairo");
        const char* debug = std::getenv("GDK_DEBUG");
        // Keeps flags the user gave: GDK_DEBUG "misc" becomes "misc,gl-disable", and unset or
        // empty becomes "gl-disable".
        setOwn("GDK_DEBUG", debug && *debug ? std::string(debug) + ",gl-disable" : "gl-disable");
    }
    if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) setOwn("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

void Graphics::restoreEnvironment(GAppLaunchContext* context) {
    if (!context) return;
    for (const auto& variable : ownVariables()) {
        // A variable now unset or holding another value was changed after setOwn(), so the launch
        // context passes it on unchanged.
        const char* current = std::getenv(variable.name.c_str());
        if (!current || variable.value != current) continue;
        if (variable.previous) g_app_launch_context_setenv(context, variable.name.c_str(), variable.previous->c_str());
        else g_app_launch_context_unsetenv(context, variable.name.c_str());
    }
}

}  // namespace quillmere::platform
