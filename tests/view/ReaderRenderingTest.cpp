// SPDX-License-Identifier: GPL-3.0-or-later
// What the reader page makes of Markdown, in a real web view: the CommonMark and GFM spec
// examples, GitHub's extensions, raw HTML that must not hide the rest of a document, and a
// page that stays safe with its Content-Security-Policy removed.
#include "view/MarkdownReader.h"

#include "platform/Bundle.h"

#include "support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using quillmere::MarkdownReader;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;
using quillmere::test::TemporaryDirectory;
using namespace std::chrono_literals;

namespace {

// Counts connections to a local port: anything the page fetched from the network.
class NetworkTrap final {
public:
    // Listens on a free port picked by the system and counts every accepted connection. The
    // handler returns FALSE, which leaves the connection unclaimed, because only the count matters
    // and nothing is ever answered.
    NetworkTrap() : service_(g_socket_service_new()) {
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
        g_signal_connect(service_, "incoming",
                         G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, int* count) {
                             ++*count;
                             return FALSE;
                         }),
                         &connections_);
        g_socket_service_start(service_);
    }
    // The handler writes through a pointer to connections_, so it is disconnected before this
    // object and its field go away, and the listener is stopped and closed first so nothing new
    // arrives meanwhile.
    ~NetworkTrap() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_signal_handlers_disconnect_by_data(service_, &connections_);
        g_object_unref(service_);
    }
    // Copying is deleted because the signal handler holds the address of this object's
    // connections_; a copy would report a count that nothing updates.
    NetworkTrap(const NetworkTrap&) = delete;
    NetworkTrap& operator=(const NetworkTrap&) = delete;

    [[nodiscard]] std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] int connections() const { return connections_; }

private:
    GSocketService* service_;
    guint16 port_ = 0;
    int connections_ = 0;
};

// Both arguments are spliced in as JavaScript expressions, not quoted values, so callers pass
// names such as "source" that the page resolves. Awaiting quillmereFinishRender means code placed
// after this call inspects the finished DOM. All the other render options are fixed.
std::string renderCall(const std::string& sourceExpression, const std::string& identityExpression) {
    return "window.quillmereRender(JSON.stringify({source: " + sourceExpression +
           ", version: 1, editable: false, identity: " + identityExpression +
           ", fontSize: 16, width: 740, bodyFont: 'system', headingFont: 'system', dark: false}));"
           "await window.quillmereFinishRender();";
}

// Runs an async function body in a web view and waits for the JSON of its result.
nlohmann::json evaluate(quillmere::platform::WebView& view, const std::string& body,
                        const quillmere::platform::WebView::Arguments& arguments = {},
                        std::chrono::milliseconds timeout = 30s) {
    // The flag and the result are shared with the callback, so a reply that arrives after a
    // timeout still writes to live memory. On timeout the caller gets a null JSON value. A script
    // error becomes the string "error: …", so comparisons fail with the message shown.
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<nlohmann::json>();
    view.callAsyncFunction(body, arguments, [done, result](auto json, auto error) {
        *result =
            error ? nlohmann::json("error: " + *error) : nlohmann::json::parse(json.value_or("null"), nullptr, false);
        *done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return *done; }, timeout)) << body.substr(0, 200);
    return *result;
}

