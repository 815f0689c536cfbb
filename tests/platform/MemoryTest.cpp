// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using quillmere::platform::Memory;

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedVariable final {
public:
    // The old value is copied at once, because the string that getenv points to may change when
    // the variable is set.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restoring in the destructor gives every loop pass and every later test the environment the
    // process started with.
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(MemoryTest, LeavesAnAllocatorTheUserTunedAsItIs) {
    // configure applies its settings only when the user has tuned neither malloc threshold. A
    // tunable outside malloc, such as an rtld one, does not count. A malloc tunable anywhere in
    // the list, or either threshold variable, makes configure return false.
    const struct {
        const char* tunables;
        const char* mmapThreshold;
        const char* trimThreshold;
        bool applied;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},
        {"glibc.rtld.optional_static_tls=2048", nullptr, nullptr, true},
        {"glibc.malloc.trim_threshold=1000", nullptr, nullptr, false},
        {"glibc.rtld.nns=2:glibc.malloc.mmap_threshold=4096", nullptr, nullptr, false},
        {nullptr, "65536", nullptr, false},
        {nullptr, nullptr, "65536", false},
    };
    for (const auto& c : cases) {
        ScopedVariable tunables("GLIBC_TUNABLES", c.tunables);
        ScopedVariable mmapThreshold("MALLOC_MMAP_THRESHOLD_", c.mmapThreshold);
        ScopedVariable trimThreshold("MALLOC_TRIM_THRESHOLD_", c.trimThreshold);
        EXPECT_EQ(Memory::configure(), c.applied)
            << (c.tunables ? c.tunables : "") << (c.mmapThreshold ? " mmap" : "") << (c.trimThreshold ? " trim" : "");
    }
}

TEST(MemoryTest, ALargeBlockComesFromTheHeapAndIsReused) {
    ScopedVariable tunables("GLIBC_TUNABLES", nullptr);
    ScopedVariable mmapThreshold("MALLOC_MMAP_THRESHOLD_", nullptr);
    ScopedVariable trimThreshold("MALLOC_TRIM_THRESHOLD_", nullptr);
    // With all three variables cleared, configure must apply its settings.
    ASSERT_TRUE(Memory::configure());
    // 8 << 20 is 8,388,608 bytes.
    constexpr std::size_t size = 8 << 20;  // a 5 MB document's text, or a large window's frame
    // hblkhd counts the bytes held in separately mapped blocks. If the count is unchanged after
    // the malloc, the block came from the heap.
    const std::size_t mapped = mallinfo2().hblkhd;
    char* first = static_cast<char*>(std::malloc(size));
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, size);
    EXPECT_EQ(mallinfo2().hblkhd, mapped) << "the block is not mapped on its own";
    std::free(first);
    // fordblks counts the free bytes held in the heap. At least size free after the free means the
    // block was kept in the heap rather than trimmed away.
    const std::size_t kept = mallinfo2().fordblks;
    EXPECT_GE(kept, size) << "the freed block stays in the heap";
    char* second = static_cast<char*>(std::malloc(size));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mallinfo2().hblkhd, mapped);
    // After the second malloc, the free bytes must drop by at least size. For example, 8.5 MiB
    // kept leaves at most 0.5 MiB, which shows the freed block was reused.
    EXPECT_LE(mallinfo2().fordblks, kept - size) << "the next block takes the freed memory";
    std::free(second);
}
