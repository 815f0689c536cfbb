// SPDX-License-Identifier: GPL-3.0-or-later
#include "Waits.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::test {

// Both waits share one deadline, so the frame wait only gets the time that mapping left over. For
// example, a 10 s timeout with 3 s spent waiting for the mapping leaves about 7 s for the frames.
bool waitForFrames(GtkWidget* widget, int frames, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    if (!spinUntil([&] { return gtk_widget_get_mapped(widget); }, timeout)) return false;
    // The counter is on the heap, and GTK holds its own shared_ptr copy that the destroy notify
    // frees. The callback therefore never reads a dead local, however late GTK lets go of it.
    auto drawn = std::make_shared<int>(0);
    const guint tick = gtk_widget_add_tick_callback(
        widget,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) {
            // Each tick of the widget's frame clock adds one, whatever that frame paints.
            ++*static_cast<std::shared_ptr<int>*>(data)->get();
            return gboolean{G_SOURCE_CONTINUE};
        },
        new std::shared_ptr<int>(drawn), +[](gpointer data) { delete static_cast<std::shared_ptr<int>*>(data); });
    // A tick comes before the frame is painted: one more means the one counted was drawn.
    const bool done = spinUntil([&] { return *drawn > frames; }, left());
    // Removed whether the wait succeeded or timed out, so later frames stop counting.
    gtk_widget_remove_tick_callback(widget, tick);
    return done;
}

bool waitForInput(GtkWidget* widget, std::chrono::milliseconds timeout) {
    // The round trip comes before the frame count so that input sent by an outside tool is already
    // queued on this side when the frames are counted.
    gdk_display_sync(gtk_widget_get_display(widget));
    // GTK handles the events it read in the frame clock's first phase.
    return waitForFrames(widget, 2, timeout);
}

void syncWithDisplay() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    // Each iteration is non-blocking and there are at most 1000, so sources that keep rescheduling
    // themselves cannot stop this from returning.
    for (int turn = 0; turn < 1000 && g_main_context_pending(nullptr); ++turn) g_main_context_iteration(nullptr, FALSE);
}

bool waitUntilNoWindowShown(std::chrono::milliseconds timeout) {
    return spinUntil(
        [] {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0, count = g_list_model_get_n_items(toplevels); i < count; ++i) {
                // get_item returns a new reference, hence the unref. An empty toplevel list counts
                // as no window shown.
                auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
                const bool shown = gtk_widget_get_visible(window);
                g_object_unref(window);
                if (shown) return false;
            }
            return true;
        },
        timeout);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn call; the cast only meets the
    // spawn call's non-const signature. The list must end with a null.
    for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    // The child is not reaped automatically, so running() can collect its status with waitpid. If
    // spawning fails, pid_ stays 0 and started() is false.
    if (g_spawn_async(nullptr, args.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                      nullptr))
        pid_ = pid;
}

bool ChildProcess::running() {
    // 0 means the child never started; a negative value means it was already reaped.
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // Negated once reaped, so later calls never wait on an id that may have been reused.
    pid_ = -pid_;
    return false;
}

ChildProcess::~ChildProcess() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    // A program that ignores the request is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running() && std::chrono::steady_clock::now() < deadline) g_usleep(2000);
    // Still alive after about 5 s of 2 ms polls: SIGKILL, then a blocking wait so no zombie is
    // left.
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
        // 12 is the length of the marker "window id # ". The id runs from there up to the next
        // space or newline.
        const auto window = root.substr(id + 12, root.find_first_of(" \n", id + 12) - id - 12);
        return commandOutput("xprop -id " + window + " _NET_WM_NAME 2>/dev/null").find("Openbox") != std::string::npos;
    };
    // The wait ends early if openbox exits; the second running() check then turns that case into a
    // null result.
    if (!spinUntil([&] { return managing() || !manager->running(); }, timeout) || !manager->running()) return nullptr;
    return manager;
}

}  // namespace quillmere::test
