// SPDX-License-Identifier: GPL-3.0-or-later
// The new tab with its recent documents.
//
// "frame": a new tab with twenty recent documents of earlier runs, as rows and as cards, against a
// new tab without any: the time from making the window to its first painted frame, and whether the
// recents were in that frame. The files of the earlier runs are watched with inotify while the
// store starts and the tab shows: the store must open none of them.
//
// "open": in a running instance (one document already open, its web process warm), a recent
// document opened from a card of a new tab, against the same document opened as the command line
// does: the time from the request to the page's first paint of text.
//
// Every measurement is a fresh process (this program run with --child).
//
//   new_tab [--runs N]
#include "app/QuillmereDocumentController.h"
#include "platform/Document.h"
#include "platform/Graphics.h"
#include "platform/Memory.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "settings/Settings.h"
#include "recents/RecentDocumentsStore.h"
#include "recents/RecentFilesSuggestionsSection.h"
#include "recents/SystemRecentDocuments.h"
#include "tabs/DocumentTabs.h"
#include "view/DocumentView.h"
#include "view/EmptyDocumentStateView.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <nlohmann/json.hpp>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Wall-clock milliseconds since the epoch, not a steady clock, so a start time taken here can be
// subtracted from the paint time kFirstPaint reports, which is also epoch milliseconds (timeOrigin
// plus startTime).
double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Depth-first and preorder: the widget itself is tested first, then each child's subtree in
// sibling order; the first match wins, and nullptr comes back when no widget of type T is below.
template <typename T>
T* findDescendant(Gtk::Widget& widget) {
    if (auto* found = dynamic_cast<T*>(&widget)) return found;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = findDescendant<T>(*child)) return found;
    }
    return nullptr;
}

// Null while the window's page holds no document view yet, so every caller checks before reaching
// into it.
quillmere::DocumentView* viewOf(quillmere::platform::Window& window) {
    return findDescendant<quillmere::DocumentView>(window.page());
}

// The page's first paint of text, in epoch milliseconds.
constexpr const char* kFirstPaint = R"(
const entry = performance.getEntriesByName('first-contentful-paint')[0];
if (entry) return performance.timeOrigin + entry.startTime;
return await new Promise(resolve => new PerformanceObserver((list, observer) => {
  observer.disconnect();
  resolve(performance.timeOrigin + list.getEntries()[0].startTime);
}).observe({ type: 'paint', buffered: true }));
)";

// A heading, one paragraph with emphasis and strong text, then 400 list lines; the index only
// changes the numbers in the heading and the paragraph, so any two notes are of nearly the same
// size.
std::string note(int index) {
    std::string text = "# Note " + std::to_string(index) + "\n\nThe harbour log for day " + std::to_string(index) +
                       " records the *tide*, the **wind** and the crew on watch.\n\n";
    for (int line = 0; line < 400; ++line) text += "- entry " + std::to_string(line) + " of the long log\n";
    return text;
}

// Twenty stored paths with cached previews, as an earlier run left them.
void writeEarlierRun(const fs::path& folder, const fs::path& config) {
    json paths = json::array();
    json cache = json::object();
    // Each file is really written, so the watched folder holds files the store could open; the
    // cached snippet and modified time are what lets a recent item show without reading its file.
    for (int index = 0; index < 20; ++index) {
        const auto path = folder / ("earlier " + std::to_string(index) + ".md");
        std::ofstream(path) << note(index);
        paths.push_back(path.string());
        // Modified times step by 3600 per index, so every entry has its own time: index 19 is
        // 68400 above index 0.
        cache[path.string()] = {{"snippet", "Note " + std::to_string(index) + " The harbour log for day"},
                                {"modified", 1.7e9 + index * 3600}};
    }
    // The child is given root/config as XDG_CONFIG_HOME, and this defaults.json goes under its
    // quillmere folder.
    fs::create_directories(config / "quillmere");
    std::ofstream(config / "quillmere" / "defaults.json")
        << json{{"QuillmereRecentFilePaths", paths}, {"QuillmereRecentPreviewCache", cache}}.dump();
}

