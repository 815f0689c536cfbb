// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/MarkdownReader.h"

#include "platform/FontRegistry.h"
#include "view/FindController.h"
#include "view/ReaderFaces.h"

#include "support/TestSupport.h"
#include "support/Waits.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quillmere::LinkAction;
using quillmere::MarkdownReader;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;
using namespace std::chrono_literals;

namespace {

// A 1 × 1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Counts connections to a local port: anything the page fetched from the network.
class NetworkTrap final {
public:
    // Binds a socket service to a port the system picks on every IPv4 and IPv6 interface, then
    // counts each connection that arrives. The handler returns FALSE, so it never takes over a
    // connection and never answers it; only the count moves.
    NetworkTrap() : service_(g_socket_service_new()) {
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
        g_signal_connect(service_, "incoming",
                         G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, int* count) {
                             ++*count;
                             return FALSE;
                         }),
                         &connections_);
        // Until the service is started no incoming signal fires, so no connection made before this
        // line would be counted.
        g_socket_service_start(service_);
    }
    // Stops accepting, closes the listening port, then drops the handler keyed by &connections_
    // before that member goes away with the object.
    ~NetworkTrap() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_signal_handlers_disconnect_by_data(service_, &connections_);
        g_object_unref(service_);
    }
    NetworkTrap(const NetworkTrap&) = delete;
    NetworkTrap& operator=(const NetworkTrap&) = delete;

    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Zero means no request from the page ever opened a connection to the trap.
    [[nodiscard]] int connections() const { return connections_; }

private:
    GSocketService* service_;
    guint16 port_ = 0;
    int connections_ = 0;
};

// A reader in a window, recording every resource its web view loads, every script message the
// page posts, every link it follows, every edit and every log line.
class ReaderWindow final {
public:
    // The logger and link performer capture this, and so does every onSourceChange built by
    // inputs(), which is why copying is deleted. The reader is built and its signals are hooked
    // before the window exists; only present() puts it on screen.
    explicit ReaderWindow(std::string source, std::optional<std::filesystem::path> file,
                          std::optional<std::filesystem::path> pageFolder = std::nullopt,
                          bool behindAnotherPage = false)
        : source_(std::move(source)), file_(std::move(file)) {
        MarkdownReader::Options options;
        options.pageFolder = std::move(pageFolder);
        options.logger = [this](const std::string& line) { logLines.push_back(line); };
        options.linkPerformer = [this](const LinkAction& action) { links.push_back(action); };
        // The reader starts from inputs(), so its first payload carries the constructor's source
        // and file.
        reader = std::make_unique<MarkdownReader>(inputs(), std::move(options));

        WebKitWebView* view = reader->webView().webKitWebView();
        // Every URI the web view starts to load is recorded, including sub-resources. The hostile
        // test checks the scheme of each one.
        g_signal_connect(view, "resource-load-started",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request,
                                        std::vector<std::string>* uris) {
                             uris->emplace_back(webkit_uri_request_get_uri(request));
                         }),
                         &resources);
        // Without a detail the signal carries the messages of every name.
        g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-received",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, std::vector<std::string>* out) {
                             // jsc_value_to_json with indent 0 gives compact JSON. A value with no
                             // JSON form yields null, which is stored as the text "null", so each
                             // message adds exactly one entry.
                             char* json = jsc_value_to_json(value, 0);
                             out->emplace_back(json ? json : "null");
                             g_free(json);
                         }),
                         &messages);
        // Counts finished loads of the reader's page: one after start-up, two after the web
        // process is replaced and the page loads again.
        reader->webView().signalLoadFinished().connect([this] { ++loads; });

        window_ = std::make_unique<Gtk::Window>();
        window_->set_title("quillmere-reader-test");
        window_->set_default_size(800, 600);
        // The label is the visible child, so the reader's widget is inside the window but not
        // shown. The out-of-sight tests depend on that.
        if (behindAnotherPage) {
            // An unselected tab: the reader is a page of a stack that shows another one.
            stack_ = std::make_unique<Gtk::Stack>();
            stack_->add(other_, "other");
            stack_->add(reader->widget(), "reader");
            stack_->set_visible_child("other");
            window_->set_child(*stack_);
        } else {
            window_->set_child(reader->widget());
        }
        // Presenting the window maps the reader, unless it sits behind the stack's other page.
        window_->present();
    }

    // Selects the reader's page (an unselected tab coming forward).
    void select() { stack_->set_visible_child("reader"); }
    // Needs a running window manager to take effect. The minimized test waits on isShown() rather
    // than trusting this call.
    void minimize(bool minimized) {
        if (minimized) window_->minimize();
        else window_->unminimize();
    }

    // Teardown order: the handlers keyed by the vectors' addresses go first, then the reader's
    // widget is taken out of its window and stack. After that the reader, stack and window are
    // released in that order.
    ~ReaderWindow() {
        WebKitWebView* view = reader->webView().webKitWebView();
        g_signal_handlers_disconnect_by_data(view, &resources);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), &messages);
        window_->unset_child();
        if (stack_) stack_->remove(reader->widget());
        reader.reset();
        stack_.reset();
        window_.reset();
    }

    ReaderWindow(const ReaderWindow&) = delete;
    ReaderWindow& operator=(const ReaderWindow&) = delete;

    // Each call builds fresh Inputs from the current source_ and file_. The edit callback captures
    // a copy of source_ as it is now and applies the change to that copy, so edits holds (text the
    // page was given, text after the edit). For example, ("- [ ] a", "- [x] a").
    MarkdownReader::Inputs inputs() {
        MarkdownReader::Inputs in;
        in.source = quillmere::text::share(source_);
        in.file = file_;
        in.onSourceChange = [this, before = source_](const quillmere::TextChange& change) {
            std::string after = before;
            quillmere::text::apply(after, change);
            edits.emplace_back(before, std::move(after));
        };
        return in;
    }

    // The document took an edit: hand the reader the new text, as the document view does.
    void setSource(std::string source) {
        // The text is stored before inputs() runs, so the new Inputs and the snapshot its edit
        // callback holds both show the new text.
        source_ = std::move(source);
        reader->update(inputs());
    }

    // Waits until the page rendered the current payload.
    [[nodiscard]] bool rendered(std::chrono::milliseconds timeout = 20s) const {
        // Spins the main loop until the coordinator reports that the page shows the current
        // payload. Returns false once the timeout passes.
        return spinUntil([&] { return reader->coordinator().renderedCurrent(); }, timeout);
    }

    // Runs a function body in the page and returns the JSON of its result.
    std::optional<std::string> evaluate(const std::string& body) {
        // The flag and result live on the heap and are captured by value, so an answer arriving
        // after the wait gave up writes into live storage, not a finished stack frame.
        auto done = std::make_shared<bool>(false);
        auto result = std::make_shared<std::optional<std::string>>();
        // A failure becomes the text "error: " plus the message. On success the optional JSON is
        // passed through as it is.
        reader->webView().callAsyncFunction(body, {}, [done, result](auto json, auto error) {
            *result = error ? std::optional<std::string>("error: " + *error) : json;
            *done = true;
        });
        // On a timeout the failure names the script, and the result is returned empty.
        EXPECT_TRUE(spinUntil([&] { return *done; }, 10s)) << body;
        return *result;
    }

    // Waits for two frames of the page: whatever it did in reply to what came before has run, been
    // painted, and what it posted meanwhile has arrived.
    void frames() {
        // Two animation frames are awaited, so work the page queued for the next frame has run
        // before the script answers.
        evaluate("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    }

    // Parsing with exceptions off gives a discarded value for text that is not JSON. No answer at
    // all gives a null json.
    nlohmann::json evaluateJson(const std::string& body) {
        const auto json = evaluate(body);
        return json ? nlohmann::json::parse(*json, nullptr, false) : nlohmann::json();
    }

    // Focuses the window at the X level and runs the xdotool input command, e.g. "key End".
    [[nodiscard]] bool input(const std::string& command) {
        // xdotool finds the window by the exact title set in the constructor and focuses it
        // synchronously before running the command; its output is thrown away. The result is true
        // only for exit status 0. The wait afterwards lets GTK process the synthetic input.
        reader->widget().grab_focus();
        const std::string line = "xdotool search --onlyvisible --name '^quillmere-reader-test$' windowfocus --sync " +
                                 command + " >/dev/null 2>&1";
        const bool ran = std::system(line.c_str()) == 0;
        quillmere::test::waitForInput(GTK_WIDGET(window_->gobj()));
        return ran;
    }

    std::unique_ptr<MarkdownReader> reader;
    std::vector<std::string> resources;
    std::vector<std::string> messages;
    std::vector<LinkAction> links;
    // Each pair is (text before the edit, text after the edit), both as seen from the snapshot in
    // inputs().
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> logLines;
    int loads = 0;

private:
    // The text last handed to the reader; inputs() and setSource() read and write it.
    std::string source_;
    std::optional<std::filesystem::path> file_;
    Gtk::Label other_{"another tab"};
    // Set only when the window is built behind another page. select() dereferences it, so it is
    // only for such windows.
    std::unique_ptr<Gtk::Stack> stack_;
    std::unique_ptr<Gtk::Window> window_;
};

// Clicks the checkbox at that index in document order. Returns 'missing' if there is none,
// otherwise whether the box is disabled after the click.
std::string clickTask(int index) {
    return "const box = document.getElementsByClassName('task-list-item-checkbox')[" + std::to_string(index) +
           "]; if (!box) return 'missing'; box.click(); return box.disabled ? 'disabled' : 'clicked';";
}

class MarkdownReaderTest : public ::testing::Test {
protected:
    // Every test runs the display requirement macro before it builds a window.
    void SetUp() override { QUILLMERE_REQUIRE_DISPLAY(); }
};

}  // namespace

