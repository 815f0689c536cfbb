// SPDX-License-Identifier: GPL-3.0-or-later
// A long document in the running application, watched as its user sees it: from the first screen
// until the process tree is idle, the window is sampled as the X server shows it, and an input is
// sent every 250 ms (Page Down, a wheel step, End, Home, Ctrl+F, Escape, in turn), each timed until
// its effect is on the screen. Also the CPU time of the whole process tree to become idle and the
// largest resident size of its web process.
//
// Each figure has its reference from the same run: the floor, the same document turned into HTML
// beforehand (as reader_open makes it) and shown in a bare web view, watched and driven the same way.
//
// "less" counts the samples after the first screen that show less than a quarter of the text the
// first screen showed (a white or blank window); it must be 0.
//
//   reader_live [--runs N] [--only "1 MB,5 MB"] [--edit] [--no-floor] [--trace FILE]
//
// --edit first types eight characters in the editor (Ctrl+E, typing, Ctrl+E back) once the first
// screen shows, then measures from the reader's next screen. Needs an X display with a window
// manager (openbox), node with the npm packages, and the application and reader_open built beside it.
#include "BenchDocument.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// XTest, loaded as the library xdotool uses: its headers need not be installed.
struct XTest {
    int (*key)(Display*, unsigned, int, unsigned long) = nullptr;
    int (*button)(Display*, unsigned, int, unsigned long) = nullptr;
    int (*motion)(Display*, int, int, int, unsigned long) = nullptr;

    bool load() {
        void* library = dlopen("libXtst.so.6", RTLD_NOW);
        if (!library) return false;
        key = reinterpret_cast<decltype(key)>(dlsym(library, "XTestFakeKeyEvent"));
        button = reinterpret_cast<decltype(button)>(dlsym(library, "XTestFakeButtonEvent"));
        motion = reinterpret_cast<decltype(motion)>(dlsym(library, "XTestFakeMotionEvent"));
        return key && button && motion;
    }
};

// The process and every process below it.
std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

// CPU seconds of the tree, its ended children included.
double treeCpuSeconds(pid_t root) {
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (pid_t pid : processTree(root)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
        // utime, stime, cutime, cstime are fields 14 to 17; `fields` starts at field 3.
        if (fields.size() < 15) continue;
        for (int i = 11; i <= 14; ++i) total += std::stod(fields[i]) / tick;
    }
    return total;
}

// The largest resident size (MiB) of a web process in the tree.
double webProcessRssMiB(pid_t root) {
    double largest = 0;
    for (pid_t pid : processTree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        bool web = false;
        for (std::string line; std::getline(status, line);) {
            // The name is cut to 15 characters: "WebKitWebProces".
            if (line.rfind("Name:", 0) == 0) web = line.find("WebProces") != std::string::npos;
            if (web && line.rfind("VmRSS:", 0) == 0) largest = std::max(largest, std::stod(line.substr(6)) / 1024);
        }
    }
    return largest;
}

std::optional<long> windowPid(Display* display, Window window) {
    static const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<long> pid;
    if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

// The viewable window of at least 600 px across that process `pid` shows.
Window findWindow(Display* display, Window parent, pid_t pid) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (attributes.width >= 600 && windowPid(display, children[i]) == pid) found = children[i];
        else found = findWindow(display, children[i], pid);
    }
    if (children) XFree(children);
    return found;
}

// What the window shows below its header: how many sampled pixels stand out of the background
// (text), and a hash of them all.
struct Sample {
    double ms = 0;
    int ink = 0;
    std::uint64_t hash = 0;
};

std::optional<Sample> sample(Display* display, Window window, Clock::time_point start) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    // Below the header, left of the scroll bar.
    const int top = 56;
    const int width = attributes.width - 24;
    const int height = attributes.height - top;
    if (width <= 0 || height <= 0) return std::nullopt;
    XImage* image = XGetImage(display, window, 0, top, width, height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Sample result{since(start), 0, 1469598103934665603ull};
    const unsigned long background = XGetPixel(image, 4, height / 2);
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            result.hash = (result.hash ^ pixel) * 1099511628211ull;
            const auto channel = [](unsigned long value, int shift) {
                return static_cast<int>((value >> shift) & 0xff);
            };
            int difference = 0;
            for (int shift : {0, 8, 16})
                difference = std::max(difference, std::abs(channel(pixel, shift) - channel(background, shift)));
            if (difference > 48) ++result.ink;
        }
    }
    XDestroyImage(image);
    return result;
}

struct Input {
    const char* name;
    std::function<void(Display*, const XTest&)> send;
};

