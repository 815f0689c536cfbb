// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a document in the reader: for 100 KB, 1 MB, 5 MB and 30 MB of Markdown, the time from
// launching a process to the first readable screen and to the fully rendered page, against the
// floor of the same document turned into HTML beforehand and shown in a bare web view; and the
// memory of the whole process tree (proportional set size, web processes included).
//
// Each measurement is a fresh process (this program run with --child), so the web process is
// started every time, as at a real launch. The page reports its own paint times.
//
// "reader" opens the document as the application does at launch: the reader page starts first, then
// the file is read and the window built. Both modes choose the renderers as the application does.
//
// With --before DIR (a staged resource folder, as bench/stage_reader_page.sh makes from an older
// commit), the same documents are also opened with that folder's reader page, in the same run, so
// a change of the page is measured against what it replaces. Code-heavy and math-heavy documents
// are measured besides the mixed one.
//
//   reader_open [--runs N] [--source-dir DIR] [--before DIR]
#include "BenchDocument.h"
#include "documents/MarkdownDocument.h"
#include "platform/Bundle.h"
#include "platform/FileReader.h"
#include "platform/Graphics.h"
#include "platform/Memory.h"
#include "platform/Window.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"
#include "view/ReaderFaces.h"
#include "view/ReadingView.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quillmere::MarkdownDocument;
using quillmere::MarkdownDocumentBinding;

namespace {

double epochMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Read as the application reads documents.
constexpr const char* kBlankLine = "<p>One line of text.</p>";

std::string readFile(const fs::path& path) {
    auto contents = quillmere::platform::readRegularFile(path, std::uintmax_t{64} << 20);
    return std::holds_alternative<std::string>(contents) ? std::get<std::string>(std::move(contents)) : std::string();
}

// Mostly fenced code in several languages, with a heading and a line of text between blocks.
std::string makeCodeDocument(std::size_t bytes) {
    std::string text = "# A code notebook\n\n";
    for (int section = 1; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Listing " + n + "\n\nThe reading of day " + n + ", in three languages.\n\n";
        text += "```cpp\nint depth" + n +
                "(const Tide& tide) {\n    // high water less low water\n    return "
                "tide.high - tide.low + " +
                n + ";\n}\n```\n\n";
        text += "```python\ndef depth_" + n +
                "(tide):\n    \"\"\"High water less low water.\"\"\"\n    return "
                "tide['high'] - tide['low'] + " +
                n + "\n```\n\n";
        text += "```js\nconst depth" + n + " = (tide) => tide.high - tide.low + " + n + "; // in metres\n```\n\n";
    }
    return text;
}

// Paragraphs with inline formulas and a displayed formula in each section.
std::string makeMathDocument(std::size_t bytes) {
    std::string text = "# A notebook of formulas\n\n";
    for (int section = 1; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Tide " + n + "\n\nThe range $r_{" + n + "} = h_{high} - h_{low}$ of day " + n +
                " follows from the height $h(t)$ at time $t$, with $\\omega = 2\\pi / T$.\n\n";
        text += "$$\nh(t) = h_0 + \\sum_{k=1}^{" + n + "} A_k \\cos(\\omega_k t + \\varphi_k)\n$$\n\n";
    }
    return text;
}

// The floor: the document turned into HTML by the same Markdown parser, with node, its code
// highlighted and its formulas turned into MathML by the libraries the page uses.
bool prerender(const fs::path& sourceDir, const fs::path& markdown) {
    const fs::path output = markdown.string() + ".html";
    const std::string script =
        "const hljs = require('highlight.js/lib/common');"
        "const highlight = (code, language) => { try { return language && hljs.getLanguage(language) ? "
        "hljs.highlight(code, {language, ignoreIllegals: true}).value : ''; } catch (e) { return ''; } };"
        "const md = require('markdown-it')({html: true, linkify: true, highlight});"
        "md.use(require('markdown-it-texmath'), {engine: require('temml'), delimiters: 'dollars'});"
        "const fs = require('fs');"
        "fs.writeFileSync(process.argv[2], md.render(fs.readFileSync(process.argv[1], 'utf8')));";
    const std::string command = "cd '" + sourceDir.string() + "' && node -e \"" + script + "\" '" + markdown.string() +
                                "' '" + output.string() + "'";
    return std::system(command.c_str()) == 0;
}

// Answers when the page first painted text (its first-contentful-paint entry) and when it painted
// the last change of the "reader" element (slices arriving later).
constexpr const char* kPaintProbe = R"(
const reader = document.getElementById('reader') || document.body;
const painted = () => new Promise(r => requestAnimationFrame(() => setTimeout(() => r(Date.now()), 0)));
const contentful = () => new Promise(resolve => {
  const entry = () => performance.getEntriesByName('first-contentful-paint')[0];
  const found = entry();
  if (found) return resolve(performance.timeOrigin + found.startTime);
  new PerformanceObserver((list, observer) => {
    observer.disconnect();
    resolve(performance.timeOrigin + list.getEntries()[0].startTime);
  }).observe({ type: 'paint', buffered: true });
});
let last = null;
let quiet;
const settled = new Promise(resolve => {
  const observer = new MutationObserver(() => {
    painted().then(t => { last = t; });
    clearTimeout(quiet);
    quiet = setTimeout(() => { observer.disconnect(); resolve(); }, 1500);
  });
  observer.observe(reader, { childList: true, subtree: false });
  quiet = setTimeout(() => { observer.disconnect(); resolve(); }, 1500);
});
const first = await contentful();
await settled;
return { first, full: Math.max(first, last ?? first), blocks: reader.childElementCount };
)";