// A file path makes the reader editable and lets the relative picture in pictures/ resolve against
// the document's folder.
TEST_F(MarkdownReaderTest, RendersTheDocumentWithItsPicturesAndSettings) {
    TemporaryDirectory folder;
    folder.write("pictures/dot.png", kPng);
    const auto file = folder.write("notes.md", "");
    ReaderWindow window("# Harbour\n\nSome *text*.\n\n![dot](pictures/dot.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
                        file);
    ASSERT_TRUE(window.rendered());

    EXPECT_EQ(window.evaluateJson("return document.querySelector('#reader h1')?.textContent;"), "Harbour");
    // The header row renders as th cells, so only the body row's two td cells count.
    EXPECT_EQ(window.evaluateJson("return document.querySelectorAll('#reader td').length;"), 2);
    // The 1 × 1 PNG has a natural width of 1 once it has decoded; -1 means no img element exists.
    // On failure the message reports the img's src, whether it completed and its width, plus the
    // number of resources asked for and the last one.
    ASSERT_TRUE(spinUntil(
        [&] { return window.evaluateJson("return document.querySelector('#reader img')?.naturalWidth ?? -1;") == 1; },
        20s))
        << "the relative picture in a subfolder loads through the image scheme: "
        << window
               .evaluate(
                   "const i = document.querySelector('#reader img');"
                   "return i && [i.getAttribute('src'), i.complete, i.naturalWidth];")
               .value_or("no answer")
        << ", " << window.resources.size() << " resources asked for, the last "
        << (window.resources.empty() ? "none" : window.resources.back());

    // rendered() has just succeeded, so a submitted payload is expected to exist here.
    const auto& payload = *window.reader->coordinator().lastSubmittedPayload();
    EXPECT_EQ(payload.version, 1);
    EXPECT_TRUE(payload.editable);
    EXPECT_EQ(payload.identity, "file://" + file.string());

    // Starting from inputs() keeps the same source and edit handler, so only the settings differ
    // from the last update.
    auto inputs = window.inputs();
    inputs.fontSize = 21;
    inputs.readingWidth = 0;
    inputs.dark = true;
    window.reader->update(std::move(inputs));
    ASSERT_TRUE(window.rendered());
    // Only font size, width and theme changed, and the version is unchanged at 1.
    EXPECT_EQ(window.reader->coordinator().lastSubmittedPayload()->version, 1) << "settings keep the version";
    // A font size of 21 reaches the page as the CSS variable "21px", and dark as data-theme="dark"
    // on the root element.
    EXPECT_EQ(window.evaluateJson("const s = document.documentElement.style; return [s.getPropertyValue("
                                  "'--reader-font-size'), document.documentElement.dataset.theme];"),
              nlohmann::json({"21px", "dark"}));
    EXPECT_TRUE(window.logLines.empty());
}