// The reader in a window, as a document window shows it.
class Reader final {
public:
    // The link performer captures this, which is why Reader cannot be copied. Every link the page
    // asks to follow is collected in links for the tests to check.
    explicit Reader(std::string source = "# Ready\n") {
        MarkdownReader::Inputs inputs;
        inputs.source = quillmere::text::share(std::move(source));
        MarkdownReader::Options options;
        options.linkPerformer = [this](const quillmere::LinkAction& action) { links.push_back(action); };
        reader = std::make_unique<MarkdownReader>(std::move(inputs), std::move(options));
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(900, 700);
        window_->set_child(reader->widget());
        window_->present();
    }
    // The window gives up the reader's widget before the reader is destroyed, and only then is the
    // window itself released.
    ~Reader() {
        window_->unset_child();
        reader.reset();
        window_.reset();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Waits up to 20 seconds for the coordinator to report that the current source has been
    // rendered.
    [[nodiscard]] bool rendered() const {
        return spinUntil([&] { return reader->coordinator().renderedCurrent(); }, 20s);
    }

    nlohmann::json evaluate(const std::string& body, const quillmere::platform::WebView::Arguments& arguments = {},
                            std::chrono::milliseconds timeout = 30s) {
        return ::evaluate(reader->webView(), body, arguments, timeout);
    }

    std::unique_ptr<MarkdownReader> reader;
    std::vector<quillmere::LinkAction> links;

private:
    std::unique_ptr<Gtk::Window> window_;
};

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The spec examples, the differences the page expects and the comparison's own source, from
// the node module the page's tests share.
nlohmann::json specCases() {
    // Returns an empty JSON value when the variable is unset or node exits with a non-zero status.
    // The caller turns that into a failure that names both requirements. Parsing does not throw,
    // so a bad output file becomes a discarded value that also fails the object check.
    const char* sourceDir = std::getenv("QUILLMERE_SOURCE_DIR");
    if (!sourceDir) return {};
    TemporaryDirectory folder;
    const auto output = folder.path() / "cases.json";
    const std::string command =
        "node '" + std::string(sourceDir) + "/resources/Reader/tests/spec-cases.js' > '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return nlohmann::json::parse(readAll(output), nullptr, false);
}

class ReaderRenderingTest : public ::testing::Test {
protected:
    // Each test here needs a display to show a real web view.
    void SetUp() override { QUILLMERE_REQUIRE_DISPLAY(); }
};

}  // namespace

// The whole comparison runs inside the page in a single call, avoiding a round trip per example.
// normalize is JavaScript source taken verbatim from the cases file, and joining suite and example
// number gives each render its own identity.
TEST_F(ReaderRenderingTest, SpecExamplesRenderAsTheSuitesSay) {
    const auto cases = specCases();
    ASSERT_TRUE(cases.is_object() && cases.contains("suites")) << "QUILLMERE_SOURCE_DIR and node are needed";
    Reader reader;
    ASSERT_TRUE(reader.rendered());
    const std::string body = "const normalize = " + cases["normalize"].get<std::string>() +
                             ";\n"
                             "const suites = JSON.parse(cases);\n"
                             "const differing = {};\n"
                             "for (const [suite, examples] of Object.entries(suites)) {\n"
                             "  differing[suite] = [];\n"
                             "  for (const example of examples) {\n"
                             "    " +
                             renderCall("example.markdown", "suite + example.example") +
                             "\n"
                             "    const actual = normalize(document, document.getElementById('reader').innerHTML);\n"
                             "    const wanted = normalize(document, example.html, { expected: true });\n"
                             "    if (actual !== wanted) differing[suite].push(example.example);\n"
                             "  }\n"
                             "}\n"
                             "return differing;";
    // The suites travel as one JSON text argument named cases, which the page parses, and the
    // timeout is raised to 120 seconds for the full set of spec examples.
    const auto differing = reader.evaluate(body, {{"cases", cases["suites"].dump()}}, 120s);
    ASSERT_TRUE(differing.is_object()) << differing;
    for (const auto* suite : {"commonmark", "gfm"}) {
        std::set<int> expected;
        // Expected differences are keyed by example number as a string, for example "42", which
        // stoi turns into 42. Because the test demands the exact set, an example that starts to
        // match also fails it until it is removed from the list.
        for (const auto& [number, reason] : cases["differences"][suite].items()) expected.insert(std::stoi(number));
        const auto found = differing[suite].get<std::set<int>>();
        EXPECT_EQ(found, expected) << suite;
        const auto total = cases["suites"][suite].size();
        std::printf("%s: %zu of %zu examples as the suite says\n", suite, total - found.size(), total);
    }
}

