// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WebView.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

using quillmere::platform::WebView;
using namespace std::chrono_literals;

namespace {

// The site loads this address, and the policy test uses it as the one page allowed.
constexpr const char* kPage = "quillmere-reader://bundle/index.html";

// The page pulls a stylesheet, an image from the image scheme, one frame of another page, one
// frame of itself and the script that reports.
const char* const kIndexHtml = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="page.css"></head>
<body><div id="reader">Hello reader, hello page</div>
<img id="picture" src="quillmere-image://document/?path=pictures/a.svg">
<iframe src="frame.html"></iframe><iframe src="index.html"></iframe>
<script src="page.js"></script></body></html>)";

// Reports what the page saw once everything (image, frames, font) has settled.
const char* const kPageJs = R"(
window.addEventListener('load', async () => {
  const image = document.getElementById('picture');
  let font = 'none';
  try { font = (await document.fonts.load('16px TestFace')).length > 0 ? 'loaded' : 'missing'; }
  catch (e) { font = 'error'; }
  window.webkit.messageHandlers.openLink.postMessage({
    href: location.href, top: window === window.top, imageWidth: image.naturalWidth, font: font });
});)";

// The image is 4 wide, so an imageWidth of 4 in the report proves this body was served.
const char* const kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"></svg>)";

void finishWith(WebKitURISchemeRequest* request, const std::string& body, const char* mime) {
    // g_bytes_new copies the data, so the body string need not outlive the request. Both objects
    // are unreferenced once finish has the stream, which keeps its own reference to the bytes.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), mime);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string fontBytes() {
    const std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The font is optional. When the file is missing the body is empty, the stylesheet names no
    // face and the font check is skipped.
    return std::filesystem::exists(font) ? quillmere::test::readFile(font) : std::string();
}

// A view in a window serving a small site, recording everything that reaches the program.
class TestSite final {
public:
    explicit TestSite(bool withImages = true, std::string svg = kSvg) {
        // files_ maps each path to its body and MIME type.
        files_ = {{"/index.html", {kIndexHtml, "text/html"}},
                  {"/page.js", {kPageJs, "text/javascript"}},
                  {"/frame.html", {"<p>frame</p>", "text/html"}},
                  {"/other.html", {"<p>other</p>", "text/html"}}};
        font = fontBytes();
        files_["/font.ttf"] = {font, "font/ttf"};
        files_["/page.css"] = {font.empty() ? "" : "@font-face { font-family: TestFace; src: url(font.ttf); }",
                               "text/css"};

        view = std::make_unique<WebView>();
        view->setSchemeHandler(WebView::Scheme::reader, [this](WebKitURISchemeRequest* request) {
            // The URI is recorded before the lookup, so requests for missing files show too. An
            // unknown path ends with a not-found error.
            requested.emplace_back(webkit_uri_scheme_request_get_uri(request));
            // The lookup uses the path alone, so a query such as ?view=2 still serves index.html.
            const auto found = files_.find(webkit_uri_scheme_request_get_path(request));
            if (found == files_.end()) {
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "missing");
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            finishWith(request, found->second.first, found->second.second);
        });
        // Without images the image scheme has no handler, and requests to it are expected to fail.
        if (withImages) {
            // The SVG is captured by value, so each site serves its own image.
            view->setSchemeHandler(WebView::Scheme::image, [this, svg](WebKitURISchemeRequest* request) {
                requested.emplace_back(webkit_uri_scheme_request_get_uri(request));
                finishWith(request, svg, "image/svg+xml");
            });
        }
        // The page posts its report under openLink, and each message is kept as JSON text.
        view->onScriptMessage("openLink", [this](const std::string& json) { messages.push_back(json); });
        view->signalLoadFinished().connect([this] { ++loads; });
        view->signalWebProcessTerminated().connect([this] { ++terminations; });
        view->signalNavigationDecided().connect(
            [this](const std::string& uri, bool allowed) { decisions.emplace_back(uri, allowed); });

        // The view is placed in a shown window, so the page is laid out and drawn as it would be
        // in the app.
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(400, 300);
        window_->set_child(view->widget());
        window_->present();
    }