// Fails early if either desktop face is not installed, because the prefix checks below would then
// say nothing about the reader.
TEST_F(MarkdownReaderTest, TextIsSetInTheInstalledDesktopFaces) {
    const auto& faces = quillmere::ReaderFaces::desktop();
    ASSERT_TRUE(quillmere::platform::FontRegistry::hasFamily(faces.sans)) << faces.sans;
    ASSERT_TRUE(quillmere::platform::FontRegistry::hasFamily(faces.mono)) << faces.mono;
    ReaderWindow window("# Title\n\nText with `code`.\n", std::nullopt);
    ASSERT_TRUE(window.rendered());
    // Each list names the installed face first; the page's own choices follow it.
    const auto families = window.evaluateJson(
        "const face = (selector) => getComputedStyle(document.querySelector(selector)).fontFamily;"
        "return [face('#reader h1'), face('#reader p'), face('#reader code')];");
    ASSERT_TRUE(families.is_array() && families.size() == 3) << families;
    // rfind(prefix, 0) == 0 is a starts-with test: the computed list must begin with the quoted
    // family followed by ", ".
    EXPECT_EQ(families[0].get<std::string>().rfind(quillmere::cssString(faces.sans) + ", ", 0), 0u) << families;
    EXPECT_EQ(families[1].get<std::string>().rfind(quillmere::cssString(faces.sans) + ", ", 0), 0u) << families;
    EXPECT_EQ(families[2].get<std::string>().rfind(quillmere::cssString(faces.mono) + ", ", 0), 0u) << families;
    EXPECT_NE(families[1].get<std::string>().find("sans-serif"), std::string::npos) << families;
}

// The loop stops on the first part that pushes the size past kPreviewThreshold, so the document is
// just longer than that threshold.
TEST_F(MarkdownReaderTest, ALongDocumentShowsItsBeginningAndThenAllOfIt) {
    std::string source;
    for (int i = 0; source.size() <= quillmere::ReaderCoordinator::kPreviewThreshold; ++i) {
        source += "## Part " + std::to_string(i) + "\n\nA paragraph of the long document, number " + std::to_string(i) +
                  ".\n\n";
    }
    // Each part adds exactly two '#' characters ("## "), and the text holds no other '#'. So three
    // parts, for example, give six '#' and a count of 3.
    const int parts = static_cast<int>(std::count(source.begin(), source.end(), '#')) / 2;
    ReaderWindow window(source, std::nullopt);
    ASSERT_TRUE(window.rendered());
    // The payload carries the whole source, even if the page first shows only its beginning.
    EXPECT_EQ(*window.reader->coordinator().lastSubmittedPayload()->source, source);
    EXPECT_EQ(window.evaluateJson("await window.quillmereFinishRender();"
                                  "return document.querySelectorAll('#reader h2').length;"),
              parts);
    // gtest evaluates the streamed message only when the check fails, so front() is read only when
    // the log is not empty.
    EXPECT_TRUE(window.logLines.empty()) << window.logLines.front();
}

// A long document whose blocks the page's estimates get wrong: wide letters, wrapped code lines
// that do not wrap, nested lists, tables; a link at the top to a heading near the end.
std::string longMixedDocument() {
    // The link targets the id that the "## Last part" heading at the end is expected to get.
    std::string source = "# Start\n\n[To the last part](#last-part)\n\n";
    // Parts are added until the text reaches 900,000 bytes.
    for (int i = 0; source.size() < 900'000; ++i) {
        source += "## Part " + std::to_string(i) + "\n\n";
        std::string wide;
        // The wide line repeats 12 + i % 30 times. Part 0 gets 12 copies of a 14-character group,
        // 168 characters; part 29 gets 41 copies.
        for (int w = 0; w < 12 + i % 30; ++w) wide += "WWMMWW mmwwmm ";
        source += wide + "\n\n";
        source += "- item one\n  - nested " + std::to_string(i) + "\n\n    a paragraph inside\n- item two\n\n";
        // A code line of 200 + i % 50 'x' characters with no space, followed by a short line, so
        // block heights within code differ.
        source += "```\n" + std::string(static_cast<std::size_t>(200 + i % 50), 'x') + "\nshort\n```\n\n";
        // Parts 0, 5, 10 and so on also carry a table.
        if (i % 5 == 0) source += "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n";
        source += "> quoted " + std::to_string(i) + "\n\n";
    }
    source += "## Last part\n\n";
    for (int i = 0; i < 6; ++i) source += "Closing paragraph " + std::to_string(i) + ".\n\n";
    // This final paragraph is the text kViewAtEnd must report as the last block after End.
    source += "The very last block.\n";
    return source;
}

// Where the view is: at the end of the page and with the last block in view.
constexpr const char* kViewAtEnd =
    "const root = document.scrollingElement; const blocks = document.querySelectorAll('#reader > * > *');"
    "const last = blocks[blocks.length - 1].getBoundingClientRect();"
    "return {end: Math.abs(root.scrollTop + root.clientHeight - root.scrollHeight) <= 1,"
    " lastShown: last.top >= 0 && last.bottom <= root.clientHeight + 1,"
    " text: blocks[blocks.length - 1].textContent, top: root.scrollTop, height: root.scrollHeight};";