// Each construct is rendered as the start of a document, followed by a sentinel paragraph that
// must still be on screen afterwards.
TEST_F(ReaderRenderingTest, RawHtmlNeverHidesTheBlocksAfterIt) {
    // Each construct, followed by a paragraph that has to show.
    const std::vector<std::string> constructs = {
        "<frameset><frame src=\"x.html\"></frameset>",
        "<frameset>",
        "Text\n\n<frameset cols=\"50%,50%\">\n<frame src=\"a.html\">\n</frameset>",
        "<title>A title",
        "<xmp>Example <b>markup</b>",
        "<noembed>No plug-in",
        "<noframes>No frames",
        "<plaintext>All that follows",
        "<form action=\"x\">\n<input name=\"q\">",
        "<form>",
        "<svg><style>text { fill: red }",
        "<math><style>mi { color: red }",
        "<svg><style>",
        "<textarea>Unclosed",
        "<style>p { display: none }",
        "<script>var a = 1;",
        "<iframe src=\"x.html\">",
        "<noscript>No script",
        "<template>Template",
        "<select><option>One",
        "<table><tr><td>Cell",
        "<object data=\"x\">",
        "<head><title>Head</title></head><body>",
        "<html><body>",
        "<a href=\"x.md\">Open link",
        "<div>Open div",
        "<details><summary>More</summary>",
    };
    Reader reader;
    ASSERT_TRUE(reader.rendered());
    for (const auto& construct : constructs) {
        // whatToShow 4 is NodeFilter.SHOW_TEXT, so the walk looks at text nodes and finds the
        // sentinel even when raw HTML has absorbed it into some other element. "missing", "hidden"
        // and "shown" tell apart text that was lost from text that was laid out but not visible.
        const std::string body = renderCall("source", "'raw html'") +
                                 // A paragraph, or text where the raw HTML runs to the end.
                                 "const walker = document.createTreeWalker(document.getElementById('reader'), 4);"
                                 "let sentinel = null;"
                                 "while (!sentinel && walker.nextNode()) if (walker.currentNode.data.includes("
                                 "'The sentinel paragraph.')) sentinel = walker.currentNode.parentElement;"
                                 "if (!sentinel) return 'missing';"
                                 "const box = sentinel.getBoundingClientRect();"
                                 "return box.height > 0 && getComputedStyle(sentinel).visibility === 'visible' "
                                 "? 'shown' : 'hidden';";
        EXPECT_EQ(reader.evaluate(body, {{"source", construct + "\n\nThe sentinel paragraph.\n"}}), "shown")
            << construct;
    }
}