    ~TestSite() { destroyView(); }

    void destroyView() {
        // The window lets go of the view's widget before either is destroyed. A second call finds
        // both pointers null and does nothing.
        if (window_) window_->unset_child();
        window_.reset();
        view.reset();
    }

    // Loads the page and waits for its report; late frames would post a second one.
    [[nodiscard]] bool load(const std::string& uri = kPage) {
        view->loadUri(uri);
        // Exactly one load and a report are required. frames() then lets a late second report
        // arrive before any test counts messages.
        const bool reported = quillmere::test::spinUntil([&] { return loads == 1 && !messages.empty(); });
        frames();
        return reported;
    }

    // Waits for two frames of the page: what it posted before them has arrived by its answer.
    void frames() {
        // Two nested frame callbacks make the answer come after anything the page posted earlier.
        call("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    }

    struct Result {
        bool done = false;
        std::optional<std::string> json;
        std::optional<std::string> error;
    };
    Result call(const std::string& body, const WebView::Arguments& arguments = {}) {
        // The result is shared with the callback, so a completion that arrives after the wait
        // gives up still writes to live memory.
        auto result = std::make_shared<Result>();
        view->callAsyncFunction(body, arguments, [result](auto json, auto error) {
            *result = {true, std::move(json), std::move(error)};
        });
        // A timeout records a failure but still returns, with done left false.
        EXPECT_TRUE(quillmere::test::spinUntil([&] { return result->done; }, 5s)) << body;
        return *result;
    }

    [[nodiscard]] bool requestedPath(const std::string& path) const {
        // Matching is by substring over every recorded URI, so a query such as "?view=1" matches.
        for (const auto& uri : requested)
            if (uri.find(path) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<WebView> view;
    std::string font;
    std::vector<std::string> requested;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, bool>> decisions;
    // loads counts finished loads and terminations counts ends of the web process.
    int loads = 0;
    int terminations = 0;

private:
    std::map<std::string, std::pair<std::string, const char*>> files_;
    std::unique_ptr<Gtk::Window> window_;
};

// Starting a web process is slow, so the tests that leave the page as it is share one.
class WebViewTest : public ::testing::Test {
protected:
    // Dropping the shared site after the suite leaves WebViewProcesses with no views of this
    // suite.
    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        QUILLMERE_REQUIRE_DISPLAY();
        // A test that ends a web process ends the shared view's too when they share it.
        if (shared_ && shared_->terminations > 0) shared_.reset();
        if (!shared_) {
            shared_ = std::make_unique<TestSite>();
            // A failed load in SetUp stops the test before its body runs.
            ASSERT_TRUE(shared_->load());
        }
    }

    TestSite& site() { return *shared_; }

private:
    // A static inline member lets one site outlive each test and be shared across the suite.
    static inline std::unique_ptr<TestSite> shared_;
};

}  // namespace

TEST_F(WebViewTest, LoadsThePageWithItsResourcesAndDeliversItsMessage) {
    // The frame that loads index.html would post a second report if it were allowed to run.
    ASSERT_EQ(site().messages.size(), 1u) << "only the main frame's page may run";
    const auto report = nlohmann::json::parse(site().messages.front());
    EXPECT_EQ(report["href"], kPage);
    EXPECT_EQ(report["top"], true);
    EXPECT_EQ(report["imageWidth"], 4) << "the image scheme serves the reader page";
    if (!site().font.empty()) {
        EXPECT_EQ(report["font"], "loaded") << "fonts load from the reader scheme";
    }
    EXPECT_TRUE(site().requestedPath("pictures/a.svg"));
}

TEST_F(WebViewTest, CancelsOtherNavigationsSubframesAndNewWindows) {
    // frame.html is refused by the navigation policy before any request is made for it.
    EXPECT_FALSE(site().requestedPath("frame.html")) << "a subframe to another page never reaches the handler";
    // Each call waits for its script to finish, and frames() then lets the refusals settle.
    site().call("location.href = 'other.html';");
    site().call("window.open('other.html?window');");
    site().call("location.href = 'https://example.invalid/';");
    site().call("location.hash = 'section';");
    site().frames();

    EXPECT_FALSE(site().requestedPath("other.html"));
    EXPECT_EQ(site().loads, 1) << "a refused navigation does not count as a load";
    EXPECT_EQ(site().messages.size(), 1u);
    // A change of hash stays within the page and is allowed.
    EXPECT_EQ(site().call("return location.href;").json, "\"" + std::string(kPage) + "#section\"")
        << "in-page anchors still work";

    std::map<std::string, bool> decided;
    // When a URI was decided more than once, the last decision wins.
    for (const auto& [uri, allowed] : site().decisions) decided[uri] = allowed;
    EXPECT_EQ(decided[kPage], true);
    EXPECT_EQ(decided["quillmere-reader://bundle/frame.html"], false);
    EXPECT_EQ(decided["quillmere-reader://bundle/other.html"], false);
    EXPECT_EQ(decided["https://example.invalid/"], false);
}

TEST_F(WebViewTest, DownloadsAreCancelledAtOnce) {
    struct Outcome {
        bool failed = false;
        bool cancelled = false;
        bool receivedData = false;
    } outcome;
    WebKitWebView* webView = site().view->webKitWebView();
    WebKitNetworkSession* session = webkit_web_view_get_network_session(webView);
    // The unary plus turns each captureless lambda into a function pointer for G_CALLBACK, and the
    // stack Outcome is passed as user data.
    const gulong started = g_signal_connect(
        session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, Outcome* out) {
            g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, Outcome* o) {
                                 o->failed = true;
                                 o->cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                                WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                             }),
                             out);
            g_signal_connect(download, "received-data",
                             G_CALLBACK(+[](WebKitDownload*, guint64, Outcome* o) { o->receivedData = true; }), out);
        }),
        &outcome);
    // The download starts straight from the view, without the page. The view must cancel it before
    // any data arrives.
    WebKitDownload* download = webkit_web_view_download_uri(webView, "quillmere-reader://bundle/page.js");
    EXPECT_TRUE(quillmere::test::spinUntil([&] { return outcome.failed; }, 5s));
    EXPECT_TRUE(outcome.cancelled) << "the view cancels a download before it starts";
    EXPECT_FALSE(outcome.receivedData);
    // Both handlers are removed before the stack Outcome goes out of scope. The download from
    // download_uri is a new reference, dropped last.
    g_signal_handler_disconnect(session, started);
    g_signal_handlers_disconnect_by_data(download, &outcome);
    g_object_unref(download);
}