// Real key presses are needed, so the test requires xdotool. Rendering is finished and two frames
// awaited before the first key.
TEST_F(MarkdownReaderTest, EndAndTheScrollBarReachTheEndOfALongDocumentAndHeightsHold) {
    QUILLMERE_REQUIRE_XDOTOOL();
    ReaderWindow window(longMixedDocument(), std::nullopt);
    ASSERT_TRUE(window.rendered());
    window.evaluate("await window.quillmereFinishRender(); return true;");
    window.frames();

    // End at once, before the background has measured anything; then Home and End again.
    for (const char* keys : {"key End", "key Home", "key End", "key ctrl+End"}) {
        // End comes first and directly after rendering; Home and End follow, and then ctrl+End.
        ASSERT_TRUE(window.input(keys));
        if (std::string_view(keys) == "key Home") {
            // After Home the test only waits for the top, without asserting it, then skips the end
            // checks.
            spinUntil([&] { return window.evaluateJson("return document.scrollingElement.scrollTop;") == 0; }, 10s);
            continue;
        }
        // Waits up to 10 s for the page to be scrolled to its end within 1 px with the last block
        // entirely in view, then asserts both and the block's text.
        spinUntil(
            [&] {
                const auto at = window.evaluateJson(kViewAtEnd);
                return at["end"] == true && at["lastShown"] == true;
            },
            10s);
        const auto at = window.evaluateJson(kViewAtEnd);
        EXPECT_EQ(at["end"], true) << keys << ": " << at.dump();
        EXPECT_EQ(at["lastShown"], true) << keys << ": " << at.dump();
        EXPECT_EQ(at["text"], "The very last block.");
    }

    // The scroll bar dragged to the bottom: the view asked for the greatest position.
    window.evaluate("window.scrollTo(0, 0); return true;");
    window.frames();
    window.evaluate("window.scrollTo(0, document.scrollingElement.scrollHeight); return true;");
    EXPECT_TRUE(spinUntil([&] { return window.evaluateJson(kViewAtEnd)["end"] == true; }, 5s))
        << window.evaluateJson(kViewAtEnd).dump();

    // An in-page link to a heading near the end lands on it.
    window.evaluate("window.scrollTo(0, 0); return true;");
    window.frames();
    window.evaluate("document.querySelector('#reader a').click(); return true;");
    // Looks up the heading by its prefixed id, falling back to the last h2. Reports its top
    // relative to the viewport and whether the page is at its end.
    const auto landed = [&] {
        return window.evaluateJson(
            "const h = document.getElementById('user-content-last-part') ?? document.querySelector('#reader "
            "h2:last-of-type');"
            "const root = document.scrollingElement; const top = h.getBoundingClientRect().top;"
            "return {top, atEnd: Math.abs(root.scrollTop + root.clientHeight - root.scrollHeight) <= 1};");
    };
    // A heading near the end may be unable to reach the viewport's top when the page cannot scroll
    // further, so sitting at the end also counts as landing.
    spinUntil(
        [&] {
            const auto at = landed();
            return std::abs(at["top"].get<double>()) <= 2 || at["atEnd"] == true;
        },
        10s);
    const auto heading = landed();
    EXPECT_TRUE(std::abs(heading["top"].get<double>()) <= 2 || heading["atEnd"] == true) << heading.dump();

    // Once the background has laid every segment out, the page keeps its height wherever the
    // view goes: the scroll bar keeps its length.
    const auto pageHeight = [&] {
        return window.evaluateJson("return document.scrollingElement.scrollHeight;").get<double>();
    };
    // The height counts as settled after five samples 300 ms apart in a row with no change, about
    // 1.5 s. Any change resets the run, for example 1000, 1200, 1200, and the whole wait is capped
    // at 30 s.
    double settled = pageHeight();
    int still = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            // The page announces no end of its background layout: the height is sampled until it holds.
            spinFor(300ms);
            const double now = pageHeight();
            still = now == settled ? still + 1 : 0;
            settled = now;
            return still >= 5;
        },
        30s));
    const double height = window.evaluateJson("return document.scrollingElement.scrollHeight;").get<double>();
    // Scrolls to each fraction of the settled height, including back to the top and to 0.1 last.
    // After two frames at each position the height must match exactly.
    for (const double fraction : {0.0, 0.25, 0.5, 0.75, 1.0, 0.1}) {
        // std::to_string prints fractions as "0.250000", a valid number in the script.
        window.evaluate("window.scrollTo(0, " + std::to_string(fraction) +
                        " * document.scrollingElement.scrollHeight); return true;");
        window.frames();
        EXPECT_EQ(window.evaluateJson("return document.scrollingElement.scrollHeight;").get<double>(), height)
            << "at " << fraction;
    }
}

// Every remote address in the document points at the trap, so any fetch the page made would show
// up as a connection.
TEST_F(MarkdownReaderTest, HostileDocumentRendersInert) {
    NetworkTrap trap;
    const std::string remote = trap.origin();
    TemporaryDirectory folder;
    // The SVG file has an onload that posts to the link handler, a script that sets a global, and
    // an image from the trap. It is shown through a Markdown picture further down.
    folder.write("evil.svg",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" onload=\"window.top.webkit."
                 "messageHandlers.openLink.postMessage('svg-onload')\"><script>window.top.pwned = 'svg';"
                 "</script><image href=\"" +
                     remote + "/svg-image.png\"/></svg>");
    const auto file = folder.write("hostile.md", "");
    // Script that runs in the page and reaches this handler lands in messages. The test expects
    // that list to stay empty until the web link is clicked.
    const std::string post = "window.webkit.messageHandlers.openLink.postMessage";
    const std::string source =
        "# Hostile\n\n"
        "<script>window.pwned = 'script'; " +
        post +
        "('script')</script>\n\n"
        "<img src=\"missing.png\" onerror=\"window.pwned = 'onerror'; " +
        post +
        "('onerror')\">\n"
        "<img src=\"" +
        remote + "/remote.png\"> ![remote](" + remote +
        "/markdown.png)\n"
        "<img srcset=\"" +
        remote +
        "/srcset.png 2x\"> <img src=\"//127.0.0.1/protocol-relative.png\">\n"
        "<body onload=\"" +
        post + "('body')\"><div onmouseover=\"" + post +
        "('hover')\">hover</div>\n\n"
        "[script link](javascript:" +
        post + "('js-link')) <a href=\"javascript:" + post + "('js-a')\" id=\"js\">raw script link</a> <a href=\"" +
        remote + "/ping\" ping=\"" + remote +
        "/pinged\">ping</a>\n\n"
        "<iframe src=\"" +
        remote +
        "/frame.html\"></iframe>\n"
        "<iframe srcdoc=\"<script>parent.pwned = 'srcdoc'</script>\"></iframe>\n"
        "<iframe src=\"quillmere-reader://bundle/index.html\"></iframe>\n"
        "<object data=\"" +
        remote + "/object.swf\"></object><embed src=\"" + remote +
        "/embed.swf\">\n"
        "<form action=\"" +
        remote +
        "/form\"><input type=\"submit\" id=\"submit\"></form>\n"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        remote +
        "/refresh\">\n"
        "<base href=\"" +
        remote +
        "/\">\n"
        "<link rel=\"stylesheet\" href=\"" +
        remote +
        "/style.css\">\n"
        "<style>@import url(" +
        remote + "/import.css); body { background: url(" + remote +
        "/bg.png); }</style>\n"
        "<div style=\"background-image: url(" +
        remote +
        "/inline-style.png)\">styled</div>\n"
        "<svg><script>window.pwned = 'inline-svg'</script><image href=\"" +
        remote +
        "/inline-svg.png\"/></svg>\n"
        "<svg onload=\"" +
        post + "('svg')\"><a href=\"javascript:" + post +
        "('svg-a')\"><text>svg</text></a></svg>\n"
        "<math><mtext><table><mglyph><style><img src=x onerror=\"" +
        post +
        "('mxss')\"></style></mglyph>"
        "</table></mtext></math>\n"
        "<details open ontoggle=\"" +
        post +
        "('toggle')\"><summary>details</summary>body</details>\n"
        "<video src=\"" +
        remote + "/video.mp4\" autoplay></video><audio src=\"" + remote +
        "/audio.mp3\" "
        "autoplay></audio>\n\n"
        "![svg picture](evil.svg)\n\n"
        "[a web page](https://example.org/page)\n";

    // A real file is given so the reader is editable and relative pictures such as evil.svg
    // resolve through the image scheme.
    ReaderWindow window(source, file);
    ASSERT_TRUE(window.rendered());
    // Late loads and frames: every load the page started has ended, then two more frames.
    EXPECT_TRUE(spinUntil([&] { return window.evaluateJson("return document.readyState;") == "complete"; }, 10s));
    window.frames();

    // The message streams only when the check fails, so front() is called only on a non-empty
    // list.
    EXPECT_TRUE(window.messages.empty()) << "first message: " << window.messages.front();
    EXPECT_EQ(window.evaluateJson("return typeof window.pwned;"), "undefined");
    // An unchanged location shows that the refresh, base, form and frames did not move the top
    // page.
    EXPECT_EQ(window.evaluateJson("return location.href;"), MarkdownReader::kPageUri);
    // None of these element kinds may remain inside the rendered document.
    EXPECT_EQ(window.evaluateJson("return Array.from(document.getElementById('reader').querySelectorAll('iframe, "
                                  "object, embed, form, base, meta, link, style, script'), e => "
                                  "e.outerHTML);"),
              nlohmann::json::array());
    // One load is the reader's own page; a second would mean something navigated the view.
    EXPECT_EQ(window.loads, 1) << "nothing navigated the view";
    ASSERT_FALSE(window.resources.empty());
    // Every recorded load must use the reader's page scheme or its image scheme.
    for (const auto& uri : window.resources) {
        EXPECT_TRUE(uri.starts_with("quillmere-reader:") || uri.starts_with("quillmere-image:")) << uri;
    }
    EXPECT_EQ(trap.connections(), 0) << "nothing reached the network";

    // Clicks on script links do nothing; a click on a web link posts exactly one message.
    window.evaluate(
        "document.getElementById('user-content-js')?.click();"
        "for (const a of document.querySelectorAll('#reader a')) if (a.textContent === 'script link') "
        "a.click();");
    window.frames();
    EXPECT_TRUE(window.messages.empty());
    window.evaluate(
        "for (const a of document.querySelectorAll('#reader a')) if (a.textContent === 'a web page') "
        "a.click();");
    ASSERT_TRUE(spinUntil([&] { return !window.links.empty(); }));
    window.frames();
    // One message, the URL as a JSON string with its quotes, posted by the page's own link
    // handling.
    EXPECT_EQ(window.messages, std::vector<std::string>{"\"https://example.org/page\""});
    ASSERT_EQ(window.links.size(), 1u);
    // The link performer got the web link as an external open. The view itself did not follow it,
    // and the trap still shows no connection.
    EXPECT_EQ(window.links.front(),
              (LinkAction{.kind = LinkAction::Kind::openExternal, .uri = "https://example.org/page"}));
    EXPECT_EQ(trap.connections(), 0);
}

