// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

namespace quillmere::test {

// Takes root's power over permissions away from every thread for a while (glibc changes the
// effective user of all threads at once), so a folder without write permission refuses, as it
// does for everyone else. Outside root it changes nothing.
class Unprivileged final {
public:
    static constexpr uid_t kNobody = 65534;

    Unprivileged() {
        if (::geteuid() != 0) return;
        if (::setegid(kNobody) != 0) return;
        active_ = ::seteuid(kNobody) == 0;
        if (!active_) {
            EXPECT_EQ(::setegid(0), 0);
        }
        EXPECT_TRUE(active_) << "could not become nobody";
    }
    ~Unprivileged() {
        if (!active_) return;
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Files the test makes while root must belong to the user it becomes.
    static void handOver(const std::filesystem::path& path) {
        if (::geteuid() != 0) return;
        EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }

private:
    bool active_ = false;
};

}  // namespace quillmere::test
