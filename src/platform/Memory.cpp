// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace quillmere::platform {

bool Memory::configure() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    // Any allocator setting from the user wins: a glibc.malloc tunable or either of the two
    // variables leaves glibc's defaults in place.
    if ((tunables && std::string_view(tunables).find("glibc.malloc.") != std::string_view::npos) ||
        std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_")) {
        return false;
    }
    // 32 << 20 is 32 MiB and 64 << 20 is 64 MiB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
}

void Memory::reserve(std::string& text, std::size_t bytes) {
    text.reserve(bytes);
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    // Blocks under 4 MiB get no huge-page advice.
    if (bytes < 2 * kHugePage) return;
    // The whole huge pages within the block; advice the kernel does not take changes nothing.
    const auto start = (reinterpret_cast<std::uintptr_t>(text.data()) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(text.data()) + bytes) & ~(kHugePage - 1);
    if (end > start) static_cast<void>(madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE));
}

std::string Memory::copy(std::string_view text) {
    std::string copy;
    // Reserving first means append() never reallocates, so the copy lands in the advised block.
    reserve(copy, text.size());
    copy.append(text);
    return copy;
}

}  // namespace quillmere::platform