TEST_F(WebViewTest, AsyncCallsReturnJsonOrAnError) {
    // Each argument becomes a named variable in the page, and the object returned comes back as
    // JSON text.
    auto sum = site().call("const p = JSON.parse(payload); return { total: p.a + p.b, text: label };",
                           {{"payload", R"({"a": 40, "b": 2})"}, {"label", "ünïcode ✓"}});
    ASSERT_TRUE(sum.json);
    EXPECT_EQ(nlohmann::json::parse(*sum.json), nlohmann::json({{"total", 42}, {"text", "ünïcode ✓"}}));
    EXPECT_FALSE(sum.error);

    auto awaited =
        site().call("return new Promise(r => setTimeout(() => r(document.getElementById('reader').textContent), 20));");
    EXPECT_EQ(awaited.json, "\"Hello reader, hello page\"");

    // A thrown error yields no JSON and an error text that contains its message.
    auto thrown = site().call("throw new Error('render went wrong');");
    EXPECT_FALSE(thrown.json);
    ASSERT_TRUE(thrown.error);
    EXPECT_NE(thrown.error->find("render went wrong"), std::string::npos) << *thrown.error;

    EXPECT_TRUE(site().call("return window.noSuchFunction(1);").error);

    // A body that returns nothing gives neither JSON nor an error.
    auto nothing = site().call("document.title = 'x';");
    EXPECT_FALSE(nothing.json);
    EXPECT_FALSE(nothing.error);

    auto invalid = site().call("return text;", {{"text", std::string("\xff\xfe")}});
    EXPECT_TRUE(invalid.error) << "text that is not UTF-8 is refused, not sent";
}