// Both child modes call this before any controller or window is made: memory and graphics setup
// first, then GTK, the gtkmm internals, and libadwaita last.
void startGtk() {
    quillmere::platform::Memory::configure();
    quillmere::platform::Graphics::configure();
    gtk_init();
    Gtk::init_gtkmm_internals();
    adw_init();
}

// A new tab: from making the window to its first painted frame.
int frameChild(const std::string& variant, const fs::path& folder) {
    // The watch is in place before GTK starts or the controller exists, so every open or read of
    // an earlier run's file from here on is queued; IN_NONBLOCK lets the drain loop below end on
    // an empty queue instead of blocking.
    const int watch = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_ACCESS);
    startGtk();
    // Only the cards variant sets grid mode; rows and empty keep whatever mode is stored.
    if (variant == "cards") quillmere::platform::UserDefaults::standard().set("recentDocumentsDisplayMode", "grid");
    quillmere::QuillmereDocumentController controller;
    auto loop = Glib::MainLoop::create();

    // The clock starts before the tab and its window are made, so building them is inside the
    // figure.
    const double started = nowMs();
    auto document = quillmere::DocumentTabs::shared().newTab();
    // In window mode the new tab belongs to no group: its window is its document's.
    auto* window =
        document && !document->windowControllers().empty() ? document->windowControllers().front()->window() : nullptr;
    // Returning without printing leaves result.json empty, so runChild drops this run.
    if (!window) return 1;
    double painted = 0;
    std::size_t inFrame = 0;
    auto* frame = window->frame();
    sigc::connection afterPaint;
    // A widget has a frame clock only once it is realized; when there is none yet, the hookup is
    // retried from the realize signal.
    const auto watchClock = [&] {
        auto* surfaceClock = gtk_widget_get_frame_clock(GTK_WIDGET(frame->gobj()));
        if (!surfaceClock) return false;
        g_signal_connect(surfaceClock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                             (*static_cast<std::function<void()>*>(data))();
                         }),
                         new std::function<void()>([&] {
                             // Only the first paint counts; later paints return here at once.
                             if (painted != 0) return;
                             painted = nowMs();
                             auto* view = viewOf(*window);
                             auto* empty = view ? view->readingView().emptyState() : nullptr;
                             auto* recents = empty ? empty->recents() : nullptr;
                             if (recents) {
                                 // Counts the recent item views already mapped in that first
                                 // frame; with no recents section it stays 0.
                                 for (auto* item : recents->views()) inFrame += item->get_mapped() ? 1 : 0;
                             }
                             loop->quit();
                         }));
        return true;
    };
    if (!watchClock()) {
        frame->signal_realize().connect([&] { watchClock(); });
    }
    // Returns once the first after-paint handler quits the loop.
    loop->run();

    int touched = 0;
    alignas(inotify_event) char buffer[4096];
    // Each read returns whole events; every open or access of any file in the folder counts once.
    for (ssize_t length; (length = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            ++touched;
            // Events vary in length: the fixed header plus len bytes of name, padding included.
            at += sizeof(inotify_event) + event->len;
        }
    }
    std::printf("%s\n", json{{"ms", painted - started},
                             {"shown", inFrame},
                             {"items", quillmere::RecentDocumentsStore::shared().recentItems().size()},
                             {"storeAccesses", quillmere::RecentDocumentsStore::shared().fileAccessCount()},
                             {"filesTouched", touched}}
                            .dump()
                            .c_str());
    return 0;
}

