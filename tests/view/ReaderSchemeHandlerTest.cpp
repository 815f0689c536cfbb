// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderSchemeHandler.h"
#include "platform/GObjectPtr.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <string>

namespace quillmere {
namespace {

using platform::GObjectPtr;

// Waits on web loads, which start a web process, use this generous bound.
constexpr std::chrono::seconds kLoadTimeout{30};

// A 1×1 PNG.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// One web view on a context of its own, whose two schemes go to `handler`.
class SchemeWebView final {
public:
    // A context and ephemeral network session of its own keep the registered schemes and any
    // stored data away from the default context. The view is passed as user data with no destroy
    // notify, so the handler it refers to must outlive every request.
    explicit SchemeWebView(ReaderSchemeHandler& handler, bool cancelAtOnce = false)
        : handler_(handler),
          cancelAtOnce_(cancelAtOnce),
          context_(webkit_web_context_new()),
          session_(webkit_network_session_new_ephemeral()) {
        webkit_web_context_register_uri_scheme(
            context_.get(), "quillmere-reader",
            [](WebKitURISchemeRequest* request, gpointer data) {
                auto* self = static_cast<SchemeWebView*>(data);
                // With cancelAtOnce_ the request is cancelled right after it is handed over,
                // before its read can finish.
                self->handler_.handleReaderRequest(request);
                if (self->cancelAtOnce_) self->handler_.cancelAll();
            },
            this, nullptr);
        webkit_web_context_register_uri_scheme(
            context_.get(), "quillmere-image",
            [](WebKitURISchemeRequest* request, gpointer data) {
                static_cast<SchemeWebView*>(data)->handler_.handleImageRequest(request);
            },
            this, nullptr);
        // The web view starts with a floating reference; g_object_ref_sink turns it into a full
        // one that view_ holds.
        view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                                   "network-session", session_.get(), nullptr))));
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK needs. Returning FALSE lets other handlers of the signal run.
        const auto onLoadFailed = +[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
            static_cast<SchemeWebView*>(data)->loadFailed = true;
            return FALSE;
        };
        g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    }

    void load(const char* uri) { webkit_web_view_load_uri(view_.get(), uri); }
    // A page without a title yields null, returned as an empty string, which the wait loops take
    // as "not loaded yet".
    [[nodiscard]] std::string title() const {
        const char* title = webkit_web_view_get_title(view_.get());
        return title ? title : "";
    }

    bool loadFailed = false;

private:
    // A reference: the handler must outlive this view.
    ReaderSchemeHandler& handler_;
    bool cancelAtOnce_ = false;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitNetworkSession> session_;
    GObjectPtr<WebKitWebView> view_;
};

TEST(ReaderSchemeHandlerTest, PageRunsOnlyItsOwnScriptsAndStylesAndShowsDocumentPictures) {
    QUILLMERE_REQUIRE_DISPLAY();
    const test::TemporaryDirectory tree;
    tree.write("Reader/index.html", R"(<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="page.css">
<style>#inline { width: 7px; }</style>
<script>window.inlineRan = true;</script>
<script src="check.js"></script>
</head><body onload="window.handlerRan = true">
<div id="inline"></div><div id="external"></div>
<img id="inside" src="quillmere-image://document?path=pic.png">
<img id="outside" src="quillmere-image://document?path=../secret.png">
</body></html>)");
    tree.write("Reader/page.css", "#external { width: 9px; }\n");
    // The script reports through document.title after the load event and one more task, so the
    // body's onload handler has had its turn; the test reads the title rather than running script
    // from outside.
    tree.write("Reader/check.js", R"(
window.addEventListener('load', () => setTimeout(() => {
  const width = (id) => document.getElementById(id).getBoundingClientRect().width;
  const shown = (id) => document.getElementById(id).naturalWidth > 0;
  document.title = JSON.stringify({
    inlineScript: window.inlineRan === true, inlineHandler: window.handlerRan === true,
    inlineStyle: width('inline') === 7, externalStyle: width('external') === 9,
    inside: shown('inside'), outside: shown('outside')});
}, 0));
)");
    gsize pixelSize = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> pixel(g_base64_decode(kPixel, &pixelSize), g_free);
    const std::string png(reinterpret_cast<const char*>(pixel.get()), pixelSize);
    // The same picture bytes inside docs and outside it, so only the location differs between the
    // two images.
    tree.write("docs/pic.png", png);
    tree.write("secret.png", png);
    tree.write("docs/doc.md", "# Title\n");

    ReaderSchemeHandler handler(tree.path() / "Reader");
    // Image paths resolve against docs, the folder of this document.
    handler.resources().setDocumentFile(tree.path() / "docs/doc.md");
    SchemeWebView view(handler);
    view.load("quillmere-reader://bundle/index.html");
    // Either a title or a load failure ends the wait.
    ASSERT_TRUE(test::spinUntil([&] { return !view.title().empty() || view.loadFailed; }, kLoadTimeout));
    ASSERT_FALSE(view.loadFailed);

    const auto result = nlohmann::json::parse(view.title());
    EXPECT_FALSE(result.at("inlineScript")) << "inline script ran";
    EXPECT_FALSE(result.at("inlineHandler")) << "inline event handler ran";
    EXPECT_FALSE(result.at("inlineStyle")) << "inline style sheet applied";
    EXPECT_TRUE(result.at("externalStyle"));
    EXPECT_TRUE(result.at("inside")) << "picture next to the document not shown";
    // Inline code and styles stay inert while the page's own files and the picture next to the
    // document work.
    EXPECT_FALSE(result.at("outside")) << "picture outside the document folder shown";
}

TEST(ReaderSchemeHandlerTest, CancelledRequestFailsTheLoadInsteadOfLeavingItWaiting) {
    QUILLMERE_REQUIRE_DISPLAY();
    const test::TemporaryDirectory tree;
    tree.write("Reader/index.html", "<!doctype html><title>loaded</title>");

    ReaderSchemeHandler handler(tree.path() / "Reader");
    // Passing true makes every page request cancelled immediately after it starts.
    SchemeWebView view(handler, true);
    view.load("quillmere-reader://bundle/index.html");
    ASSERT_TRUE(test::spinUntil([&] { return view.loadFailed || !view.title().empty(); }, kLoadTimeout));
    EXPECT_TRUE(view.loadFailed);
    // The read still finishes, and its answer is dropped; a dropped answer marks nothing, so
    // this gives the read its time.
    test::spinFor(std::chrono::milliseconds(200));
    // An empty title shows the page never got its content, even after the read completed.
    EXPECT_EQ(view.title(), "");
    EXPECT_EQ(handler.resources().runningRequestCount(), 0U);
}

}  // namespace
}  // namespace quillmere