// Covers alerts, footnotes, both strikethrough forms, a www autolink, three kinds of math,
// highlighted code and a raw title that must appear as text. The 80 paragraphs push the footnote
// well below its reference, so following the reference has to scroll the page.
TEST_F(ReaderRenderingTest, GitHubExtensionsRender) {
    std::string source =
        "Text with a note.[^1]\n\n"
        "> [!NOTE]\n> Useful.\n\n> [!TIP]\n> Helpful.\n\n> [!IMPORTANT]\n> Key.\n\n"
        "> [!WARNING]\n> Urgent.\n\n> [!CAUTION]\n> Risky.\n\n"
        "~one~ and ~~two~~ and www.example.org\n\n"
        "Inline $x^2$ math.\n\n$$\n\\frac{a}{b}\n$$\n\n```math\n\\sqrt{2}\n```\n\n"
        "```js\nconst answer = 42;\n```\n\n"
        "<title>shown as text</title>\n\n";
    for (int i = 0; i < 80; ++i)
        source += "A paragraph between the reference and its note, number " + std::to_string(i) + ".\n\n";
    source += "[^1]: The note.\n";
    Reader reader(source);
    ASSERT_TRUE(reader.rendered());
    const auto shown = reader.evaluate(
        "await window.quillmereFinishRender();"
        "const r = document.getElementById('reader');"
        "const alerts = Array.from(r.querySelectorAll('.markdown-alert'), a => [a.className.split(' ')[1], "
        "!!a.querySelector('.markdown-alert-title svg'), getComputedStyle(a).borderLeftColor]);"
        "return { alerts, dels: r.querySelectorAll('del').length, www: "
        "r.querySelector('a[href=\"http://www.example.org\"]') "
        "!== null, math: r.querySelectorAll('math').length, footnote: r.querySelector('section.footnotes li')?.id ?? "
        "null,"
        "title: r.textContent.includes('<title>shown as text</title>') };");
    // Each alert entry is [kind class, has a title icon, border colour]; five distinct colours
    // mean no two alert kinds share a style.
    ASSERT_TRUE(shown.is_object()) << shown;
    ASSERT_EQ(shown["alerts"].size(), 5u) << shown;
    std::set<std::string> colours;
    for (const auto& alert : shown["alerts"]) {
        EXPECT_TRUE(alert[1].get<bool>()) << alert;
        colours.insert(alert[2].get<std::string>());
    }
    EXPECT_EQ(colours.size(), 5u) << "each alert has its colour: " << shown;
    // Two del elements: one from the single tilde and one from the double tilde.
    EXPECT_EQ(shown["dels"], 2);
    EXPECT_TRUE(shown["www"].get<bool>());
    // Three math elements: the inline formula, the $$ block and the math code fence.
    EXPECT_EQ(shown["math"], 3);
    EXPECT_EQ(shown["footnote"], "user-content-fn-1");
    EXPECT_TRUE(shown["title"].get<bool>());

    // The code is highlighted by the worker once the page has painted.
    ASSERT_TRUE(spinUntil(
        [&] {
            return reader.evaluate(
                       "return document.querySelectorAll('#reader code.language-js .hljs-keyword').length;") == 1;
        },
        10s));
    // Highlighting must leave the code's text exactly as written.
    EXPECT_EQ(reader.evaluate("return document.querySelector('#reader code.language-js').textContent;"),
              "const answer = 42;\n");

    // The footnote reference scrolls to the note, and its back link scrolls back.
    EXPECT_EQ(reader.evaluate("scrollTo(0, 0); document.querySelector('#reader .footnote-ref').click();"
                              "await new Promise(r => setTimeout(r, 1500));"
                              "const box = document.getElementById('user-content-fn-1').getBoundingClientRect();"
                              "return scrollY > 0 && box.top >= 0 && box.bottom <= innerHeight;"),
              true);
    // Following the back link must bring the reference back into view, allowing it to sit up to 40
    // pixels above the top edge.
    EXPECT_EQ(reader.evaluate("document.querySelector('#reader .footnote-backref').click();"
                              "await new Promise(r => setTimeout(r, 1500));"
                              "const top = document.getElementById('user-content-fnref-1').getBoundingClientRect().top;"
                              "return top >= -40 && top < innerHeight;"),
              true);
}