// The one-string form hands its text over without a copy; the page sees exactly that text.
TEST_F(WebViewTest, AOneStringCallDeliversTheWholeText) {
    // The text is moved into the call, and the page returns its length and both ends.
    const auto callWith = [&](std::string text) {
        auto result = std::make_shared<TestSite::Result>();
        site().view->callAsyncFunction("return [text.length, text.slice(0, 3), text.slice(-4)];", "text",
                                       std::move(text), [result](auto json, auto error) {
                                           *result = {true, std::move(json), std::move(error)};
                                       });
        EXPECT_TRUE(quillmere::test::spinUntil([&] { return result->done; }, 5s));
        return *result;
    };
    std::string longText = "ab\xc3\xa9";                               // "abé"
    longText += std::string(3'000'000, 'x') + "\xf0\x9d\x84\x9e\"\\";  // ... "𝄞\"\\"
    // The length counts UTF-16 units: 3 for "abé", 3,000,000 for the x's, 2 for the surrogate pair
    // of 𝄞, and 1 each for the quote and the backslash, which makes 3,000,007.
    EXPECT_EQ(callWith(longText).json, "[3000007,\"abé\",\"𝄞\\\"\\\\\"]");
    EXPECT_EQ(callWith("").json, "[0,\"\",\"\"]");
    EXPECT_TRUE(callWith(std::string("a\0b", 3)).error) << "a NUL cannot be in a GVariant string";
    // A lone lead byte is not UTF-8 and is refused.
    EXPECT_TRUE(callWith("\xc3").error);
}

TEST_F(WebViewTest, FindsTextInThePage) {
    const auto find = [&](const std::string& text, WebView::FindOptions options = {}) {
        std::optional<bool> answer;
        site().view->find(text, options, [&answer](bool found) { answer = found; });
        EXPECT_TRUE(quillmere::test::spinUntil([&] { return answer.has_value(); }, 5s)) << text;
        return answer.value_or(false);
    };
    // Search is case-insensitive by default, so HELLO finds "Hello".
    EXPECT_TRUE(find("HELLO"));
    EXPECT_FALSE(find("absent words"));
    // With case mattering, HELLO no longer matches "Hello".
    EXPECT_FALSE(find("HELLO", {.caseInsensitive = false}));
    EXPECT_TRUE(find("Hello", {.caseInsensitive = false}));
}