void tapKey(Display* display, const XTest& test, KeySym symbol, KeySym modifier = NoSymbol) {
    const unsigned code = XKeysymToKeycode(display, symbol);
    const unsigned held = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
    if (held) test.key(display, held, True, CurrentTime);
    test.key(display, code, True, CurrentTime);
    test.key(display, code, False, CurrentTime);
    if (held) test.key(display, held, False, CurrentTime);
    XFlush(display);
}

std::vector<Input> inputs() {
    return {
        {"Page Down", [](Display* d, const XTest& t) { tapKey(d, t, XK_Page_Down); }},
        {"wheel",
         [](Display* d, const XTest& t) {
             t.button(d, 5, True, CurrentTime);
             t.button(d, 5, False, CurrentTime);
             XFlush(d);
         }},
        {"End", [](Display* d, const XTest& t) { tapKey(d, t, XK_End); }},
        {"Home", [](Display* d, const XTest& t) { tapKey(d, t, XK_Home); }},
        {"Ctrl+F", [](Display* d, const XTest& t) { tapKey(d, t, XK_f, XK_Control_L); }},
        {"Escape", [](Display* d, const XTest& t) { tapKey(d, t, XK_Escape); }},
    };
}

void typeText(Display* display, const XTest& test, const std::string& text) {
    for (char c : text) {
        const KeySym symbol = c == ' ' ? XK_space : static_cast<KeySym>(c);
        tapKey(display, test, symbol);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

struct Result {
    double firstMs = 0;     // the first screen, from launch
    double idleMs = 0;      // the tree idle, from launch
    double cpuSeconds = 0;  // of the tree, until idle
    double rssMiB = 0;      // the web process's largest
    int less = 0;           // samples showing under a quarter of the first screen's text
    int samples = 0;
    int leastInkPercent = 100;
    std::vector<double> latencies;  // each input until its effect showed
    int unanswered = 0;             // inputs that showed nothing within 5 s
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Launches `argv` and watches its window until its process tree is idle: under 3 % of a core for
// a whole second of one of the pauses of the inputs (1.5 s every 10 s), at least 3 s after the
// first screen.
std::optional<Result> watch(Display* display, const XTest& test, const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, bool edit, FILE* trace) {
    int toChild[2];
    if (pipe(toChild) != 0) return std::nullopt;
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        close(toChild[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        for (const auto& variable : environment) putenv(strdup(variable.c_str()));
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(toChild[0]);
    Result result;
    Window window = 0;
    auto stop = [&] {
        close(toChild[1]);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    };
    while (!window && since(start) < 60'000) {
        window = findWindow(display, DefaultRootWindow(display), pid);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!window) {
        stop();
        return std::nullopt;
    }
    // The first screen: the first sample with text in it.
    std::optional<Sample> current;
    while (since(start) < 120'000) {
        current = sample(display, window, start);
        if (current && current->ink > 2000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!current || current->ink <= 2000) {
        stop();
        return std::nullopt;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    test.motion(display, -1, attributes.x + attributes.width / 2, attributes.y + attributes.height / 2, CurrentTime);
    XFlush(display);
    if (edit) {
        tapKey(display, test, XK_e, XK_Control_L);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        typeText(display, test, "an edit ");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tapKey(display, test, XK_e, XK_Control_L);
        // The reader's screen again.
        const double back = since(start);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            current = sample(display, window, start);
        } while (since(start) - back < 10'000 && (!current || current->ink <= 2000));
    }
    result.firstMs = current->ms;
    const int firstInk = current->ink;
    const auto list = inputs();
    std::size_t next = 0;
    double cpuBefore = 0;
    Clock::time_point cpuAt = Clock::now();
    bool measuringIdle = false;
    // The first pause comes 10 s after the first screen.
    double pauseFrom = current->ms + 10'000;
    // The input waiting for its effect: when it was sent and the screen before it.
    std::optional<std::pair<double, std::uint64_t>> pending;
    double lastSent = -1e9;
    while (since(start) < 600'000) {
        const auto now = sample(display, window, start);
        if (!now) break;
        ++result.samples;
        const int percent = firstInk > 0 ? static_cast<int>(100.0 * now->ink / firstInk) : 100;
        result.leastInkPercent = std::min(result.leastInkPercent, percent);
        if (percent < 25) ++result.less;
        if (pending && now->hash != pending->second) {
            result.latencies.push_back(now->ms - pending->first);
            if (trace) std::fprintf(trace, "  answered in %.0f ms\n", now->ms - pending->first);
            pending.reset();
        } else if (pending && now->ms - pending->first > 5000) {
            ++result.unanswered;
            pending.reset();
        }
        // Every 10 s the inputs pause for 1.5 s, so that the tree can be seen idle.
        const bool pausing = now->ms - pauseFrom >= 0 && now->ms - pauseFrom < 1500;
        if (now->ms - pauseFrom >= 1500 && now->ms - pauseFrom >= 10'000) pauseFrom = now->ms;
        if (!pending && !pausing && now->ms - lastSent >= 250) {
            lastSent = since(start);
            pending = {lastSent, now->hash};
            const Input& input = list[next++ % list.size()];
            if (trace) std::fprintf(trace, "  %s\n", input.name);
            input.send(display, test);
        }
        const double rss = webProcessRssMiB(pid);
        result.rssMiB = std::max(result.rssMiB, rss);
        if (trace) std::fprintf(trace, "%.0f ms  text %d%%  web RSS %.0f MiB\n", now->ms, percent, rss);
        // Idle: under 3 % of a core for the last second of a pause, the last input answered.
        if (pausing && now->ms - pauseFrom >= 500 && !pending && !measuringIdle) {
            measuringIdle = true;
            cpuBefore = treeCpuSeconds(pid);
            cpuAt = Clock::now();
        }
        if (measuringIdle && std::chrono::duration<double>(Clock::now() - cpuAt).count() >= 1.0) {
            measuringIdle = false;
            const double seconds = std::chrono::duration<double>(Clock::now() - cpuAt).count();
            if ((treeCpuSeconds(pid) - cpuBefore) / seconds < 0.03 && since(start) - result.firstMs >= 3000) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    result.idleMs = since(start);
    result.cpuSeconds = treeCpuSeconds(pid);
    stop();
    return result;
}

// The floor's HTML, as reader_open makes it.
bool prerender(const fs::path& sourceDir, const fs::path& markdown) {
    const fs::path output = markdown.string() + ".html";
    const std::string script =
        "const hljs = require('highlight.js/lib/common');"
        "const highlight = (code, language) => { try { return language && hljs.getLanguage(language) ? "
        "hljs.highlight(code, {language, ignoreIllegals: true}).value : ''; } catch (e) { return ''; } };"
        "const md = require('markdown-it')({html: true, linkify: true, highlight});"
        "const fs = require('fs');"
        "fs.writeFileSync(process.argv[2], md.render(fs.readFileSync(process.argv[1], 'utf8')));";
    const std::string command = "cd '" + sourceDir.string() + "' && node -e \"" + script + "\" '" + markdown.string() +
                                "' '" + output.string() + "'";
    return std::system(command.c_str()) == 0;
}

fs::path findSourceDir(const fs::path& self) {
    if (const char* dir = std::getenv("QUILLMERE_SOURCE_DIR")) return dir;
    for (fs::path dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "node_modules" / "markdown-it")) return dir;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    bool edit = false;
    bool noFloor = false;
    // Every sample, with --trace FILE.
    FILE* trace = nullptr;
    std::set<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--edit") edit = true;
        if (option == "--no-floor") noFloor = true;
        if (i + 1 < argc && option == "--runs") runs = std::max(1, std::atoi(argv[++i]));
        else if (i + 1 < argc && option == "--trace") trace = std::fopen(argv[++i], "w");
        else if (i + 1 < argc && option == "--only") {
            std::stringstream labels(argv[++i]);
            for (std::string label; std::getline(labels, label, ',');) only.insert(label);
        }
    }
    Display* display = XOpenDisplay(nullptr);
    // Windows come and go while the tree is searched.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XTest test;
    if (!display || !test.load()) {
        std::fprintf(stderr, "needs an X display and libXtst\n");
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path app = self.parent_path().parent_path() / "src" / "quillmere";
    const fs::path floorProgram = self.parent_path() / "reader_open";
    const fs::path sourceDir = findSourceDir(self);
    char pattern[] = "/tmp/quillmere-live-XXXXXX";
    const fs::path work = mkdtemp(pattern);

    struct Row {
        std::string label;
        std::string mode;
        std::vector<Result> results;
    };
    std::vector<Row> rows;
    std::map<std::string, fs::path> files;
    for (const auto& [label, bytes] : std::vector<std::pair<std::string, std::size_t>>{
             {"1 MB", 1'000'000}, {"5 MB", 5'000'000}, {"30 MB", 30'000'000}}) {
        if (!only.empty() && !only.contains(label)) continue;
        const fs::path markdown = work / ("document-" + std::to_string(bytes) + ".md");
        std::ofstream(markdown, std::ios::binary) << makeMixedDocument(bytes);
        files[label] = markdown;
        rows.push_back({label, "reader", {}});
        if (!edit && !noFloor && !sourceDir.empty() && prerender(sourceDir, markdown))
            rows.push_back({label, "floor", {}});
    }
    for (int run = 0; run < runs; ++run) {
        for (auto& row : rows) {
            const fs::path home = work / ("run-" + std::to_string(run) + "-" + row.label + row.mode);
            for (const char* folder : {"runtime", "config", "data", "cache"}) fs::create_directories(home / folder);
            fs::permissions(home / "runtime", fs::perms::owner_all);
            const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                                                       "XDG_DATA_HOME=" + (home / "data").string(),
                                                       "XDG_CACHE_HOME=" + (home / "cache").string(),
                                                       "LANG=C.UTF-8",
                                                       "NO_AT_BRIDGE=1",
                                                       "GTK_A11Y=none"};
            const fs::path& file = files[row.label];
            if (trace) std::fprintf(trace, "%s %s\n", row.label.c_str(), row.mode.c_str());
            const std::vector<std::string> command =
                row.mode == "reader"
                    ? std::vector<std::string>{app.string(), file.string()}
                    : std::vector<std::string>{floorProgram.string(), "--child", "floor", file.string() + ".html"};
            if (auto result = watch(display, test, command, environment, edit && row.mode == "reader", trace))
                row.results.push_back(std::move(*result));
            else std::fprintf(stderr, "%s %s: no window with text\n", row.label.c_str(), row.mode.c_str());
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }

    std::printf("%-6s %-7s %8s %8s %8s %8s %8s %8s %8s %8s %9s\n", "size", "mode", "first", "idle", "CPU s", "WebRSS",
                "inputs", "p50 ms", "p99 ms", "worst", "less/min%");
    std::map<std::string, Result> floors;
    std::map<std::string, std::pair<double, double>> references;
    std::vector<std::string> ratios;
    for (const auto& row : rows) {
        if (row.results.empty()) continue;
        std::vector<double> latencies;
        std::vector<double> cpu;
        std::vector<double> rss;
        std::vector<double> first;
        std::vector<double> idle;
        int less = 0;
        int least = 100;
        int unanswered = 0;
        for (const auto& result : row.results) {
            latencies.insert(latencies.end(), result.latencies.begin(), result.latencies.end());
            cpu.push_back(result.cpuSeconds);
            rss.push_back(result.rssMiB);
            first.push_back(result.firstMs);
            idle.push_back(result.idleMs);
            less += result.less;
            least = std::min(least, result.leastInkPercent);
            unanswered += result.unanswered;
        }
        const double cpuMedian = percentile(cpu, 0.5);
        const double rssMedian = percentile(rss, 0.5);
        const double p99 = percentile(latencies, 0.99);
        std::printf("%-6s %-7s %8.0f %8.0f %8.1f %8.0f %5zu+%-2d %8.0f %8.0f %8.0f %5d/%-3d\n", row.label.c_str(),
                    row.mode.c_str(), percentile(first, 0.5), percentile(idle, 0.5), cpuMedian, rssMedian,
                    latencies.size(), unanswered, percentile(latencies, 0.5), p99,
                    latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), less, least);
        if (row.mode == "floor") references[row.label] = {cpuMedian, rssMedian};
        if (row.mode == "floor" && references.count(row.label)) {
            // The reader's row came first.
            for (const auto& other : rows) {
                if (other.label != row.label || other.mode != "reader" || other.results.empty()) continue;
                std::vector<double> readerCpu;
                std::vector<double> readerRss;
                for (const auto& result : other.results) {
                    readerCpu.push_back(result.cpuSeconds);
                    readerRss.push_back(result.rssMiB);
                }
                char ratio[128];
                std::snprintf(ratio, sizeof ratio, "%s: CPU %.2f, web process RSS %.2f", row.label.c_str(),
                              percentile(readerCpu, 0.5) / std::max(0.01, cpuMedian),
                              percentile(readerRss, 0.5) / std::max(1.0, rssMedian));
                ratios.emplace_back(ratio);
            }
        }
    }
    std::printf(
        "first and idle in ms from launch; CPU of the process tree until idle; WebRSS the largest resident\n"
        "size of the web process (MiB); inputs answered + unanswered (5 s); latency from sending an input\n"
        "to its effect on screen; less: samples after the first screen with under a quarter of its text,\n"
        "and the least text seen against it (%%)%s\n",
        edit ? "; the reader measured after an edit" : "");
    for (const auto& ratio : ratios) std::printf("reader against the floor, %s\n", ratio.c_str());
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    XCloseDisplay(display);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