namespace {

// The reader page served without its policy, in a web view of its own.
class PageWithoutPolicy final {
public:
    // Uses its own web context and an ephemeral network session. The scheme handler answers each
    // request with just the bytes and a content type picked from the extension. quillmere-reader
    // requests are read from the bundle's Reader directory, with the leading slash removed from
    // the path; quillmere-image requests get no bytes.
    PageWithoutPolicy() : context_(webkit_web_context_new()), session_(webkit_network_session_new_ephemeral()) {
        for (const char* scheme : {"quillmere-reader", "quillmere-image"}) {
            webkit_web_context_register_uri_scheme(
                context_, scheme,
                [](WebKitURISchemeRequest* request, gpointer) {
                    const std::string path = webkit_uri_scheme_request_get_path(request);
                    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
                    const auto file = quillmere::platform::Bundle::resourceDirectory() / "Reader" / path.substr(1);
                    std::string bytes = scheme == "quillmere-reader" ? readAll(file) : std::string();
                    const bool script = path.ends_with(".js");
                    const char* type = path.ends_with(".css") ? "text/css" : script ? "text/javascript" : "text/html";
                    GInputStream* stream = g_memory_input_stream_new_from_data(
                        g_strdup(bytes.c_str()), static_cast<gssize>(bytes.size()), g_free);
                    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), type);
                    g_object_unref(stream);
                },
                nullptr, nullptr);
        }
        // Sinking the floating reference leaves this object holding one reference of its own,
        // which the destructor drops after the window has let go of the view.
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session", session_, nullptr)));
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(900, 700);
        window_->set_child(*Glib::wrap(GTK_WIDGET(view_)));
        window_->present();
        // The handler writes to loaded_, so it is disconnected in the destructor before the view
        // goes away.
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
                             if (event == WEBKIT_LOAD_FINISHED) *loaded = true;
                         }),
                         &loaded_);
        webkit_web_view_load_uri(view_, "quillmere-reader://bundle/index.html");
    }
    ~PageWithoutPolicy() {
        g_signal_handlers_disconnect_by_data(view_, &loaded_);
        window_->unset_child();
        window_.reset();
        g_object_unref(view_);
        g_object_unref(session_);
        g_object_unref(context_);
    }
    PageWithoutPolicy(const PageWithoutPolicy&) = delete;
    PageWithoutPolicy& operator=(const PageWithoutPolicy&) = delete;

    [[nodiscard]] bool loaded() const {
        return spinUntil([&] { return loaded_; }, 20s);
    }

    // Passes a single string argument under argumentName, because the page function reads it as a
    // variable with that name. The Call record is allocated on the heap and freed by the callback.
    // Because it holds shared pointers, a reply that arrives after the 60 second wait still writes
    // to live memory. Failures come back as "error: …" strings.
    nlohmann::json evaluate(const std::string& body, const std::string& argumentName, const std::string& argument) {
        auto done = std::make_shared<bool>(false);
        auto result = std::make_shared<nlohmann::json>();
        struct Call {
            std::shared_ptr<bool> done;
            std::shared_ptr<nlohmann::json> result;
        };
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", argumentName.c_str(), g_variant_new_string(argument.c_str()));
        webkit_web_view_call_async_javascript_function(
            view_, body.c_str(), -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* asyncResult, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), asyncResult, &error);
                if (value) {
                    char* json = jsc_value_to_json(value, 0);
                    *call->result = nlohmann::json::parse(json ? json : "null", nullptr, false);
                    g_free(json);
                    g_object_unref(value);
                } else {
                    *call->result = std::string("error: ") + (error ? error->message : "");
                    g_clear_error(&error);
                }
                *call->done = true;
            },
            new Call{done, result});
        EXPECT_TRUE(spinUntil([&] { return *done; }, 60s));
        return *result;
    }

private:
    WebKitWebContext* context_;
    WebKitNetworkSession* session_;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<Gtk::Window> window_;
    bool loaded_ = false;
};

