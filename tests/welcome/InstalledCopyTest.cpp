// SPDX-License-Identifier: GPL-3.0-or-later
// The application as a user installs it: cmake --install into a prefix of its own, and the Debian
// package of the same install. Each copy runs as its own process on the test's display.
#include "platform/Bundle.h"
#include "support/TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using quillmere::test::readFile;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;
using namespace std::chrono_literals;

namespace {

constexpr const char* kEntry = "app.quillmere.Quillmere.desktop";
constexpr const char* kWelcomeTitle = "Welcome to Quillmere";

struct Result {
    int status = -1;
    std::string output;
};

// Runs a shell command, with stderr joined to stdout.
Result run(const std::string& command) {
    Result result;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

std::string shellQuoted(const std::string& text) {
    char* quoted = g_shell_quote(text.c_str());
    std::string result(quoted);
    g_free(quoted);
    return result;
}

std::string firstLine(std::string text) {
    if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
}

// A Markdown file nobody here wrote, when the system has one.
std::string realMarkdown() {
    for (const char* path : {"/usr/share/doc/libgtest-dev/README.md", "/usr/share/doc/nlohmann-json3-dev/README.md"}) {
        std::error_code error;
        if (fs::is_regular_file(path, error)) return readFile(path);
    }
    return "# Field notes\n\nA list:\n\n- one\n- two\n";
}

// Counts the window's pixels matching the predicate on (r, g, b), in the crop geometry if given.
template <typename Match>
long countPixels(const std::string& window, Match match, const std::string& crop = {}) {
    const auto pixels = run("import -window " + window + (crop.empty() ? "" : " -crop " + crop + " +repage") +
                            " -depth 8 txt:- 2>/dev/null")
                            .output;
    std::istringstream lines(pixels);
    std::string line;
    long count = 0;
    while (std::getline(lines, line)) {
        int x = 0, y = 0, r = 0, g = 0, b = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) == 5 && match(r, g, b)) ++count;
    }
    return count;
}

class InstalledCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        QUILLMERE_REQUIRE_XDOTOOL();
        QUILLMERE_REQUIRE_PROGRAM("cmake");
        QUILLMERE_REQUIRE_PROGRAM("import");
        QUILLMERE_REQUIRE_PROGRAM("gio");
        QUILLMERE_REQUIRE_PROGRAM("xprop");
        build_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
        fs::create_directories(config_ / "quillmere");
    }

    void TearDown() override {
        for (GPid pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        run("pkill -KILL -f " + shellQuoted(folder_.path().string() + "/") + " >/dev/null");
    }

    // The environment every copy and every desktop tool of the test sees: a home of its own,
    // whose data folder is the prefix's share folder, as with an install into ~/.local.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"XDG_DATA_HOME", (prefix_ / "share").string()},
                {"XDG_CONFIG_HOME", config_.string()},
                {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
                {"QUILLMERE_APPLICATION_ID", "app.quillmere.InstalledCopyTest"}};
    }

    std::string withEnvironment(const std::string& command) const {
        std::string prefix = "env";
        for (const auto& [name, value] : environment()) prefix += " " + name + "=" + shellQuoted(value);
        return prefix + " " + command;
    }

    GPid launch(const fs::path& executable, const std::vector<std::string>& arguments = {}) {
        gchar** env = g_get_environ();
        for (const auto& [name, value] : environment()) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
        std::vector<std::string> args{executable.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<gchar*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        const bool started = g_spawn_async(folder_.path().c_str(), argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                           nullptr, &pid, nullptr);
        g_strfreev(env);
        EXPECT_TRUE(started);
        if (started) children_.push_back(pid);
        return pid;
    }

    void quit(GPid pid) {
        ::kill(pid, SIGTERM);
        if (!spinUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::erase(children_, pid);
    }

    // The id of a shown window whose name matches, once there is one.
    static std::string window(const std::string& name, std::chrono::milliseconds timeout = 30s) {
        std::string id;
        spinUntil(
            [&] {
                id = firstLine(run("xdotool search --onlyvisible --name " + shellQuoted(name) + " 2>/dev/null").output);
                return !id.empty();
            },
            timeout);
        return id;
    }

    static std::string windowOf(GPid pid) {
        std::string id;
        spinUntil(
            [&] {
                id =
                    firstLine(run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null").output);
                return !id.empty();
            },
            30s);
        return id;
    }

    static void screenshot(const std::string& name) {
        if (const char* shots = std::getenv("QUILLMERE_SCREENSHOTS"))
            run("import -window root " + shellQuoted(std::string(shots) + "/" + name + ".png"));
    }

    // The offer shows: its prominent button, in the accent blue, below the icon.
    static bool showsOffer(const std::string& panel) {
        return countPixels(
                   panel, [](int r, int g, int b) { return b > 170 && b - r > 90 && b - g > 40; }, "390x110+0+200") >
               500;
    }

    // A key pressed on the panel, as a user would.
    static void press(const std::string& panel, const std::string& key) {
        run("xdotool windowfocus --sync " + panel + " key " + key);
    }

    void writeDefaults(const nlohmann::json& values) const {
        std::ofstream(config_ / "quillmere" / "defaults.json") << values.dump(2);
    }

    [[nodiscard]] nlohmann::json defaults() const {
        const auto text = readFile(config_ / "quillmere" / "defaults.json");
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }

    // The first launch of a copy: the welcome sheet with its intro, then the offer.
    std::string firstLaunchWelcome(GPid pid, const std::string& look) {
        const auto panel = window(kWelcomeTitle);
        if (panel.empty()) {
            ADD_FAILURE() << "no welcome sheet; windows: " << run("xdotool search --name . getwindowname %@").output;
            return {};
        }
        // The screenshots are for a person to look at, mid-intro and once the offer has faded in;
        // the other process marks neither moment.
        if (std::getenv("QUILLMERE_SCREENSHOTS")) spinFor(1000ms);
        screenshot("welcome-intro-" + look);
        EXPECT_TRUE(spinUntil([&] { return showsOffer(panel); }, 20s)) << "the offer follows the intro";
        if (std::getenv("QUILLMERE_SCREENSHOTS")) spinFor(600ms);
        screenshot("welcome-offer-" + look);
        EXPECT_TRUE(spinUntil([&] { return defaults().value("hasSeenFirstLaunchWelcome", false); }, 5s));
        (void)pid;
        return panel;
    }

    TemporaryDirectory folder_;
    fs::path prefix_ = folder_.path() / "home/.local";
    fs::path config_ = folder_.path() / "home/.config";
    fs::path build_;
    std::vector<GPid> children_;
};

TEST_F(InstalledCopyTest, AnInstallIsACompleteDesktopApplication) {
    QUILLMERE_REQUIRE_PROGRAM("desktop-file-validate");
    QUILLMERE_REQUIRE_PROGRAM("appstreamcli");
    const auto install =
        run("cmake --install " + shellQuoted(build_.string()) + " --prefix " + shellQuoted(prefix_.string()));
    ASSERT_EQ(install.status, 0) << install.output;
    for (const char* file : {"bin/quillmere", "share/quillmere/Reader/index.html", "share/quillmere/Reader/reader.js",
                             "share/quillmere/Reader/math.js", "share/quillmere/Reader/highlight.js",
                             "share/quillmere/Fonts/InstrumentSerif-Regular.ttf", "share/quillmere/QuillmereIcon.svg",
                             "share/applications/app.quillmere.Quillmere.desktop",
                             "share/icons/hicolor/scalable/apps/app.quillmere.Quillmere.svg",
                             "share/icons/hicolor/symbolic/apps/app.quillmere.Quillmere-symbolic.svg",
                             "share/metainfo/app.quillmere.Quillmere.metainfo.xml"})
        EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file;
    // The asset the sheet and the About tab draw is the icon itself.
    EXPECT_EQ(readFile(prefix_ / "share/quillmere/QuillmereIcon.svg"),
              readFile(prefix_ / "share/icons/hicolor/scalable/apps/app.quillmere.Quillmere.svg"));

    const auto entry = prefix_ / "share/applications" / kEntry;
    const auto validated = run("desktop-file-validate " + shellQuoted(entry.string()));
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output.find("error"), std::string::npos) << validated.output;
    const auto text = readFile(entry);
    EXPECT_NE(text.find("\nExec=" + (prefix_ / "bin/quillmere").string() + " %U\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=text/markdown;text/x-markdown;text/plain;\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=app.quillmere.Quillmere\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartupNotify=true\n"), std::string::npos);

    const auto metainfo = prefix_ / "share/metainfo/app.quillmere.Quillmere.metainfo.xml";
    const auto checked = run("appstreamcli validate --no-net " + shellQuoted(metainfo.string()));
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(readFile(metainfo).find("<release version=\"" + quillmere::platform::Bundle::version() + "\""),
              std::string::npos);

    // A prefix with characters the Exec key reserves gets a quoted path.
    const auto odd = folder_.path() / "Odd \"Place\"";
    ASSERT_EQ(run("cmake --install " + shellQuoted(build_.string()) + " --prefix " + shellQuoted(odd.string())).status,
              0);
    const auto oddEntry = odd / "share/applications" / kEntry;
    const auto oddValidated = run("desktop-file-validate " + shellQuoted(oddEntry.string()));
    EXPECT_EQ(oddValidated.status, 0) << oddValidated.output;
    EXPECT_NE(
        readFile(oddEntry).find("Exec=\"" + folder_.path().string() + "/Odd \\\\\"Place\\\\\"/bin/quillmere\" %U"),
        std::string::npos)
        << readFile(oddEntry);
}

TEST_F(InstalledCopyTest, TheInstalledCopyWelcomesOnceBecomesTheDefaultAndOpensFiles) {
    ASSERT_EQ(
        run("cmake --install " + shellQuoted(build_.string()) + " --prefix " + shellQuoted(prefix_.string())).status,
        0);
    const auto executable = prefix_ / "bin/quillmere";
    const auto mime = [&] { return run(withEnvironment("gio mime text/markdown")).output; };
    // gio mime's first line names the default application, if there is one.
    const auto isDefault = [&] {
        const auto line = firstLine(mime());
        return line.rfind("Default application", 0) == 0 && line.find(kEntry) != std::string::npos;
    };
    ASSERT_FALSE(isDefault()) << mime();

    // First launch, light: the sheet greets once; Escape is Not Now.
    writeDefaults({{"appTheme", "light"}});
    auto pid = launch(executable);
    auto panel = firstLaunchWelcome(pid, "light");
    ASSERT_FALSE(panel.empty());
    press(panel, "Escape");
    EXPECT_TRUE(spinUntil([&] { return window(kWelcomeTitle, 200ms).empty(); }, 10s)) << "Not Now closes it";
    const auto documentWindow = windowOf(pid);
    ASSERT_FALSE(documentWindow.empty());
    // Launchers tie the window to the entry by its class: both parts name the entry's StartupWMClass.
    const auto entryText = readFile(prefix_ / "share/applications" / kEntry);
    const auto key = entryText.find("\nStartupWMClass=");
    ASSERT_NE(key, std::string::npos) << entryText;
    const auto wmClass = firstLine(entryText.substr(key + 16));
    EXPECT_EQ(firstLine(run("xprop -id " + documentWindow + " WM_CLASS").output),
              "WM_CLASS(STRING) = \"" + wmClass + "\", \"" + wmClass + "\"");
    quit(pid);

    // The next launch shows none. The welcome comes a turn after the first document window is
    // key, so once the copy has answered a later request (a second launch opening a file), it
    // would have shown.
    pid = launch(executable);
    ASSERT_FALSE(windowOf(pid).empty());
    const auto later = folder_.path() / "Later.md";
    std::ofstream(later) << "# Later\n";
    launch(executable, {later.string()});
    EXPECT_FALSE(window("Later").empty()) << run("xdotool search --name . getwindowname %@").output;
    EXPECT_TRUE(window(kWelcomeTitle, 100ms).empty()) << "welcome shown twice";
    quit(pid);

    // Dark this time, welcome pending again: Return is Make Default.
    writeDefaults({{"appTheme", "dark"}});
    pid = launch(executable);
    panel = firstLaunchWelcome(pid, "dark");
    ASSERT_FALSE(panel.empty());
    press(panel, "Return");
    EXPECT_TRUE(spinUntil(isDefault, 10s)) << mime();
    EXPECT_TRUE(spinUntil([&] { return window(kWelcomeTitle, 200ms).empty(); }, 10s)) << "the sheet closes";

    // Files reach the running copy through the desktop: by type, and through the entry itself
    // with a URI that holds spaces.
    const auto folder = folder_.path() / "Field Notes";
    fs::create_directories(folder);
    std::ofstream(folder / "Reading List.md") << realMarkdown();
    std::ofstream(folder / "Second Draft.md") << "# Second draft\n\nWith *spaces* in its name.\n";
    const auto opened = run(withEnvironment("gio open " + shellQuoted((folder / "Reading List.md").string())));
    EXPECT_EQ(opened.status, 0) << opened.output;
    EXPECT_FALSE(window("Reading List").empty()) << run("xdotool search --name . getwindowname %@").output;
    const auto uri = "file://" + (folder / "Second Draft.md").string();
    std::string escapedUri;
    for (char c : uri) escapedUri += c == ' ' ? std::string("%20") : std::string(1, c);
    const auto launched =
        run(withEnvironment("gio launch " + shellQuoted((prefix_ / "share/applications" / kEntry).string()) + " " +
                            shellQuoted(escapedUri)));
    EXPECT_EQ(launched.status, 0) << launched.output;
    const auto second = window("Second Draft");
    EXPECT_FALSE(second.empty()) << run("xdotool search --name . getwindowname %@").output;
    // For a person to look at: the windows' last frames in the other process mark nothing here.
    if (std::getenv("QUILLMERE_SCREENSHOTS")) spinFor(1500ms);
    screenshot("installed-opened");
    quit(pid);
}

TEST_F(InstalledCopyTest, TheDebianPackageHoldsTheSameInstallAndItsCopyRunsFromItsOwnFiles) {
    QUILLMERE_REQUIRE_PROGRAM("cpack");
    QUILLMERE_REQUIRE_PROGRAM("dpkg-deb");
    QUILLMERE_REQUIRE_PROGRAM("dpkg-shlibdeps");
    QUILLMERE_REQUIRE_PROGRAM("lintian");
    const auto out = folder_.path() / "package";
    const auto packed = run("cd " + shellQuoted(build_.string()) + " && cpack -G DEB -B " + shellQuoted(out.string()));
    ASSERT_EQ(packed.status, 0) << packed.output;
    fs::path deb;
    for (const auto& item : fs::directory_iterator(out))
        if (item.path().extension() == ".deb") deb = item.path();
    ASSERT_FALSE(deb.empty()) << packed.output;

    const auto contents = run("dpkg-deb --contents " + shellQuoted(deb.string())).output;
    for (const char* file : {"./usr/bin/quillmere", "./usr/share/applications/app.quillmere.Quillmere.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/app.quillmere.Quillmere.svg",
                             "./usr/share/icons/hicolor/symbolic/apps/app.quillmere.Quillmere-symbolic.svg",
                             "./usr/share/metainfo/app.quillmere.Quillmere.metainfo.xml",
                             "./usr/share/quillmere/Reader/index.html", "./usr/share/quillmere/QuillmereIcon.svg",
                             "./usr/share/doc/quillmere/copyright", "./usr/share/doc/quillmere/changelog.Debian.gz",
                             "./usr/share/doc/quillmere/THIRD-PARTY-NOTICES", "./usr/share/man/man1/quillmere.1.gz"})
        EXPECT_NE(contents.find(std::string(file) + "\n"), std::string::npos) << file << "\n" << contents;
    EXPECT_EQ(contents.find(".LEGAL.txt"), std::string::npos) << "legal comments go with the notices";

    // A maintainer would take it as it is: no error and no warning.
    const auto lint = run("lintian --fail-on error,warning " + shellQuoted(deb.string()) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(contents.find(build_.string()), std::string::npos) << "no build paths in the package";

    const auto field = [&](const char* name) {
        return firstLine(run("dpkg-deb --field " + shellQuoted(deb.string()) + " " + name).output);
    };
    EXPECT_EQ(field("Package"), "quillmere");
    EXPECT_EQ(field("Version"),
              quillmere::platform::Bundle::version() + "-" + quillmere::platform::Bundle::buildNumber());
    const auto depends = field("Depends");
    for (const char* library : {"libgtk-4-1", "libwebkitgtk-6.0-4", "libadwaita-1-0", "librsvg2-common"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;

    const auto control = folder_.path() / "control";
    ASSERT_EQ(run("dpkg-deb -e " + shellQuoted(deb.string()) + " " + shellQuoted(control.string())).status, 0);
    // The desktop database and the icon cache follow through their packages' triggers.
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_FALSE(fs::exists(control / script)) << script;

    const auto root = folder_.path() / "extracted";
    ASSERT_EQ(run("dpkg-deb -x " + shellQuoted(deb.string()) + " " + shellQuoted(root.string())).status, 0);
    EXPECT_NE(readFile(root / "usr/share/applications" / kEntry).find("\nExec=/usr/bin/quillmere %U\n"),
              std::string::npos);
    // The extracted copy's reader style is marked, so its page shows whose files it reads.
    std::ofstream(root / "usr/share/quillmere/Reader/reader.css", std::ios::app)
        << "\nhtml, body { background: rgb(255, 0, 255) !important; }\n";
    writeDefaults({{"hasSeenFirstLaunchWelcome", true}});
    const auto document = folder_.path() / "Packaged.md";
    std::ofstream(document) << realMarkdown();
    const auto pid = launch(root / "usr/bin/quillmere", {document.string()});
    const auto shown = window("Packaged");
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(spinUntil(
        [&] { return countPixels(shown, [](int r, int g, int b) { return r > 240 && g < 20 && b > 240; }) > 5000; },
        30s))
        << "the extracted copy renders with its own reader files";
    screenshot("package-extracted");
    quit(pid);
}

}  // namespace