struct ChildResult {
    double shownMs = 0;
    double sentMs = 0;
    double firstMs = 0;
    double fullMs = 0;
    int blocks = 0;
    double pssMiB = 0;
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

double pssMiB(pid_t root) {
    double kib = 0;
    for (pid_t pid : processTree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.rfind("Pss:", 0) == 0) kib += std::stod(line.substr(4));
        }
    }
    return kib / 1024;
}

// Runs this program as a child for one measurement; the child prints one JSON line when the
// page is complete and waits for its memory to be read.
std::optional<ChildResult> runChild(const fs::path& self, const std::string& mode, const fs::path& file) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return std::nullopt;
    const double launched = epochMilliseconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        execl(self.c_str(), self.c_str(), "--child", mode.c_str(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    FILE* out = fdopen(fromChild[0], "r");
    char buffer[4096];
    std::optional<ChildResult> result;
    if (out && std::fgets(buffer, sizeof buffer, out)) {
        const auto json = nlohmann::json::parse(buffer, nullptr, false);
        if (json.is_object() && json.contains("first")) {
            result = ChildResult{json.value("shown", launched) - launched,
                                 json.value("sent", launched) - launched,
                                 json["first"].get<double>() - launched,
                                 json["full"].get<double>() - launched,
                                 json.value("blocks", 0),
                                 pssMiB(pid)};
        }
    }
    close(toChild[1]);  // the child may go
    if (out) std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

// The child: opens the file like a document window does (or shows the prepared HTML in a bare
// web view), and reports the paint times.
int childMain(const std::string& mode, const fs::path& file) {
    const double started = epochMilliseconds();
    quillmere::platform::Memory::configure();
    quillmere::platform::Graphics::configure();
    gtk_init();
    Gtk::init_gtkmm_internals();
    adw_init();
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    std::optional<nlohmann::json> report;
    double shown = 0;
    double sent = 0;
    auto finish = [&](const std::optional<std::string>& json) {
        report = json ? nlohmann::json::parse(*json, nullptr, false) : nlohmann::json();
        if (report->is_object()) {
            (*report)["started"] = started;
            (*report)["shown"] = shown;
            (*report)["sent"] = sent;
        }
        loop->quit();
    };

    std::unique_ptr<quillmere::platform::Window> window;
    std::unique_ptr<Gtk::Window> bareWindow;
    quillmere::MarkdownReader* reader = nullptr;
    MarkdownDocument document;
    sigc::connection poll;

    if (mode == "reader") {
        quillmere::MarkdownReader::prepare();
        document.text = readFile(file);
        MarkdownDocumentBinding binding{[&document]() -> const MarkdownDocument& { return document; },
                                        [&document](const quillmere::TextChange& change, quillmere::EditOrigin) {
                                            quillmere::text::apply(document.text, change);
                                        }};
        window = std::make_unique<quillmere::platform::Window>();
        auto* view = Gtk::make_managed<quillmere::DocumentView>(*window, std::move(binding), file);
        window->setContent(*view);
        window->makeKeyAndOrderFront();
        shown = epochMilliseconds();
        reader = view->readingView().reader();
        // Right after the render call went out, the probe follows it into the page.
        poll = Glib::signal_timeout().connect(
            [&] {
                if (!reader->coordinator().sending()) return true;
                sent = epochMilliseconds();
                reader->webView().callAsyncFunction(kPaintProbe, {}, [&](auto json, auto) { finish(json); });
                return false;
            },
            1);
    } else {  // "floor", "blank" and "read": HTML shown in a bare web view
        // "read" reads the document first, as any reader of it must, then shows the blank line.
        if (mode == "read") {
            document.text = readFile(file);
            if (!quillmere::text::isDocumentText(document.text)) return 1;
        }
        const std::string html = mode == "read" ? std::string(kBlankLine) : readFile(file);
        const fs::path css = quillmere::platform::Bundle::resourceDirectory() / "Reader" / "reader.css";
        const std::string page = "<!DOCTYPE html><html><head><meta charset=utf-8><link rel=stylesheet href=\"file://" +
                                 css.string() + "\"></head><body><article id=\"reader\" class=\"markdown-body\">" +
                                 html + "</article></body></html>";
        bareWindow = std::make_unique<Gtk::Window>();
        bareWindow->set_default_size(1040, 760);
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        // The same faces as the reader's.
        WebKitUserStyleSheet* faces = webkit_user_style_sheet_new(
            quillmere::ReaderFaces::desktop().styleSheet().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), faces);
        webkit_user_style_sheet_unref(faces);
        bareWindow->set_child(*Glib::wrap(GTK_WIDGET(view)));
        bareWindow->present();
        shown = epochMilliseconds();
        static std::function<void()> loaded;
        loaded = [view, &finish, &sent] {
            sent = epochMilliseconds();
            webkit_web_view_call_async_javascript_function(
                view, kPaintProbe, -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    JSCValue* value =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    char* json = value ? jsc_value_to_json(value, 0) : nullptr;
                    (*static_cast<decltype(finish)*>(data))(json ? std::optional<std::string>(json) : std::nullopt);
                    g_free(json);
                    if (value) g_object_unref(value);
                },
                &finish);
        };
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED) loaded();
                         }),
                         nullptr);
        webkit_web_view_load_html(view, page.c_str(), "file:///");
    }

    loop->run();
    if (!report || !report->is_object()) return 1;
    std::printf("%s\n", report->dump().c_str());
    std::fflush(stdout);
    // The parent reads the memory now; it closes the pipe when done.
    char ignored[16];
    while (std::fgets(ignored, sizeof ignored, stdin)) {}
    poll.disconnect();
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