// The source mixes characters outside the basic plane and CRLF line ends, so UTF-16 offsets, byte
// offsets and code-point offsets all differ. Edits that land on the right bracket show which one
// the reader uses.
TEST_F(MarkdownReaderTest, TaskClicksEditTheSourceAtTheirUtf16Offset) {
    TemporaryDirectory folder;
    const auto file = folder.write("tasks.md", "");
    // Characters outside the basic plane count two units each; CRLF line ends count two.
    const std::string source =
        "# 😀 Tasks 𝄞\r\n\r\n"
        "- [ ] first 🎉\r\n"
        "> - [x] quoted\r\n"
        "> > - [ ] deeper\r\n\r\n"
        "1) [X] ordered\r\n"
        "2) [ ] second\r\n"
        "   - [ ] nested 👍\r\n";
    ReaderWindow window(source, file);
    ASSERT_TRUE(window.rendered());
    // Six boxes: first, quoted, deeper, ordered, second and nested; "second" (index 4) is never
    // clicked.
    ASSERT_EQ(window.evaluateJson("return document.getElementsByClassName('task-list-item-checkbox').length;"), 6);

    struct Case {
        int index;
        std::string before;
        std::string after;
    };
    // An uppercase X counts as checked, so clicking it writes a space.
    const std::vector<Case> cases = {
        {0, "- [ ] first", "- [x] first"},           {1, "> - [x] quoted", "> - [ ] quoted"},
        {2, "> > - [ ] deeper", "> > - [x] deeper"}, {3, "1) [X] ordered", "1) [ ] ordered"},
        {5, "   - [ ] nested", "   - [x] nested"},
    };
    std::string text = source;
    // Each click must produce one edit from the current text; the new text is then handed back so
    // the next click is measured against the new version.
    for (const auto& c : cases) {
        window.edits.clear();
        EXPECT_EQ(window.evaluateJson(clickTask(c.index)), "clicked");
        ASSERT_TRUE(spinUntil([&] { return !window.edits.empty(); })) << c.before;
        std::string expected = text;
        // Each before string occurs once in the text, so replacing its first match gives the one
        // expected change.
        expected.replace(expected.find(c.before), c.before.size(), c.after);
        EXPECT_EQ(window.edits.front(), std::make_pair(text, expected)) << c.before;
        text = expected;
        window.setSource(text);
        ASSERT_TRUE(window.rendered());
        // Handing the edited text back and rendering it must not itself cause another edit.
        EXPECT_EQ(window.edits.size(), 1u);
    }

    // A message for a version the page no longer shows is ignored.
    const auto current = window.reader->coordinator().sourceVersion();
    window.edits.clear();
    // In UTF-8 the same prefix takes 24 bytes, since each of the two symbols takes four bytes but
    // two UTF-16 units, so a byte offset would land past the bracket.
    const int offset = 20;  // "# 😀 Tasks 𝄞\r\n\r\n- [" is 20 units long
    // Case 0 left the first task checked, so offset 20 points at an 'x' and checked: false turns
    // it back to a space.
    ASSERT_EQ(text.substr(text.find("- [x] first") + 3, 1), "x");
    window.evaluate("window.webkit.messageHandlers.toggleTask.postMessage({version: " + std::to_string(current - 1) +
                    ", offset: " + std::to_string(offset) + ", checked: false});");
    window.frames();
    EXPECT_TRUE(window.edits.empty());
    window.evaluate("window.webkit.messageHandlers.toggleTask.postMessage({version: " + std::to_string(current) +
                    ", offset: " + std::to_string(offset) + ", checked: false});");
    ASSERT_TRUE(spinUntil([&] { return !window.edits.empty(); }));
    std::string unchecked = text;
    unchecked.replace(unchecked.find("- [x] first"), 5, "- [ ]");
    EXPECT_EQ(window.edits.front().second, unchecked);
}