TEST_F(WebViewTest, ReloadsEveryViewOfAWebProcessThatEnds) {
    // Five views fill one process and start another, whatever the shared view took.
    std::vector<std::unique_ptr<TestSite>> sites;
    for (int i = 0; i < 5; ++i) {
        sites.push_back(std::make_unique<TestSite>());
        ASSERT_TRUE(sites.back()->load(std::string(kPage) + "?view=" + std::to_string(i))) << i;
    }
    TestSite& ended = *sites.front();
    std::vector<TestSite*> partners, others;
    // Views are split by whether they share the first view's web process; the first view counts
    // among its own partners.
    for (auto& site : sites) (site->view->sharesWebProcessWith(*ended.view) ? partners : others).push_back(site.get());
    // At least one other view shares the first view's process, and at least one view lives in
    // another process.
    ASSERT_GE(partners.size(), 2u);
    ASSERT_FALSE(others.empty());
    // A process never holds more views than kViewsPerWebProcess.
    EXPECT_LE(ended.view->viewsInWebProcess(), WebView::kViewsPerWebProcess);

    webkit_web_view_terminate_web_process(ended.view->webKitWebView());
    // Each view of the ended process must report the end exactly once.
    ASSERT_TRUE(quillmere::test::spinUntil([&] {
        return std::all_of(partners.begin(), partners.end(), [](TestSite* site) { return site->terminations == 1; });
    })) << "every view of the process learns that it ended";
    // Each view of another process still answers: it had heard of no end before then.
    for (TestSite* site : others) site->frames();
    for (TestSite* site : others) EXPECT_EQ(site->terminations, 0) << "views of another process go on";

    for (TestSite* site : partners) {
        // Messages are cleared first, so the wait needs a fresh report from the reload.
        site->messages.clear();
        site->view->reload();
    }
    for (TestSite* site : partners) {
        // Two loads are needed: the first one and the reload.
        ASSERT_TRUE(quillmere::test::spinUntil([&] { return site->loads == 2 && !site->messages.empty(); }));
        EXPECT_EQ(site->call("return document.getElementById('reader').textContent;").json,
                  "\"Hello reader, hello page\"");
        EXPECT_NE(nlohmann::json::parse(site->messages.front())["href"].get<std::string>().find("?view="),
                  std::string::npos)
            << "each view reloads its own page";
    }
    // A view made now joins one of the reloaded views' processes.
    EXPECT_TRUE(WebView::canJoinASharedWebProcess());
}

TEST_F(WebViewTest, NoCompletionReachesADestroyedView) {
    TestSite site;
    ASSERT_TRUE(site.load());
    bool called = false;
    // The promise resolves after 100 ms, which is after the view is destroyed.
    site.view->callAsyncFunction("return new Promise(r => setTimeout(() => r(1), 100));", {},
                                 [&called](auto, auto) { called = true; });
    site.destroyView();
    // The page would answer 100 ms on; a destroyed view marks no answer it drops.
    quillmere::test::spinFor(300ms);
    EXPECT_FALSE(called);
}

TEST_F(WebViewTest, RequestsOfASchemeWithoutHandlerFail) {
    TestSite site(/*withImages=*/false);
    ASSERT_TRUE(site.load());
    ASSERT_EQ(site.messages.size(), 1u);
    // With no image handler the image fails to load, and its naturalWidth is 0.
    EXPECT_EQ(nlohmann::json::parse(site.messages.front())["imageWidth"], 0);
}