// Waits until the window's reader paints text; the time of that paint.
double firstPaint(quillmere::platform::Window& window, const Glib::RefPtr<Glib::MainLoop>& loop) {
    // Polls every millisecond until the reader exists and its coordinator has submitted a payload,
    // then asks the page once for its first contentful paint; callers treat any result of 0 or
    // below as failure.
    double result = 0;
    auto poll = Glib::signal_timeout().connect(
        [&] {
            auto* view = viewOf(window);
            auto* reader = view ? view->readingView().reader() : nullptr;
            // Returning true keeps polling; returning false below removes the timeout, so the
            // script is sent only once.
            if (!reader || !reader->coordinator().lastSubmittedPayload()) return true;
            reader->webView().callAsyncFunction(kFirstPaint, {}, [&](auto value, auto) {
                // A missing value gives -1, which the callers reject.
                result = value ? std::stod(*value) : -1;
                loop->quit();
            });
            return false;
        },
        1);
    loop->run();
    poll.disconnect();
    return result;
}

quillmere::platform::Window* windowShowing(const fs::path& file) {
    for (auto* window : quillmere::platform::Window::all()) {
        // fs::equivalent compares file identity, so another spelling of the same path still
        // matches.
        if (window->representedFile() && fs::equivalent(*window->representedFile(), file)) return window;
    }
    return nullptr;
}

// Opens the warm-up document, then the target from a card or as the command line does.
int openChild(const std::string& variant, const fs::path& folder) {
    startGtk();
    quillmere::QuillmereDocumentController controller;
    auto loop = Glib::MainLoop::create();
    const auto warm = folder / "warm.md";
    const auto target = folder / "target.md";
    std::ofstream(warm) << note(1);
    std::ofstream(target) << note(2);
    // The target is made a recent document before any window exists, so the new tab can offer a
    // card for it.
    quillmere::RecentDocumentsStore::shared().registerURL(target);

    const auto openAndWait = [&](const fs::path& file) {
        // The completion handler quits the shared loop; run blocks until the document is open.
        quillmere::DocumentTabs::current().openDocument(file, true, [&](auto, bool, auto) { loop->quit(); });
        loop->run();
    };
    openAndWait(warm);
    auto* warmWindow = windowShowing(warm);
    // The warm document must paint text first, so the web process is already running when the
    // target is timed.
    if (!warmWindow || firstPaint(*warmWindow, loop) <= 0) return 1;

    double requested = 0;
    quillmere::platform::Window* window = nullptr;
    if (variant == "card") {
        quillmere::platform::UserDefaults::standard().set("recentDocumentsDisplayMode", "grid");
        quillmere::DocumentTabs::newWindow();
        quillmere::EmptyDocumentStateView* empty = nullptr;
        // The last window whose view is the default no-file view is taken as the new tab.
        for (auto* candidate : quillmere::platform::Window::all()) {
            auto* view = viewOf(*candidate);
            if (view && view->isDefaultNoFileView()) {
                window = candidate;
                empty = view->readingView().emptyState();
            }
        }
        if (!empty || !empty->recents()) return 2;
        // Lets the loop run 100 ms so the cards are built before they are searched; this wait
        // comes before requested is set, so it is not timed.
        Glib::signal_timeout().connect_once([&] { loop->quit(); }, 100);
        loop->run();
        auto& cards = empty->recents()->views();
        auto it = std::find_if(cards.begin(), cards.end(), [&](auto* card) { return card->item().url == target; });
        if (it == cards.end()) return 3;
        requested = nowMs();
        (*it)->activate();
    } else {
        // The clock starts before opening, so opening, the window and loading all fall inside the
        // figure.
        requested = nowMs();
        openAndWait(target);
        window = windowShowing(target);
    }
    if (!window) return 4;
    const double painted = firstPaint(*window, loop);
    if (painted <= 0) return 5;
    std::printf(
        "%s\n",
        json{{"ms", painted - requested}, {"windows", quillmere::platform::Window::all().size()}}.dump().c_str());
    return 0;
}

