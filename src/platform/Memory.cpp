#include "platform/Memory.h"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace quillmere::platform {

bool Memory::configure() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if ((tunables && std::string_view(tunables).find("glibc.malloc.") != std::string_view::npos) ||
        std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_")) {
        return false;
    }
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
}

}  // namespace quillmere::platform