// Each line has a basic-plane mark of one unit and three bytes, and a symbol of two units and four
// bytes. Offsets therefore drift from byte positions more with every task.
TEST_F(MarkdownReaderTest, TaskOffsetsHoldOverALongDocumentWhileItsSlicesArrive) {
    TemporaryDirectory folder;
    const auto file = folder.write("long.md", "");
    std::string source;
    for (int i = 0; i < 3000; ++i)
        source += "- [ ] task " + std::to_string(i) + " ✓ 𝄞\n\nNote " + std::to_string(i) + ".\n\n";
    ReaderWindow window(source, file);
    ASSERT_TRUE(window.rendered());
    // The first slice is in; later slices may still be on their way.
    EXPECT_EQ(window.evaluateJson(clickTask(1)), "clicked");
    ASSERT_TRUE(spinUntil([&] { return !window.edits.empty(); }));
    std::string expected = source;
    // The trailing space keeps "task 1 " from matching "task 10", "task 100" and the like.
    expected.replace(expected.find("- [ ] task 1 "), 5, "- [x]");
    EXPECT_EQ(window.edits.back().second, expected);

    window.setSource(expected);
    ASSERT_TRUE(window.rendered());
    // All 3000 boxes must be present before the last one is clicked, so its offset comes from the
    // last slice.
    ASSERT_TRUE(spinUntil([&] {
        return window.evaluateJson("return document.getElementsByClassName('task-list-item-checkbox').length;") == 3000;
    }));
    window.edits.clear();
    EXPECT_EQ(window.evaluateJson(clickTask(2999)), "clicked");
    ASSERT_TRUE(spinUntil([&] { return !window.edits.empty(); }));
    std::string last = expected;
    // The offset of task 2999 is checked the same way, with the drift of every earlier line added
    // in.
    last.replace(last.find("- [ ] task 2999 "), 5, "- [x]");
    EXPECT_EQ(window.edits.back().second, last);
}

// Two thousand paragraphs, each with a two-unit symbol, make a long document. The wrapper counts
// how many updates the page applies through quillmereEdit rather than a full render.
TEST_F(MarkdownReaderTest, ChangesToALongDocumentReachThePageAsTheirSpans) {
    std::string source;
    for (int i = 0; i < 2000; ++i) source += "Paragraph " + std::to_string(i) + " 𝄞 with *words*.\n\n";
    ReaderWindow window(source, std::nullopt);
    ASSERT_TRUE(window.rendered());
    window.evaluate(
        "window.edits = 0; const edit = window.quillmereEdit;"
        "window.quillmereEdit = (payload) => { const applied = edit(payload); if (applied) window.edits++;"
        "return applied; }; return true;");
    const char* text = "return document.getElementById('reader').textContent;";

    // Only paragraph 1500's symbol is replaced, so the changed span sits deep inside the document.
    std::string edited = source;
    edited.replace(edited.find("Paragraph 1500 𝄞 with"), std::string("Paragraph 1500 𝄞").size(),
                   "Paragraph 1500 changed");
    window.setSource(edited);
    ASSERT_TRUE(window.rendered());
    window.evaluate("await window.quillmereFinishRender(); return true;");
    std::string shown = window.evaluateJson(text);
    // Paragraphs join with a newline in textContent; the neighbours on either side must be
    // unchanged around the replaced one.
    EXPECT_NE(shown.find("Paragraph 1499 𝄞 with words.\nParagraph 1500 changed with words.\nParagraph 1501 𝄞"),
              std::string::npos);
    EXPECT_EQ(shown.find("Paragraph 1500 𝄞"), std::string::npos);

    // Appending at the very end is the second change.
    edited += "The end.\n";
    window.setSource(edited);
    ASSERT_TRUE(window.rendered());
    window.evaluate("await window.quillmereFinishRender(); return true;");
    shown = window.evaluateJson(text);
    // "The end.\n" is nine characters, so the last nine of the text must be exactly it.
    EXPECT_EQ(shown.substr(shown.size() - 9), "The end.\n");
    EXPECT_EQ(window.evaluateJson("return window.edits;"), 2) << "both went as edits the page applied";
}

TEST_F(MarkdownReaderTest, ReadOnlyWithoutAnEditHandler) {
    TemporaryDirectory folder;
    const auto file = folder.write("tasks.md", "");
    ReaderWindow window("- [ ] task\n", file);
    auto inputs = window.inputs();
    // An empty onSourceChange is what makes the payload read-only.
    inputs.onSourceChange = {};
    window.reader->update(std::move(inputs));
    ASSERT_TRUE(window.rendered());
    EXPECT_FALSE(window.reader->coordinator().lastSubmittedPayload()->editable);
    // The script clicks and then reads disabled, so 'disabled' means the box was rendered
    // disabled.
    EXPECT_EQ(window.evaluateJson(clickTask(0)), "disabled");
    window.frames();
    EXPECT_TRUE(window.edits.empty());
}

TEST_F(MarkdownReaderTest, RendersAgainAfterTheWebProcessEnds) {
    TemporaryDirectory folder;
    const auto file = folder.write("notes.md", "");
    ReaderWindow window("# Still here\n\nAfter the crash.\n", file);
    ASSERT_TRUE(window.rendered());
    ASSERT_EQ(window.loads, 1);

    // Ending the web process must bring a second page load, and the reader must render the same
    // source again without logging.
    webkit_web_view_terminate_web_process(window.reader->webView().webKitWebView());
    ASSERT_TRUE(spinUntil([&] { return window.loads == 2; }, 20s)) << "the page is loaded again";
    ASSERT_TRUE(window.rendered());
    EXPECT_EQ(window.evaluateJson("return document.querySelector('#reader h1')?.textContent;"), "Still here");
    EXPECT_TRUE(window.logLines.empty());
}

TEST_F(MarkdownReaderTest, AFailedRenderShowsThePlainSourceAndLogsOneLine) {
    // A page folder of its own replaces the reader's page: its render function always throws.
    TemporaryDirectory page;
    page.write("index.html",
               "<!DOCTYPE html><html><head><script src=\"broken.js\"></script></head>"
               "<body><div id=\"reader\"></div></body></html>");
    page.write("broken.js", "window.quillmereRender = () => { throw new Error('cannot render'); };");
    ReaderWindow window("# Plain *source*\n", std::nullopt, page.path());
    // The failure is reported through the logger; two frames later the log must still hold exactly
    // one line.
    ASSERT_TRUE(spinUntil([&] { return !window.logLines.empty(); }, 20s));
    window.frames();

    ASSERT_EQ(window.logLines.size(), 1u);
    EXPECT_TRUE(window.logLines.front().starts_with("Quillmere reader error: ")) << window.logLines.front();
    EXPECT_NE(window.logLines.front().find("cannot render"), std::string::npos) << window.logLines.front();
    // On failure the reader shows the source text as it is, Markdown marks included.
    EXPECT_EQ(window.evaluateJson("return document.getElementById('reader').textContent;"), "# Plain *source*\n");
    // No payload counts as submitted after the failure.
    EXPECT_FALSE(window.reader->coordinator().lastSubmittedPayload()) << "the next update tries again";
}