fs::path findSourceDir(const fs::path& self) {
    if (const char* dir = std::getenv("QUILLMERE_SOURCE_DIR")) return dir;
    for (fs::path dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "node_modules" / "markdown-it")) return dir;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child") return childMain(argv[2], argv[3]);

    int runs = 3;
    fs::path sourceDir;
    fs::path before;
    // Labels of the documents to open, e.g. "30 MB,1 MB m"; all when empty.
    std::set<std::string> only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--source-dir") sourceDir = argv[i + 1];
        if (option == "--before") before = fs::absolute(argv[i + 1]);
        if (option == "--only") {
            std::stringstream labels(argv[i + 1]);
            for (std::string label; std::getline(labels, label, ',');) only.insert(label);
        }
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    if (sourceDir.empty()) sourceDir = findSourceDir(self);
    if (sourceDir.empty()) {
        std::fprintf(stderr, "markdown-it not found: pass --source-dir or set QUILLMERE_SOURCE_DIR\n");
        return 2;
    }

    char pattern[] = "/tmp/quillmere-bench-XXXXXX";
    const fs::path work = mkdtemp(pattern);

    // One row of the table: every run of one mode on one file, by this program or by `program`.
    struct Row {
        std::string label;
        std::string mode;
        fs::path file;
        std::vector<double> shown, sent, first, full, pss;
        int blocks = 0;
        fs::path program;
    };
    std::vector<Row> rows;

    // The older page: a copy of this program finds its resources beside it, in ../share/quillmere.
    fs::path beforeProgram;
    if (!before.empty()) {
        if (!fs::is_directory(before / "Reader")) {
            std::fprintf(stderr, "%s holds no Reader folder\n", before.c_str());
            return 2;
        }
        fs::create_directories(work / "before" / "bin");
        fs::create_directories(work / "before" / "share");
        beforeProgram = work / "before" / "bin" / "reader_open";
        fs::copy_file(self, beforeProgram);
        fs::create_directory_symlink(before, work / "before" / "share" / "quillmere");
    }

    // What any web view needs here before it shows a line of text.
    const fs::path blank = work / "blank.html";
    std::ofstream(blank, std::ios::binary) << kBlankLine;
    rows.push_back({"-", "blank", blank});
    struct Input {
        std::string label;
        std::size_t bytes;
        std::string (*make)(std::size_t);
    };
    for (const auto& [label, bytes, make] : std::vector<Input>{{"100 KB", 100'000, makeMixedDocument},
                                                               {"1 MB", 1'000'000, makeMixedDocument},
                                                               {"5 MB", 5'000'000, makeMixedDocument},
                                                               {"1 MB c", 1'000'000, makeCodeDocument},
                                                               {"5 MB c", 5'000'000, makeCodeDocument},
                                                               {"1 MB m", 1'000'000, makeMathDocument},
                                                               {"5 MB m", 5'000'000, makeMathDocument},
                                                               {"30 MB", 30'000'000, makeMixedDocument}}) {
        if (!only.empty() && !only.contains(label)) continue;
        const fs::path markdown = work / ("document-" + std::to_string(rows.size()) + ".md");
        std::ofstream(markdown, std::ios::binary) << make(bytes);
        if (!beforeProgram.empty()) rows.push_back({label, "before", markdown, {}, {}, {}, {}, {}, 0, beforeProgram});
        rows.push_back({label, "reader", markdown});
        if (prerender(sourceDir, markdown)) rows.push_back({label, "floor", markdown.string() + ".html"});
        if (make == makeMixedDocument) rows.push_back({label, "read", markdown});
    }

    // A desktop session already runs its bus and the services it starts on demand (the settings
    // portal GTK asks at start-up); one unmeasured run starts them here.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        std::fprintf(stderr, "no session bus: every process starts its own; run under dbus-run-session\n");
    static_cast<void>(runChild(self, "blank", blank));
    // Runs go round the rows in turn, so a machine that slows down for a while slows every row alike
    // and the ratios between rows hold.
    for (int run = 0; run < runs; ++run) {
        for (auto& row : rows) {
            const auto result =
                row.program.empty() ? runChild(self, row.mode, row.file) : runChild(row.program, "reader", row.file);
            if (!result) continue;
            row.shown.push_back(result->shownMs);
            row.sent.push_back(result->sentMs);
            row.first.push_back(result->firstMs);
            row.full.push_back(result->fullMs);
            row.pss.push_back(result->pssMiB);
            row.blocks = result->blocks;
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }

    std::printf("%-7s  %-7s  %7s  %7s  %7s  %11s  %7s  %13s  %7s  %9s\n", "size", "mode", "shown", "sent", "first",
                "first range", "full", "full range", "blocks", "PSS (MiB)");
    const auto range = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::to_string(std::lround(*low)) + "-" + std::to_string(std::lround(*high));
    };
    std::map<std::string, double> readerFull;
    std::map<std::string, std::pair<double, double>> beforeTimes;
    std::vector<std::string> ratios;
    std::vector<std::string> firsts;
    double blankFirst = 0;
    std::map<std::string, double> readerFirst;
    std::vector<std::string> changes;
    for (const auto& row : rows) {
        if (row.first.empty()) {
            std::printf("%-7s  %-7s  failed\n", row.label.c_str(), row.mode.c_str());
            continue;
        }
        std::printf("%-7s  %-7s  %7.0f  %7.0f  %7.0f  %11s  %7.0f  %13s  %7d  %9.0f\n", row.label.c_str(),
                    row.mode.c_str(), median(row.shown), median(row.sent), median(row.first), range(row.first).c_str(),
                    median(row.full), range(row.full).c_str(), row.blocks, median(row.pss));
        if (row.mode == "before") beforeTimes[row.label] = {median(row.first), median(row.full)};
        if (row.mode == "reader") readerFull[row.label] = median(row.full);
        if (row.mode == "reader") readerFirst[row.label] = median(row.first);
        if (row.mode == "blank") blankFirst = median(row.first);
        if (row.mode == "read" && readerFirst.count(row.label) && blankFirst > 0) {
            char first[96];
            std::snprintf(first, sizeof first, "%s %.2f (read %.2f)", row.label.c_str(),
                          readerFirst[row.label] / blankFirst, median(row.first) / blankFirst);
            firsts.emplace_back(first);
        }
        if (row.mode == "reader" && beforeTimes.count(row.label)) {
            const auto [first, full] = beforeTimes[row.label];
            char change[96];
            std::snprintf(change, sizeof change, "%s: first %.2f, full %.2f", row.label.c_str(),
                          first > 0 ? median(row.first) / first : 0.0, full > 0 ? median(row.full) / full : 0.0);
            changes.emplace_back(change);
        }
        if (row.mode == "floor" && readerFull.count(row.label) && median(row.full) > 0) {
            char ratio[64];
            std::snprintf(ratio, sizeof ratio, "%s %.2f", row.label.c_str(), readerFull[row.label] / median(row.full));
            ratios.emplace_back(ratio);
        }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    std::printf(
        "median (and range) of %d runs, in ms from launching the process: window shown, page ready and\n"
        "the render sent (floor and blank: the HTML loaded), first text painted, whole document painted;\n"
        "blank: one line of HTML in a bare web view; read: the same once the document is read and its text checked\n",
        runs);
    if (!changes.empty()) {
        std::printf("the reader against the page before (median against median):\n");
        for (const auto& change : changes) std::printf("  %s\n", change.c_str());
    }
    std::printf("c: mostly fenced code; m: mostly formulas\n");
    if (!firsts.empty()) {
        std::printf("first screen of the reader (and of read) against blank:");
        for (const auto& first : firsts) std::printf("  %s", first.c_str());
        std::printf("\n");
    }
    if (!ratios.empty()) {
        std::printf("full render of the reader against the floor:");
        for (const auto& ratio : ratios) std::printf("  %s", ratio.c_str());
        std::printf("\n");
    }
    return 0;
}