// Raw HTML that would fetch `address` if anything of it were left to load.
std::vector<std::string> hostileVectors(const std::string& address) {
    // Each vector points its URL at a different path under the address. Together they cover
    // element attributes, srcset, CSS url() in style sheets and style attributes, SVG references,
    // event handlers, meta refresh, base, forms, custom elements, Markdown images and an
    // entity-encoded scheme.
    const std::string a = address;
    return {
        "<img src=\"" + a + "/img.png\">",
        "<img srcset=\"" + a + "/srcset.png 2x\">",
        "<picture><source srcset=\"" + a + "/source.png\"><img src=\"local.png\"></picture>",
        "<video poster=\"" + a + "/poster.png\"></video>",
        "<video src=\"" + a + "/video.mp4\" autoplay></video>",
        "<video><source src=\"" + a + "/source.mp4\"><track src=\"" + a + "/track.vtt\" default></video>",
        "<audio src=\"" + a + "/audio.mp3\" autoplay></audio>",
        "<audio controls><source src=\"" + a + "/audio-source.mp3\"></audio>",
        "<svg><image href=\"" + a + "/svg-image.png\" width=\"9\" height=\"9\"/></svg>",
        "<svg><image xlink:href=\"" + a + "/svg-xlink.png\" width=\"9\" height=\"9\"/></svg>",
        "<svg><filter id=\"f\"><feImage href=\"" + a +
            "/feimage.png\"/></filter><rect filter=\"url(#f)\" "
            "width=\"9\" height=\"9\"/></svg>",
        "<svg><use href=\"" + a + "/use.svg#x\"/></svg>",
        "<svg><rect fill=\"url(" + a + "/fill.svg#p)\" width=\"9\" height=\"9\"/></svg>",
        "<svg><rect mask=\"url(" + a + "/mask.svg#m)\" width=\"9\" height=\"9\"/></svg>",
        "<input type=\"image\" src=\"" + a + "/input.png\">",
        "<object data=\"" + a + "/object\"></object>",
        "<embed src=\"" + a + "/embed\">",
        "<iframe src=\"" + a + "/iframe\"></iframe>",
        "<frameset><frame src=\"" + a + "/frame\"></frameset>",
        "<link rel=\"stylesheet\" href=\"" + a + "/style.css\">",
        "<link rel=\"prefetch\" href=\"" + a + "/prefetch\">",
        "<meta http-equiv=\"refresh\" content=\"0; url=" + a + "/refresh\">",
        "<base href=\"" + a + "/\"><img src=\"based.png\">",
        "<style>@import url(" + a + "/import.css); p { background: url(" + a + "/bg.png) }</style>",
        "<div style=\"background: url(" + a + "/inline.png)\">styled</div>",
        "<table background=\"" + a + "/table.png\"><tr><td background=\"" + a + "/td.png\">x</td></tr></table>",
        "<body background=\"" + a + "/body.png\">",
        "<a href=\"" + a + "/a\" ping=\"" + a + "/ping\">ping</a>",
        "<form action=\"" + a + "/form\"><button>go</button></form>",
        "<button formaction=\"" + a + "/formaction\">go</button>",
        "<script src=\"" + a + "/script.js\"></script>",
        "<svg><script href=\"" + a + "/svg-script.js\"></script></svg>",
        "<math><mi href=\"" + a + "/mathml\">x</mi></math>",
        "<img src=\"x\" onerror=\"fetch('" + a + "/onerror')\">",
        "<details open ontoggle=\"fetch('" + a + "/ontoggle')\"><summary>s</summary></details>",
        "<blockquote cite=\"" + a + "/cite\">q</blockquote>",
        "<img longdesc=\"" + a + "/longdesc\" lowsrc=\"" + a + "/lowsrc.png\" dynsrc=\"" + a + "/dynsrc\">",
        "<x-widget src=\"" + a + "/custom\"></x-widget> <foo src=\"" + a + "/unknown\"></foo>",
        "![markdown](" + a + "/markdown.png)",
        "[![linked](" + a + "/linked.png)](" + a + "/page)",
        "<svg><a href=\"" + a + "/svg-a\"><text y=\"9\">svg</text></a></svg>",
        "<portal src=\"" + a + "/portal\"></portal>",
        "<bgsound src=\"" + a + "/bgsound.wav\">",
        "<img src=\"" + a + "/entity.png\" alt=\"&#104;\"> <img src=\"&#104;ttp://" + address.substr(7) +
            "/entity-scheme.png\">",
    };
}

}  // namespace

