// SPDX-License-Identifier: GPL-3.0-or-later
// Many documents at once, and the second document, measured on the application itself: every
// sample launches build/src/quillmere in a fresh configuration with QUILLMERE_LAUNCH_LOG=1 and
// reads the steps it logs.
//
// Many: 1, 5, 20 and 50 documents of 100 KB on one command line, in tabs and in windows. Once the
// process tree has gone quiet: its PSS, its web processes, its CPU seconds, the time until the
// last window (or tab) was shown, and, with tabs, the time a hidden tab takes to render once
// selected (Next Tab through the application's D-Bus actions). Each row is also given against
// the one-document row of the same mode and run.
// Second: with A.md (100 KB) shown, `quillmere B.md` is run at 100 KB and 1 MB: the time from
// that command until B's first screen and until B is rendered, against a cold launch of B in the
// same run.
//
// Read all (--read-all SECONDS): 20 tabs of 100 KB, each shown once, then SECONDS of idle: the
// tree's PSS against one document's in the same run, and the time a hidden tab takes to render
// when shown again.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/many_documents [--runs N]
//       [--counts 1,5,20,50] [--read-all 60]

#include "BenchDocument.h"
#include <glib.h>
#include <nlohmann/json.hpp>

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
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

double nowMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct ProcStat {
    pid_t parent = 0;
    std::string command;
    double cpuSeconds = 0;  // own user + system, and that of reaped children
};

std::map<pid_t, ProcStat> allProcesses() {
    static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<pid_t, ProcStat> result;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream file(entry.path() / "stat");
        std::string line;
        std::getline(file, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> fields;
        for (std::string field; rest >> field;) fields.push_back(field);
        if (fields.size() < 15) continue;
        ProcStat stat;
        stat.command = line.substr(open + 1, close - open - 1);
        stat.parent = std::stoi(fields[1]);
        // utime, stime, cutime, cstime are fields 14-17 of the line (11-14 here).
        stat.cpuSeconds =
            (std::stod(fields[11]) + std::stod(fields[12]) + std::stod(fields[13]) + std::stod(fields[14])) / ticks;
        result[std::stoi(name)] = stat;
    }
    return result;
}

std::vector<pid_t> tree(pid_t root, const std::map<pid_t, ProcStat>& processes) {
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, stat] : processes)
            if (stat.parent == found[i]) found.push_back(pid);
    return found;
}

struct TreeFigures {
    double cpuSeconds = 0;
    double pssMiB = 0;
    int webProcesses = 0;
};

TreeFigures measureTree(pid_t root, bool withMemory) {
    const auto processes = allProcesses();
    TreeFigures figures;
    for (pid_t pid : tree(root, processes)) {
        const auto& stat = processes.at(pid);
        figures.cpuSeconds += stat.cpuSeconds;
        if (stat.command.starts_with("WebKitWebProces")) ++figures.webProcesses;
        if (!withMemory) continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0) figures.pssMiB += std::stod(line.substr(4)) / 1024;
    }
    return figures;
}

