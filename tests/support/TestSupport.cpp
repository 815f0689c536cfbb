#include "TestSupport.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::test {

namespace {
std::atomic<int> counter{0};
}

TemporaryDirectory::TemporaryDirectory() {
    auto base = std::filesystem::temp_directory_path();
    if (const char* root = std::getenv("QUILLMERE_TEST_ROOT")) base = root;
    for (;;) {
        auto candidate = base / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directories(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TemporaryDirectory::~TemporaryDirectory() {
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
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

bool waitForFrames(GtkWidget* widget, int frames, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    if (!spinUntil([&] { return gtk_widget_get_mapped(widget); }, timeout)) return false;
    auto drawn = std::make_shared<int>(0);
    const guint tick = gtk_widget_add_tick_callback(
        widget,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) {
            ++*static_cast<std::shared_ptr<int>*>(data)->get();
            return G_SOURCE_CONTINUE;
        },
        new std::shared_ptr<int>(drawn), +[](gpointer data) { delete static_cast<std::shared_ptr<int>*>(data); });
    // A tick comes before the frame is painted: one more means the one counted was drawn.
    const bool done = spinUntil([&] { return *drawn > frames; }, left());
    gtk_widget_remove_tick_callback(widget, tick);
    return done;
}

bool waitForInput(GtkWidget* widget, std::chrono::milliseconds timeout) {
    gdk_display_sync(gtk_widget_get_display(widget));
    // GTK handles the events it read in the frame clock's first phase.
    return waitForFrames(widget, 2, timeout);
}

void syncWithDisplay() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    for (int turn = 0; turn < 1000 && g_main_context_pending(nullptr); ++turn) g_main_context_iteration(nullptr, FALSE);
}

bool waitUntilNoWindowShown(std::chrono::milliseconds timeout) {
    return spinUntil(
        [] {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0, count = g_list_model_get_n_items(toplevels); i < count; ++i) {
                auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
                const bool shown = gtk_widget_get_visible(window);
                g_object_unref(window);
                if (shown) return false;
            }
            return true;
        },
        timeout);
}

void spinFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    if (g_spawn_async(nullptr, args.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                      nullptr))
        pid_ = pid;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -pid_;
    return false;
}

ChildProcess::~ChildProcess() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    // A program that ignores the request is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running() && std::chrono::steady_clock::now() < deadline) g_usleep(2000);
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::unique_ptr<ChildProcess> startWindowManager(std::chrono::milliseconds timeout) {
    auto manager = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
    if (!manager->started()) return nullptr;
    // A window manager announces itself on the root window with a check window named after it.
    const auto managing = [&] {
        const auto root = commandOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
        const auto id = root.find("window id # ");
        if (id == std::string::npos) return false;
        const auto window = root.substr(id + 12, root.find_first_of(" \n", id + 12) - id - 12);
        return commandOutput("xprop -id " + window + " _NET_WM_NAME 2>/dev/null").find("Openbox") != std::string::npos;
    };
    if (!spinUntil([&] { return managing() || !manager->running(); }, timeout) || !manager->running()) return nullptr;
    return manager;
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
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        const int pid = std::stoi(name);
        // "<pid> (<comm>) <state> <ppid> ..."
        parents[pid] = std::atoi(stat.c_str() + close + 4);
        if (stat.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) candidates.insert(pid);
    }
    std::set<int> found;
    for (int pid : candidates) {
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