// Each vector is rendered under four spellings of the trap's address: plain, scheme-relative,
// upper-case scheme and with leading whitespace. Each appears both as its own block and inline
// within a paragraph.
TEST_F(ReaderRenderingTest, WithoutItsPolicyThePageLoadsNothingFromTheNetwork) {
    NetworkTrap trap;
    PageWithoutPolicy page;
    ASSERT_TRUE(page.loaded());
    ASSERT_TRUE(
        spinUntil([&] { return page.evaluate("return typeof window.quillmereRender;", "x", "") == "function"; }, 20s));

    std::vector<std::string> documents;
    for (const auto& address :
         {"http://" + trap.host(), "//" + trap.host(), "HTTP://" + trap.host(), " \thttp://" + trap.host()}) {
        for (const auto& vector : hostileVectors(address)) {
            documents.push_back("# Vector\n\n" + vector + "\n\nAfter it.\n");
            documents.push_back("Inline " + vector + " text.\n");
        }
    }
    // Everything renders in a single call. A zero-delay timeout between documents lets the page's
    // own tasks run, and a final 1.5 second pause leaves time for loads to start. Returning n
    // proves that every document got through its render.
    const auto result = page.evaluate(
        "const list = JSON.parse(documents); let n = 0;"
        "for (const source of list) { " +
            renderCall("source", "'hostile ' + n++") +
            " await new Promise(r => setTimeout(r, 0)); }"
            "await new Promise(r => setTimeout(r, 1500));"
            "return n;",
        "documents", nlohmann::json(documents).dump());
    EXPECT_EQ(result, static_cast<int>(documents.size()));
    // A load that should not happen marks nothing when it does not: a grace for late ones.
    spinFor(500ms);
    EXPECT_EQ(trap.connections(), 0) << "the sanitizer left something to load";

    // Without the policy a picture the sanitizer did not see loads: the trap would catch one.
    page.evaluate(
        "const i = new Image(); i.src = 'http://' + host + '/control.png';"
        "await new Promise(r => { i.onload = i.onerror = r; setTimeout(r, 3000); }); return 0;",
        "host", trap.host());
    EXPECT_GT(trap.connections(), 0) << "the page ran without its policy";
}

// Each link hides a script scheme behind an escape: percent-encoded tab, zero-width space or
// letter, a control-character entity, or a hex entity for a tab. These appear both as Markdown
// links and as raw anchors, next to a single https link.
TEST_F(ReaderRenderingTest, ScriptLinksBehindEncodingsAreNeverFollowed) {
    Reader reader(
        "[a](java%09script:alert(1)) [b](java&#8203;script:alert(1)) [c](&#1;javascript:alert(1)) "
        "[d](java%E2%80%8Bscript:alert(1)) <a href=\"java%09script:alert(1)\">e</a> "
        "<a href=\"java&#8203;script:alert(1)\">f</a> <a href=\"&#1;javascript:alert(1)\">g</a> "
        "<a href=\"jav&#x09;ascript:alert(1)\">h</a> <a href=\"%6Aavascript:alert(1)\">i</a> "
        "[web](https://example.org/)\n");
    ASSERT_TRUE(reader.rendered());
    // Only the https anchor keeps an href. All anchors are then clicked, so any that the page
    // still treated as a link would reach the link performer.
    EXPECT_EQ(reader.evaluate("const links = document.querySelectorAll('#reader a');"
                              "let withAddress = 0; for (const a of links) if (a.hasAttribute('href')) withAddress++;"
                              "for (const a of links) a.click(); return withAddress;"),
              1)
        << "only the web link is a link";
    ASSERT_TRUE(spinUntil([&] { return !reader.links.empty(); }));
    // Two frames later, whatever else the clicks posted has arrived.
    reader.evaluate("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    ASSERT_EQ(reader.links.size(), 1u);
    EXPECT_EQ(reader.links.front(), (quillmere::LinkAction{.kind = quillmere::LinkAction::Kind::openExternal,
                                                           .uri = "https://example.org/"}));
}