// One launched instance and the steps it logged (name, monotonic milliseconds).
class Instance final {
public:
    Instance(const fs::path& app, const std::string& appId, const fs::path& config,
             const std::vector<fs::path>& files) {
        int err[2];
        if (pipe(err) != 0) return;
        started = nowMs();
        pid = fork();
        if (pid == 0) {
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            setenv("QUILLMERE_LAUNCH_LOG", "1", 1);
            setenv("QUILLMERE_APPLICATION_ID", appId.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            std::vector<std::string> args{app.string()};
            for (const auto& file : files) args.push_back(file.string());
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(app.c_str(), argv.data());
            _exit(127);
        }
        close(err[1]);
        reader_ = std::thread([this, fd = err[0]] {
            FILE* in = fdopen(fd, "r");
            char buffer[4096];
            while (in && std::fgets(buffer, sizeof buffer, in)) {
                const std::string line(buffer);
                const auto marker = line.find("quillmere launch:");
                const auto at = line.find("[monotonic ");
                if (marker == std::string::npos || at == std::string::npos) continue;
                const auto nameStart = line.find("ms  ", marker) + 4;
                const std::string name = line.substr(nameStart, at - 2 - nameStart);
                const double ms = std::stod(line.substr(at + 11)) / 1000.0;
                const std::lock_guard guard(mutex_);
                steps_.emplace_back(name, ms);
            }
            if (in) std::fclose(in);
        });
    }
    ~Instance() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int count(const std::string& name) {
        const std::lock_guard guard(mutex_);
        return static_cast<int>(std::count_if(steps_.begin(), steps_.end(), [&](auto& s) { return s.first == name; }));
    }
    // The time of the n-th (1-based) step of that name, if it came.
    std::optional<double> at(const std::string& name, int n) {
        const std::lock_guard guard(mutex_);
        for (auto& [step, ms] : steps_)
            if (step == name && --n == 0) return ms;
        return std::nullopt;
    }
    std::optional<double> last(const std::string& name) {
        const std::lock_guard guard(mutex_);
        std::optional<double> found;
        for (auto& [step, ms] : steps_)
            if (step == name) found = ms;
        return found;
    }

    // Waits for `condition`, up to `limit` seconds.
    template <typename Condition>
    bool waitFor(Condition condition, double limit = 120) {
        const double until = nowMs() + limit * 1000;
        while (nowMs() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits until the tree spends under 3 % of a core for a whole second; returns when it last worked.
    double settle() {
        double busySince = nowMs();
        double cpu = measureTree(pid, false).cpuSeconds;
        const double until = nowMs() + 180000;
        while (nowMs() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const double next = measureTree(pid, false).cpuSeconds;
            if (next - cpu > 0.0075) busySince = nowMs();
            cpu = next;
            if (nowMs() - busySince >= 1000) break;
        }
        return busySince;
    }

    pid_t pid = -1;
    double started = 0;

private:
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, double>> steps_;
};

bool activate(const std::string& appId, const std::string& action) {
    std::string path = "/" + appId;
    std::replace(path.begin(), path.end(), '.', '/');
    const std::string command = "gdbus call --session --dest " + appId + " --object-path " + path +
                                " --method org.gtk.Actions.Activate " + action + " '[]' '{}' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

fs::path configFor(const fs::path& root, const std::string& mode) {
    const fs::path config = root / ("config-" + mode);
    writeFile(config / "quillmere" / "defaults.json",
              nlohmann::json{{"windowOpeningMode", mode}, {"hasSeenFirstLaunchWelcome", true}}.dump());
    return config;
}

struct ManyResult {
    double lastShownMs = 0, settledMs = 0, cpuSeconds = 0, pssMiB = 0, webProcesses = 0, hiddenTabMs = -1;
};

std::optional<ManyResult> openMany(const fs::path& app, const fs::path& root, const std::string& mode, int count,
                                   int serial) {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) files.push_back(root / "docs" / ("note-" + std::to_string(i) + ".md"));
    const std::string appId = "app.quillmere.Bench" + std::to_string(getpid()) + "n" + std::to_string(serial);
    Instance instance(app, appId, configFor(root, mode), files);
    if (!instance.waitFor([&] { return instance.count("window shown") >= count; })) {
        std::fprintf(stderr, "%s %d: only %d windows shown\n", mode.c_str(), count, instance.count("window shown"));
        return std::nullopt;
    }
    ManyResult result;
    result.settledMs = instance.settle() - instance.started;
    result.lastShownMs = *instance.last("window shown") - instance.started;
    const auto figures = measureTree(instance.pid, true);
    result.cpuSeconds = figures.cpuSeconds;
    result.pssMiB = figures.pssMiB;
    result.webProcesses = figures.webProcesses;
    if (mode == "tabs" && count > 1) {
        const int rendered = instance.count("document rendered");
        const double start = nowMs();
        if (activate(appId, "next-tab") &&
            instance.waitFor([&] { return instance.count("document rendered") > rendered; }, 30))
            result.hiddenTabMs = *instance.at("document rendered", rendered + 1) - start;
    }
    return result;
}

// Every tab looked at once, then left alone: the tabs' documents are opened together at launch in
// tab mode, each is selected in turn (Next Tab) until it has rendered, and after `idleSeconds` of
// nothing the process tree's PSS is taken; then the next hidden tab is selected again and the time
// until it has rendered once more is measured.
struct ReadAllResult {
    double pssMiB = 0, webProcesses = 0, reshownMs = -1;
};

std::optional<ReadAllResult> readEveryTab(const fs::path& app, const fs::path& root, int count, int idleSeconds,
                                          int serial) {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) files.push_back(root / "docs" / ("note-" + std::to_string(i) + ".md"));
    const std::string appId = "app.quillmere.Bench" + std::to_string(getpid()) + "r" + std::to_string(serial);
    Instance instance(app, appId, configFor(root, "tabs"), files);
    if (!instance.waitFor([&] { return instance.count("document rendered") >= 1; })) return std::nullopt;
    instance.settle();
    // The last tab shows; the others are looked at in turn.
    for (int tab = 1; tab < count; ++tab) {
        const int rendered = instance.count("document rendered");
        if (!activate(appId, "next-tab") ||
            !instance.waitFor([&] { return instance.count("document rendered") > rendered; }, 30)) {
            std::fprintf(stderr, "read all: tab %d did not render\n", tab);
            return std::nullopt;
        }
    }
    instance.settle();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    instance.settle();
    ReadAllResult result;
    const auto figures = measureTree(instance.pid, true);
    result.pssMiB = figures.pssMiB;
    result.webProcesses = figures.webProcesses;
    const int rendered = instance.count("document rendered");
    const double start = nowMs();
    if (activate(appId, "next-tab") &&
        instance.waitFor([&] { return instance.count("document rendered") > rendered; }, 30))
        result.reshownMs = *instance.at("document rendered", rendered + 1) - start;
    return result;
}

struct SecondResult {
    double firstMs = 0, fullMs = 0;
};

// From spawning `quillmere file` until its first screen and its full render, in `instance` when
// given (the second document), else in a cold launch.
std::optional<SecondResult> openDocument(const fs::path& app, const fs::path& root, const fs::path& file,
                                         bool intoRunning, int serial) {
    const std::string appId = "app.quillmere.Bench" + std::to_string(getpid()) + "s" + std::to_string(serial);
    const fs::path config = configFor(root, "tabs");
    std::optional<Instance> primary;
    const fs::path first = root / "docs" / "note-0.md";
    if (intoRunning) {
        primary.emplace(app, appId, config, std::vector<fs::path>{first});
        if (!primary->waitFor([&] { return primary->count("document rendered") >= 1; })) return std::nullopt;
        primary->settle();
    }
    const int before = primary ? primary->count("document rendered") : 0;
    const int beforeFirst = primary ? primary->count("document beginning shown") : 0;
    std::optional<Instance> launched;
    launched.emplace(app, appId, config, std::vector<fs::path>{file});
    Instance& watched = primary ? *primary : *launched;
    const double start = launched->started;
    if (!watched.waitFor([&] { return watched.count("document rendered") > before; }, 60)) return std::nullopt;
    SecondResult result;
    result.fullMs = *watched.at("document rendered", before + 1) - start;
    const auto beginning = watched.at("document beginning shown", beforeFirst + 1);
    result.firstMs = beginning ? std::min(*beginning - start, result.fullMs) : result.fullMs;
    if (primary) {
        // The second invocation hands its file over and ends by itself.
        int status = 0;
        waitpid(launched->pid, &status, 0);
        launched->pid = -1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<int> counts{1, 5, 20, 50};
    // Only the tabs looked at once, then left alone this long (0: not measured).
    int readAllIdle = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--read-all") == 0 && i + 1 < argc) readAllIdle = std::max(0, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--counts") == 0 && i + 1 < argc) {
            counts.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) counts.push_back(std::stoi(item));
        }
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path app = self.parent_path().parent_path() / "src" / "quillmere";
    if (!fs::exists(app)) {
        std::fprintf(stderr, "many_documents: %s is missing (build the project first)\n", app.c_str());
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("many_documents_" + std::to_string(getpid()));
    const int most = *std::max_element(counts.begin(), counts.end());
    for (int i = 0; i < most; ++i)
        writeFile(root / "docs" / ("note-" + std::to_string(i) + ".md"), makeBenchDocument(100 * 1024, i));
    writeFile(root / "docs" / "b-100k.md", makeBenchDocument(100 * 1024, 1000));
    writeFile(root / "docs" / "b-1m.md", makeBenchDocument(1 << 20, 1001));

    double load[3] = {0, 0, 0};
    if (readAllIdle >= 0) {
        // Against one document in tabs, in the same run.
        std::vector<double> one, all, reshown;
        int serial = 0;
        const int tabs = 20;
        for (int run = 0; run < runs; ++run) {
            if (auto single = openMany(app, root, "tabs", 1, ++serial)) one.push_back(single->pssMiB);
            if (auto result = readEveryTab(app, root, tabs, readAllIdle, ++serial)) {
                all.push_back(result->pssMiB);
                if (result->reshownMs >= 0) reshown.push_back(result->reshownMs);
                std::fprintf(stderr,
                             "run %d: one document %.0f MiB; %d tabs read, %d s idle: %.0f MiB, %d web, "
                             "shown again %.0f ms\n",
                             run + 1, one.empty() ? 0.0 : one.back(), tabs, readAllIdle, result->pssMiB,
                             static_cast<int>(result->webProcesses), result->reshownMs);
            }
        }
        getloadavg(load, 3);
        const double pssOne = median(one), pssAll = median(all);
        std::printf("medians of %d runs; load average %.1f %.1f %.1f at the end\n", runs, load[0], load[1], load[2]);
        std::printf(
            "one document: PSS %.0f MiB\n%d tabs of 100 KB, each shown once, %d s idle: PSS %.0f MiB "
            "(%.2fx one document); a hidden tab shown again renders in %.0f ms\n",
            pssOne, tabs, readAllIdle, pssAll, pssOne > 0 ? pssAll / pssOne : 0, median(reshown));
        fs::remove_all(root);
        return 0;
    }
    std::map<std::pair<std::string, int>, std::vector<ManyResult>> many;
    std::map<std::pair<std::string, bool>, std::vector<SecondResult>> second;
    int serial = 0;
    // Rounds go over every row in turn, so a machine that slows for a while slows them alike.
    for (int run = 0; run < runs; ++run) {
        for (const std::string mode : {"tabs", "windows"}) {
            for (int count : counts) {
                if (auto result = openMany(app, root, mode, count, ++serial)) {
                    many[{mode, count}].push_back(*result);
                    // Each sample as it comes, so a long run shows its progress.
                    std::fprintf(stderr,
                                 "run %d %s %d: shown %.0f ms, quiet %.0f ms, CPU %.2f s, PSS %.0f MiB, %d web, hidden "
                                 "%.0f ms\n",
                                 run + 1, mode.c_str(), count, result->lastShownMs, result->settledMs,
                                 result->cpuSeconds, result->pssMiB, static_cast<int>(result->webProcesses),
                                 result->hiddenTabMs);
                }
            }
        }
        for (const std::string name : {"b-100k.md", "b-1m.md"}) {
            for (bool intoRunning : {false, true}) {
                if (auto result = openDocument(app, root, root / "docs" / name, intoRunning, ++serial)) {
                    second[{name, intoRunning}].push_back(*result);
                    std::fprintf(stderr, "run %d %s %s: first %.0f ms, full %.0f ms\n", run + 1, name.c_str(),
                                 intoRunning ? "second" : "cold", result->firstMs, result->fullMs);
                }
            }
        }
    }
    getloadavg(load, 3);

    std::printf("medians of %d runs; load average %.1f %.1f %.1f at the end\n\n", runs, load[0], load[1], load[2]);
    std::printf("%-8s %5s %9s %9s %8s %8s %6s %9s   %s\n", "mode", "docs", "shown ms", "quiet ms", "CPU s", "PSS MiB",
                "web", "hidden ms", "against 1 document: PSS, CPU, shown");
    for (const std::string mode : {"tabs", "windows"}) {
        const auto& one = many[{mode, 1}];
        const double pssOne = median([&] {
            std::vector<double> v;
            for (auto& r : one) v.push_back(r.pssMiB);
            return v;
        }());
        const double cpuOne = median([&] {
            std::vector<double> v;
            for (auto& r : one) v.push_back(r.cpuSeconds);
            return v;
        }());
        const double shownOne = median([&] {
            std::vector<double> v;
            for (auto& r : one) v.push_back(r.lastShownMs);
            return v;
        }());
        for (int count : counts) {
            const auto& rows = many[{mode, count}];
            if (rows.empty()) continue;
            auto pick = [&](auto member) {
                std::vector<double> values;
                for (auto& row : rows)
                    if (row.*member >= 0) values.push_back(row.*member);
                return values.empty() ? -1.0 : median(values);
            };
            const double pss = pick(&ManyResult::pssMiB), cpu = pick(&ManyResult::cpuSeconds),
                         shown = pick(&ManyResult::lastShownMs);
            std::printf("%-8s %5d %9.0f %9.0f %8.2f %8.0f %6.0f %9.0f   %.2fx %.2fx %.2fx\n", mode.c_str(), count,
                        shown, pick(&ManyResult::settledMs), cpu, pss, pick(&ManyResult::webProcesses),
                        pick(&ManyResult::hiddenTabMs), pssOne > 0 ? pss / pssOne : 0, cpuOne > 0 ? cpu / cpuOne : 0,
                        shownOne > 0 ? shown / shownOne : 0);
        }
    }
    std::printf("\n%-10s %-22s %10s %10s   %s\n", "document", "opened", "first ms", "full ms", "against a cold launch");
    for (const std::string name : {"b-100k.md", "b-1m.md"}) {
        auto figures = [&](bool intoRunning, double SecondResult::*member) {
            std::vector<double> values;
            for (auto& row : second[{name, intoRunning}]) values.push_back(row.*member);
            return median(values);
        };
        const double coldFirst = figures(false, &SecondResult::firstMs),
                     coldFull = figures(false, &SecondResult::fullMs);
        const double first = figures(true, &SecondResult::firstMs), full = figures(true, &SecondResult::fullMs);
        std::printf("%-10s %-22s %10.0f %10.0f\n", name.c_str(), "cold launch", coldFirst, coldFull);
        std::printf("%-10s %-22s %10.0f %10.0f   %.2fx %.2fx\n", name.c_str(), "into a running instance", first, full,
                    coldFirst > 0 ? first / coldFirst : 0, coldFull > 0 ? full / coldFull : 0);
    }
    fs::remove_all(root);
    return 0;
}
