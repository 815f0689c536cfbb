#include "platform/Graphics.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace quillmere::platform {

bool Graphics::hasRenderNode(const std::filesystem::path& deviceFolder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(deviceFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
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
        setenv("GSK_RENDERER", "cairo", 1);
        const char* debug = std::getenv("GDK_DEBUG");
        const std::string flags = debug && *debug ? std::string(debug) + ",gl-disable" : "gl-disable";
        setenv("GDK_DEBUG", flags.c_str(), 1);
    }
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace quillmere::platform