// Runs after WebViewTest has let its shared view go, so these views are the only ones.
TEST(WebViewProcesses, ViewsShareAWebProcessFourAtATime) {
    QUILLMERE_REQUIRE_DISPLAY();
    std::vector<std::unique_ptr<TestSite>> sites;
    // Five views need two processes when a process takes four views, as the test's name says.
    for (int i = 0; i < 5; ++i) {
        sites.push_back(std::make_unique<TestSite>());
        ASSERT_TRUE(sites.back()->load(std::string(kPage) + "?view=" + std::to_string(i))) << i;
    }
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const auto& site = *sites[i];
        ASSERT_EQ(site.messages.size(), 1u) << "each view's messages reach only its own handler: " << i;
        EXPECT_EQ(nlohmann::json::parse(site.messages.front())["href"],
                  std::string(kPage) + "?view=" + std::to_string(i));
        EXPECT_EQ(nlohmann::json::parse(site.messages.front())["imageWidth"], 4) << i;
        // Each view's handler sees only requests carrying its own query.
        EXPECT_TRUE(site.requestedPath("?view=" + std::to_string(i))) << "requests reach their own view: " << i;
        for (std::size_t other = 0; other < sites.size(); ++other) {
            if (other != i) {
                EXPECT_FALSE(site.requestedPath("?view=" + std::to_string(other))) << i;
            }
        }
    }
    // Views of one process asking for the same address each get their own view's answer, never a
    // copy another view's page still holds.
    TestSite wide(true, R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="3"></svg>)");
    ASSERT_TRUE(wide.load());
    EXPECT_EQ(nlohmann::json::parse(wide.messages.front())["imageWidth"], 9);
    TestSite blind(/*withImages=*/false);
    ASSERT_TRUE(blind.load());
    EXPECT_EQ(nlohmann::json::parse(blind.messages.front())["imageWidth"], 0);
    blind.destroyView();
    wide.destroyView();

    // Processes of views gone before this test may still be ending.
    EXPECT_TRUE(quillmere::test::spinUntil([] { return quillmere::test::webProcesses().size() == 2; }))
        << quillmere::test::webProcesses().size() << " web processes for five views";

    // A process outlives some of its views, and ends with the last.
    const auto shared = quillmere::test::webProcesses();
    // Only the first view is kept. The process left holding only the fifth view ends, while the
    // first view's process lives on.
    sites.erase(sites.begin() + 1, sites.end());
    EXPECT_TRUE(quillmere::test::spinUntil([] { return quillmere::test::webProcesses().size() == 1; }));
    // The remaining view still answers in its surviving process.
    EXPECT_TRUE(sites.front()->call("return document.getElementById('reader').textContent;").json);

    sites.clear();
    EXPECT_TRUE(quillmere::test::spinUntil([] { return quillmere::test::webProcesses().empty(); }));
    TestSite next;
    ASSERT_TRUE(next.load());
    const auto fresh = quillmere::test::webProcesses();
    ASSERT_EQ(fresh.size(), 1u);
    // The pids taken earlier cannot include the new process.
    EXPECT_FALSE(shared.contains(*fresh.begin())) << "the next view starts a fresh process";
}

TEST(WebViewPolicy, PageUriComparesSchemeHostAndPath) {
    struct Case {
        const char* candidate;
        bool allowed;
    };
    // Fragment and query are ignored and dot segments are resolved, but path case, host and scheme
    // must match. An empty string or text that is not a URI never matches.
    const Case cases[] = {
        {"quillmere-reader://bundle/index.html", true},
        {"quillmere-reader://bundle/index.html#heading", true},
        {"quillmere-reader://bundle/index.html?again", true},
        {"quillmere-reader://bundle/other.html", false},
        {"quillmere-reader://bundle/Index.html", false},
        {"quillmere-reader://other/index.html", false},
        {"quillmere-image://bundle/index.html", false},
        {"quillmere-reader://bundle/sub/../index.html", true},
        {"file:///index.html", false},
        {"about:blank", false},
        {"", false},
        {"not a uri", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WebView::isPageUri(c.candidate, kPage), c.allowed) << c.candidate;
    // An empty page address matches nothing.
    EXPECT_FALSE(WebView::isPageUri(kPage, ""));
}

TEST(WebViewContextMenu, KeepsOnlyItemsThatNeitherNavigateNorDownload) {
    // The menu holds a link group, a history group, an edit group and the inspector, separated
    // from each other.
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action :
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (auto action :
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));

    auto actions = [](WebKitContextMenu* m) {
        std::vector<int> list;
        // A separator reports NO_ACTION, so separators show in the list as that value.
        for (GList* node = webkit_context_menu_get_items(m); node; node = node->next)
            list.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
        return list;
    };

    WebView::removeNavigationItems(menu, /*keepInspector=*/true);
    // Opening, new window and download items go, and so does the whole history group. The
    // separator left beside another one is dropped, so one separator remains between the groups
    // that are left.
    EXPECT_EQ(actions(menu),
              (std::vector<int>{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                                WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}));
    WebView::removeNavigationItems(menu, /*keepInspector=*/false);
    // Without the inspector, the item and the separator before it both go, so no separator is left
    // at the end.
    EXPECT_EQ(actions(menu),
              (std::vector<int>{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
    // The menu took the items when they were appended, so unreferencing the menu frees them too.
    g_object_unref(menu);
}
