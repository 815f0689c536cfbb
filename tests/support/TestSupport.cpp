// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace quillmere::test {

namespace {
// Shared by every TemporaryDirectory in the process so each gets a distinct suffix; atomic so
// concurrent construction cannot reuse a number.
std::atomic<int> counter{0};
}

// QUILLMERE_TEST_ROOT, when set, replaces the system temporary folder as the base.
TemporaryDirectory::TemporaryDirectory() {
    auto base = std::filesystem::temp_directory_path();
    if (const char* root = std::getenv("QUILLMERE_TEST_ROOT")) base = root;
    for (;;) {
        auto candidate = base / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // create_directories returns false when the candidate already exists, for example a
        // leftover with the same pid from an earlier run, and the loop then tries the next number.
        if (std::filesystem::create_directories(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overloads keep the destructor from throwing; any failure during cleanup is
    // ignored.
    std::error_code ignored;
    // Restore permissions a test may have taken away so removal succeeds.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryDirectory::write(const std::string& relative, std::string_view bytes) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    // trunc replaces an existing file, so writing the same name twice keeps only the last bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool inContinuousIntegration() {
    const char* ci = std::getenv("CI");
    // CI counts as set only when non-empty and not "0" or "false".
    return ci && *ci && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

bool hasProgram(const char* name) {
    gchar* found = g_find_program_in_path(name);
    g_free(found);
    return found != nullptr;
}

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Iterates without blocking and sleeps 1 ms when nothing was ready, so the loop does not spin;
    // at the deadline done is checked once more so a condition met by the last iteration still
    // counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

std::set<int> webProcesses() {
    std::map<int, int> parents;
    std::set<int> candidates;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ended since the listing has nothing to read.
        gchar* contents = nullptr;
        if (!g_file_get_contents((entry.path() / "stat").c_str(), &contents, nullptr, nullptr)) continue;
        const std::string stat(contents);
        g_free(contents);
        const auto open = stat.find('(');
        // rfind finds the last ')' because the command name may itself contain parentheses; the
        // ppid starts four characters later, so in "123 (a) S 45" the ')' is at index 6 and the
        // parent is read from index 10 as 45.
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        const int pid = std::stoi(name);
        // "<pid> (<comm>) <state> <ppid> ..."
        parents[pid] = std::atoi(stat.c_str() + close + 4);
        // The kernel cuts command names to 15 characters, hence the prefix "WebKitWebProces".
        if (stat.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) candidates.insert(pid);
    }
    std::set<int> found;
    for (int pid : candidates) {
        // Walks parent links upward until pid 1 or below; a parent not in the map reads as 0 and
        // ends the walk, so only web processes descended from this process are kept.
        for (int ancestor = parents[pid]; ancestor > 1; ancestor = parents[ancestor]) {
            if (ancestor == getpid()) {
                found.insert(pid);
                break;
            }
        }
    }
    return found;
}

}  // namespace quillmere::test