TEST_F(MarkdownReaderTest, LinksAreRoutedAgainstTheDocument) {
    TemporaryDirectory folder;
    folder.write("other.md", "# Other\n");
    folder.write("pictures/dot.png", kPng);
    const auto file = folder.write("notes.md", "");
    ReaderWindow window(
        "[other](other) [picture](pictures/dot.png) [mail](MAILTO:a@example.org) "
        "[ftp](ftp://example.org/) [top](#top)\n",
        file);
    ASSERT_TRUE(window.rendered());
    // Every link is clicked in order; at least three actions must arrive, and two more frames
    // catch any extra.
    window.evaluate("for (const a of document.querySelectorAll('#reader a')) a.click();");
    ASSERT_TRUE(spinUntil([&] { return window.links.size() >= 3; }));
    window.frames();
    // "other" opens other.md as a document, the picture goes to the default application, and the
    // uppercase MAILTO scheme comes out lowercase. No entry for ftp or #top may appear.
    const std::vector<LinkAction> expected = {
        {.kind = LinkAction::Kind::openDocument, .file = folder.path() / "other.md"},
        {.kind = LinkAction::Kind::openInDefaultApplication, .file = folder.path() / "pictures/dot.png"},
        {.kind = LinkAction::Kind::openExternal, .uri = "mailto:a@example.org"},
    };
    EXPECT_EQ(window.links, expected) << "ftp is never followed; in-page anchors stay in the page";
}

TEST_F(MarkdownReaderTest, APreparedReaderRendersItsFirstUpdate) {
    // Only one reader is held prepared: the second take returns null.
    MarkdownReader::prepare();
    auto reader = MarkdownReader::takePrepared();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(MarkdownReader::takePrepared(), nullptr) << "only one reader is prepared";
    // The prepared page loads without a window; ready() turns true but nothing is submitted yet.
    ASSERT_TRUE(spinUntil([&] { return reader->coordinator().ready(); }, 20s)) << "its page loads unseen";
    EXPECT_FALSE(reader->coordinator().lastSubmittedPayload());

    MarkdownReader::Inputs inputs;
    inputs.source = quillmere::text::share("# Prepared\n");
    reader->update(std::move(inputs));
    {
        // A round trip to the page, unseen: a render would have been sent before its answer.
        bool answered = false;
        // Any render sent by the update would reach the page before this script's answer, so
        // waiting for the answer is enough to see none was sent.
        reader->webView().callAsyncFunction("return true;", {}, [&](auto, auto) { answered = true; });
        spinUntil([&] { return answered; }, 10s);
    }
    EXPECT_FALSE(reader->coordinator().lastSubmittedPayload()) << "nothing renders before a window shows it";
    // Presenting a window with the reader in it is what lets the held update render, as version 1
    // with that source.
    Gtk::Window window;
    window.set_child(reader->widget());
    window.present();
    ASSERT_TRUE(spinUntil([&] { return reader->coordinator().lastSubmittedPayload().has_value(); }, 20s));
    EXPECT_EQ(reader->coordinator().lastSubmittedPayload()->version, 1);
    EXPECT_EQ(*reader->coordinator().lastSubmittedPayload()->source, "# Prepared\n");
    window.unset_child();
}

// Five readers are expected to spread over at least two but fewer than five web processes, so
// processes are shared.
TEST_F(MarkdownReaderTest, EveryReaderOfAWebProcessThatIsKilledRendersAgain) {
    // Five readers fill one process and start another.
    std::vector<std::unique_ptr<ReaderWindow>> windows;
    for (int i = 0; i < 5; ++i) {
        windows.push_back(
            std::make_unique<ReaderWindow>("# Reader " + std::to_string(i) + "\n\nText.\n", std::nullopt));
    }
    for (auto& window : windows) ASSERT_TRUE(window->rendered());
    EXPECT_TRUE(windows[0]->reader->webView().sharesWebProcessWith(windows[1]->reader->webView()));
    const auto processes = quillmere::test::webProcesses();
    ASSERT_GE(processes.size(), 2u);
    ASSERT_LT(processes.size(), 5u) << "readers share web processes";

    // Every web process is killed at once, and each reader must reload its page and render its own
    // heading again.
    for (int pid : processes) ::kill(pid, SIGKILL);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto& window = *windows[i];
        ASSERT_TRUE(spinUntil([&] { return window.loads == 2; }, 30s)) << "reader " << i << " loads its page again";
        ASSERT_TRUE(window.rendered(30s)) << i;
        EXPECT_EQ(window.evaluateJson("return document.querySelector('#reader h1')?.textContent;"),
                  "Reader " + std::to_string(i));
    }
}

TEST_F(MarkdownReaderTest, AReaderOutOfSightRendersWhenShownAndFindStillSearchesIt) {
    // The second reader sits behind another stack page, so its page loads but it is not shown.
    ReaderWindow shown("# Front\n", std::nullopt);
    ReaderWindow hidden("# Behind\n\nA harbour of boats.\n", std::nullopt, std::nullopt, true);
    ASSERT_TRUE(shown.rendered());
    ASSERT_TRUE(spinUntil([&] { return hidden.reader->coordinator().ready(); }, 20s)) << "the page loads unseen";
    // A round trip to the page, unseen: a render would have been sent before its answer.
    hidden.evaluate("return true;");
    // ready but not shown, and nothing submitted: an out-of-sight reader holds its render.
    EXPECT_FALSE(hidden.reader->coordinator().isShown());
    EXPECT_FALSE(hidden.reader->coordinator().lastSubmittedPayload()) << "an unselected tab does not render";

    // Find asks the page to finish rendering first; the hidden reader renders for it.
    auto find = quillmere::FindController::create();
    // Find asks the page to finish rendering, so the hidden reader renders and the one "harbour"
    // is found.
    hidden.reader->setFindController(find);
    find->search("harbour");
    ASSERT_TRUE(spinUntil([&] { return find->matchCount() == 1 && !find->isSearching(); }, 20s)) << find->matchCount();
    EXPECT_TRUE(hidden.reader->coordinator().lastSubmittedPayload());
    // The find controller is detached before the windows are destroyed.
    hidden.reader->setFindController(nullptr);

    ReaderWindow later("# Later\n", std::nullopt, std::nullopt, true);
    ASSERT_TRUE(spinUntil([&] { return later.reader->coordinator().ready(); }, 20s));
    // Once its page is selected, the later reader must render within five seconds.
    const auto selected = std::chrono::steady_clock::now();
    later.select();
    ASSERT_TRUE(later.rendered());
    EXPECT_LT(std::chrono::steady_clock::now() - selected, 5s);
    EXPECT_EQ(later.evaluateJson("return document.querySelector('#reader h1')?.textContent;"), "Later");
    EXPECT_TRUE(later.reader->coordinator().isShown());
}

