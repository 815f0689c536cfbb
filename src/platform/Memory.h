// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::platform {

// How this process's allocator treats large blocks, set before anything allocates many of them.
// A block over 128 KiB is normally mapped fresh and unmapped when freed, so every window frame and
// every copy of a long document's text pays a page fault per 4 KiB it touches: on some virtual
// machines more than the copy itself. Kept in the heap instead, a freed block is reused.
struct Memory final {
    // Keeps blocks up to 32 MiB in the heap, and up to 64 MiB of free memory at its top, unless
    // the user tuned the allocator through the environment. Answers whether it did.
    static bool configure();

    // Reserves room for `bytes` in `text`. A long block is backed by huge pages where the kernel
    // offers them on request, so filling it costs a few dozen page faults rather than thousands.
    static void reserve(std::string& text, std::size_t bytes);
    // A copy of `text` in such a block.
    [[nodiscard]] static std::string copy(std::string_view text);
};

}  // namespace quillmere::platform