std::optional<json> runChild(const fs::path& self, const std::string& mode, const std::string& variant) {
    // The pid is the parent's, so every run uses the same root; clearing it before and after keeps
    // one run's files and settings out of the next.
    const fs::path root = fs::temp_directory_path() / ("quillmere-new-tab-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path files = root / "files";
    fs::create_directories(files);
    fs::create_directories(root / "data");
    // Only the frame rows and cards cases get an earlier run; frame empty and both open cases
    // start with no stored recents.
    if (mode == "frame" && variant != "empty") writeEarlierRun(files, root / "config");
    const pid_t pid = fork();
    // The child gets XDG folders under root, so its settings and data stay apart from the user's;
    // 127 marks a failed exec.
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        execl(self.c_str(), self.c_str(), "--child", mode.c_str(), variant.c_str(), files.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::optional<json> result;
    std::ifstream out(root / "result.json");
    // Parsing without exceptions turns an empty or malformed file into a discarded value, which
    // the object check below rejects, so a failed child gives nullopt.
    if (out) result = json::parse(out, nullptr, false);
    fs::remove_all(root);
    if (result && !result->is_object()) result.reset();
    return result;
}

// For an even count this takes the upper middle value: {4, 1, 3, 2} sorts to 1 2 3 4, index 2,
// giving 3; no values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        // As the program names itself: the name its files are noted under as recent.
        g_set_application_name(quillmere::SystemRecentDocuments::kApplicationName);
        // The result goes beside the files, as one JSON line.
        const fs::path files = argv[4];
        // stdout is flushed and pointed at result.json, so the child's one JSON printf lands in
        // that file.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        FILE* out = std::fopen((files.parent_path() / "result.json").c_str(), "w");
        dup2(fileno(out), STDOUT_FILENO);
        const int status = std::string(argv[2]) == "frame" ? frameChild(argv[3], files) : openChild(argv[3], files);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        std::fclose(out);
        // _Exit skips destructors and atexit handlers, so nothing is torn down after stdout was
        // flushed and the file closed.
        std::_Exit(status);
    }
    int runs = 5;
    // Options are read in pairs; only --runs is known, and a value below 1 or not a number becomes
    // 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // The resolved path of this binary is what runChild execs for each child.
    const fs::path self = fs::canonical("/proc/self/exe");

    struct Row {
        std::string mode;
        std::string variant;
        std::vector<double> ms;
        json last;
    };
    // The order matters: rows[0] (frame empty) and rows[3] (open cli) are the denominators of the
    // ratios below.
    std::vector<Row> rows{{"frame", "empty", {}, {}},
                          {"frame", "rows", {}, {}},
                          {"frame", "cards", {}, {}},
                          {"open", "cli", {}, {}},
                          {"open", "card", {}, {}}};
    // One unmeasured run starts the services the session brings up on demand.
    (void)runChild(self, "frame", "empty");
    // Each round runs all five cases once, so drift over time spreads over every case alike.
    for (int run = 0; run < runs; ++run) {
        for (auto& row : rows) {
            // A failed run adds nothing; a case with no runs prints zeros for median, min and max.
            if (auto result = runChild(self, row.mode, row.variant)) {
                row.ms.push_back((*result)["ms"].get<double>());
                row.last = *result;
            }
        }
    }
    std::printf("%-6s %-6s %8s %8s %8s  %s\n", "mode", "case", "median", "min", "max", "last run");
    for (const auto& row : rows) {
        const auto [low, high] = std::minmax_element(row.ms.begin(), row.ms.end());
        std::printf("%-6s %-6s %8.1f %8.1f %8.1f  %s\n", row.mode.c_str(), row.variant.c_str(), median(row.ms),
                    row.ms.empty() ? 0 : *low, row.ms.empty() ? 0 : *high, row.last.dump().c_str());
    }
    const double empty = median(rows[0].ms);
    const double cli = median(rows[3].ms);
    // Ratios of medians: an empty median of 40 ms against 50 ms for cards prints 1.25; a line is
    // skipped when its denominator median is 0.
    if (empty > 0) {
        std::printf("first frame, 20 rows / empty: %.2f; 20 cards / empty: %.2f\n", median(rows[1].ms) / empty,
                    median(rows[2].ms) / empty);
    }
    if (cli > 0) std::printf("first screen, card / command line: %.2f\n", median(rows[4].ms) / cli);
    return 0;
}