// Minimizing needs a window manager: one runs on the test's display for this test.
TEST_F(MarkdownReaderTest, AMinimizedWindowsReaderWaitsAndRendersTheLatestTextWhenRestored) {
    // Minimizing needs a window manager, so the test requires openbox and xprop and starts one.
    // The reader lives in an inner block so it is destroyed while the manager still runs.
    QUILLMERE_REQUIRE_PROGRAM("openbox");
    QUILLMERE_REQUIRE_PROGRAM("xprop");
    const auto manager = quillmere::test::startWindowManager();
    ASSERT_TRUE(manager) << "openbox did not start";
    {
        ReaderWindow window("# First\n", std::nullopt);
        ASSERT_TRUE(window.rendered());
        window.minimize(true);
        ASSERT_TRUE(spinUntil([&] { return !window.reader->coordinator().isShown(); }, 10s)) << "not minimized";
        // Text changed while minimized must stay unrendered: after a round trip the last payload
        // still holds "# First\n".
        window.setSource("# Second\n");
        // A round trip to the page, minimized: a render would have been sent before its answer.
        window.evaluate("return true;");
        EXPECT_EQ(*window.reader->coordinator().lastSubmittedPayload()->source, "# First\n")
            << "nothing renders while minimized";

        // Restoring shows the reader again, and it renders the latest text, "Second", rather than
        // the first.
        window.minimize(false);
        ASSERT_TRUE(spinUntil([&] { return window.reader->coordinator().isShown(); }, 10s)) << "not restored";
        ASSERT_TRUE(window.rendered());
        EXPECT_EQ(window.evaluateJson("return document.querySelector('#reader h1')?.textContent;"), "Second");
    }
}

TEST_F(MarkdownReaderTest, ASparePageWaitsInASharedProcessAndMemoryPressureDropsItUntilItPasses) {
    // Drops any reader held prepared by an earlier test, and shortens the recovery delay so the
    // spare comes back quickly after the warnings stop.
    MarkdownReader::discardPrepared();
    MarkdownReader::setSpareRecoveryDelay(500ms);
    ReaderWindow first("# First\n", std::nullopt);
    ASSERT_TRUE(first.rendered());
    // The spare shares the first reader's web process: a new page, not a new process.
    MarkdownReader::keepSpare();
    ASSERT_TRUE(spinUntil([] { return MarkdownReader::prepared() != nullptr; }, 20s));
    MarkdownReader* spare = MarkdownReader::prepared();
    EXPECT_TRUE(spare->webView().sharesWebProcessWith(first.reader->webView())) << "a page, not a process";

    // Short of memory: the spare goes, and comes back once the warnings stop.
    GMemoryMonitor* monitor = g_memory_monitor_dup_default();
    ASSERT_NE(monitor, nullptr);
    // Emitting the warning on the default monitor takes the spare away at once.
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
    EXPECT_EQ(MarkdownReader::prepared(), nullptr);
    MarkdownReader::keepSpare();
    // A round trip to the first page: a spare asked for at once would be on its way by then.
    first.evaluate("return true;");
    // A spare asked for while memory is short is not made until the recovery delay has passed.
    EXPECT_EQ(MarkdownReader::prepared(), nullptr) << "none is made while memory is short";
    ASSERT_TRUE(spinUntil([] { return MarkdownReader::prepared() != nullptr; }, 20s));
    g_object_unref(monitor);

    // The next document takes it, loaded, and renders at once.
    ASSERT_TRUE(spinUntil([] { return MarkdownReader::prepared()->coordinator().ready(); }, 20s));
    // The spare is taken only after its page is ready, so presenting it renders the new source at
    // once.
    auto taken = MarkdownReader::takePrepared();
    MarkdownReader::Inputs inputs;
    inputs.source = quillmere::text::share("# Second\n");
    taken->update(std::move(inputs));
    Gtk::Window window;
    window.set_child(taken->widget());
    window.present();
    ASSERT_TRUE(spinUntil([&] { return taken->coordinator().lastSubmittedPayload().has_value(); }, 20s));
    EXPECT_EQ(*taken->coordinator().lastSubmittedPayload()->source, "# Second\n");
    window.unset_child();
    // The recovery delay is set back to 30 s so later tests do not run with 500 ms.
    MarkdownReader::setSpareRecoveryDelay(30s);
}

TEST_F(MarkdownReaderTest, FirstLinesRightToLeftTextAndEmptiedDrawingsShowAsTheyRead) {
    // The text starts with the UTF-8 byte-order mark, yet the first line must still read as a
    // heading.
    ReaderWindow window(
        "\xEF\xBB\xBF# Heading\n\nשלום עולם, ברוכים הבאים.\n\nPlain words.\n\n"
        "<svg><script>alert(1)</script></svg>\n\nAfter the drawing.\n",
        std::nullopt);
    ASSERT_TRUE(window.rendered());
    const auto shown = window.evaluateJson(
        "const reader = document.getElementById('reader'); const ps = reader.querySelectorAll('p');"
        "return { heading: reader.querySelector('h1')?.textContent ?? null, first: ps[0].textContent,"
        " hebrew: getComputedStyle(ps[0]).direction, plain: getComputedStyle(ps[1]).direction,"
        " drawings: reader.querySelectorAll('svg').length };");
    EXPECT_EQ(shown["heading"], "Heading") << shown;
    EXPECT_EQ(shown["hebrew"], "rtl") << shown;
    EXPECT_EQ(shown["plain"], "ltr") << shown;
    EXPECT_EQ(shown["drawings"], 0) << shown;
}

TEST_F(MarkdownReaderTest, FindCountsTheMatchesItStepsThrough) {
    // Six words start with "caf"; five of them, accented forms and capitals included, must match
    // "cafe", and "caff" must not.
    ReaderWindow window("Café on the corner. A cafe by the sea. CAFÉ NOIR. The cafè of the port, a cafë. No caff.\n",
                        std::nullopt);
    ASSERT_TRUE(window.rendered());
    const auto count = window.evaluate("return " + quillmere::FindController::countScript("cafe") + ";");
    // WebKit's own find, stepped as the reader steps it, from the top without wrapping.
    int steps = 0;
    // WebKit's find is stepped forwards without wrapping until it fails, at most 20 times, with
    // finishSearch between steps. The number of steps must equal the page's own count.
    for (bool found = true; found && steps < 20;) {
        bool answered = false;
        window.reader->webView().find(
            "cafe", {.caseInsensitive = true, .backwards = false, .wrapAround = false},
            [&](bool result) {
                found = result;
                answered = true;
            },
            0);
        ASSERT_TRUE(spinUntil([&] { return answered; }, 10s));
        if (!found) break;
        window.reader->webView().finishSearch();
        ++steps;
    }
    EXPECT_EQ(count, "5");
    EXPECT_EQ(steps, 5);
}
