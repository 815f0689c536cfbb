#include "view/MarkdownReader.h"

#include "platform/Application.h"
#include "platform/Workspace.h"
#include "tabs/DocumentTabs.h"
#include "view/ReaderFaces.h"

#include <gtkmm/widget.h>
#include <nlohmann/json.hpp>

namespace quillmere {

namespace {

// A returned promise is awaited, so a page that renders asynchronously is waited for.
constexpr const char* kRenderCall = "return window.quillmereRender(payload);";
constexpr const char* kPreviewCall = "return window.quillmerePreview(payload);";
constexpr const char* kRawSourceCall = "document.getElementById('reader').textContent = source;";
// Resolves once the page has put the whole document in; a page without it has all of it at once.
constexpr const char* kFinishRenderCall =
    "if (typeof window.quillmereFinishRender === 'function') await window.quillmereFinishRender(); return true;";

ReaderSchemeHandler makeSchemes(const std::optional<std::filesystem::path>& pageFolder) {
    if (pageFolder) return ReaderSchemeHandler(*pageFolder);
    return ReaderSchemeHandler();
}

// The reader made ahead of time. Left to the operating system at exit: WebKit's objects are not
// safe to finalise during static destruction.
struct PreparedReader final {
    std::unique_ptr<MarkdownReader> reader;
    ~PreparedReader() { static_cast<void>(reader.release()); }
};

PreparedReader& preparedReader() {
    static PreparedReader prepared;
    return prepared;
}

}  // namespace

MarkdownReader::MarkdownReader(Inputs inputs) : MarkdownReader(std::optional<Inputs>(std::move(inputs)), Options{}) {}

MarkdownReader::MarkdownReader(Inputs inputs, Options options)
    : MarkdownReader(std::optional<Inputs>(std::move(inputs)), std::move(options)) {}

MarkdownReader::MarkdownReader(Options options) : MarkdownReader(std::optional<Inputs>(), std::move(options)) {}

MarkdownReader::MarkdownReader(std::optional<Inputs> inputs, Options options)
    : schemes_(makeSchemes(options.pageFolder)), coordinator_(LinkRouter(), std::move(options.logger)) {
    webView_.setSchemeHandler(platform::WebView::Scheme::reader,
                              [this](WebKitURISchemeRequest* request) { schemes_.handleReaderRequest(request); });
    webView_.setSchemeHandler(platform::WebView::Scheme::image,
                              [this](WebKitURISchemeRequest* request) { schemes_.handleImageRequest(request); });
    webView_.addStyleSheet(ReaderFaces::desktop().styleSheet());
    webView_.onScriptMessage("openLink", [this](const std::string& json) { coordinator_.onOpenLink(json); });
    webView_.onScriptMessage("toggleTask", [this](const std::string& json) { coordinator_.onToggleTask(json); });
    loadFinished_ = webView_.signalLoadFinished().connect([this] { coordinator_.pageDidLoad(); });
    processTerminated_ =
        webView_.signalWebProcessTerminated().connect([this] { coordinator_.webProcessTerminated(); });

    coordinator_.setLinkHandler(options.linkPerformer ? std::move(options.linkPerformer)
                                                      : LinkPerformer(&MarkdownReader::performLink));
    coordinator_.setBridge(this);
    // The payload exists before the page asks for it.
    if (inputs) update(std::move(*inputs));
    webView_.loadUri(kPageUri);
}

MarkdownReader::~MarkdownReader() {
    setFindController(nullptr);
    coordinator_.setBridge(nullptr);
    loadFinished_.disconnect();
    processTerminated_.disconnect();
    webView_.stopLoading();
    schemes_.cancelAll();
    webView_.setSchemeHandler(platform::WebView::Scheme::reader, {});
    webView_.setSchemeHandler(platform::WebView::Scheme::image, {});
    webView_.onScriptMessage("openLink", {});
    webView_.onScriptMessage("toggleTask", {});
}

Gtk::Widget& MarkdownReader::widget() { return webView_.widget(); }

void MarkdownReader::update(Inputs inputs) {
    schemes_.resources().setDocumentFile(inputs.file);
    coordinator_.update(std::move(inputs));
}

void MarkdownReader::setActive(bool active) {
    if (active == coordinator_.isActive()) return;
    coordinator_.setActive(active);
}

void MarkdownReader::setFindController(const std::shared_ptr<FindController>& controller) {
    FindController::ReaderSurface* surface = this;
    if (const auto previous = findController_.lock(); previous && previous != controller) {
        if (previous->webView() == surface) previous->setWebView(nullptr);
    }
    findController_ = controller;
    if (controller) controller->setWebView(surface);
}

void MarkdownReader::finishRender(std::function<void()> done) {
    // A failing wait still lets find run on what the page holds.
    webView_.callAsyncFunction(kFinishRenderCall, platform::WebView::Arguments{},
                               [done = std::move(done)](std::optional<std::string>, std::optional<std::string>) {
                                   if (done) done();
                               });
}

void MarkdownReader::find(const std::string& text, bool backwards, bool wraps, std::function<void(bool found)> done) {
    // Only the match found is shown: marking the others costs the page tens of milliseconds
    // each on a long document, minutes for a common word. The count comes from the page's text.
    webView_.find(text, {.caseInsensitive = true, .backwards = backwards, .wrapAround = wraps},
                  [this, done = std::move(done)](bool found) {
                      // The page marks the first match from its top; the one found stays selected.
                      if (found) webView_.finishSearch();
                      if (done) done(found);
                  },
                  0);
}

void MarkdownReader::evaluateInteger(const std::string& script,
                                     std::function<void(std::optional<std::int64_t> value)> done) {
    webView_.callAsyncFunction("return " + script + ";", platform::WebView::Arguments{},
                               [done = std::move(done)](std::optional<std::string> json, std::optional<std::string>) {
                                   if (!done) return;
                                   std::optional<std::int64_t> value;
                                   if (json) {
                                       const auto parsed = nlohmann::json::parse(*json, nullptr, false);
                                       if (parsed.is_number_integer()) value = parsed.get<std::int64_t>();
                                   }
                                   done(value);
                               });
}

void MarkdownReader::clearSelection() {
    webView_.callAsyncFunction(std::string(FindController::kClearSelectionScript),
                               platform::WebView::Arguments{}, {});
}

void MarkdownReader::callRender(std::string payloadJson,
                                std::function<void(std::optional<std::string> error)> done) {
    callWithPayload(kRenderCall, std::move(payloadJson), std::move(done));
}

void MarkdownReader::callPreview(std::string payloadJson,
                                 std::function<void(std::optional<std::string> error)> done) {
    callWithPayload(kPreviewCall, std::move(payloadJson), std::move(done));
}

void MarkdownReader::callWithPayload(const char* body, std::string payloadJson,
                                     std::function<void(std::optional<std::string> error)> done) {
    webView_.callAsyncFunction(body, "payload", std::move(payloadJson),
                               [done = std::move(done)](std::optional<std::string>, std::optional<std::string> error) {
                                   done(std::move(error));
                               });
}

void MarkdownReader::showRawSource(const std::string& source, std::function<void()> done) {
    webView_.callAsyncFunction(kRawSourceCall, "source", source,
                               [done = std::move(done)](std::optional<std::string>, std::optional<std::string>) {
                                   done();
                               });
}

void MarkdownReader::reload() { webView_.reload(); }

void MarkdownReader::prepare() {
    auto& prepared = preparedReader().reader;
    if (!prepared) prepared = std::make_unique<MarkdownReader>(Options{});
}

std::unique_ptr<MarkdownReader> MarkdownReader::takePrepared() { return std::move(preparedReader().reader); }

void MarkdownReader::discardPrepared() { preparedReader().reader.reset(); }

MarkdownReader* MarkdownReader::prepared() { return preparedReader().reader.get(); }

void MarkdownReader::performLink(const LinkAction& action) {
    switch (action.kind) {
        case LinkAction::Kind::ignore:
            return;
        case LinkAction::Kind::openExternal:
            platform::Workspace::openURI(action.uri);
            return;
        case LinkAction::Kind::openDocument:
            DocumentTabs::current().openDocument(
                action.file, true, [](const auto&, bool, const std::optional<platform::Error>& error) {
                    if (error) platform::Application::shared().presentError(*error);
                });
            return;
        case LinkAction::Kind::openInDefaultApplication:
            platform::Workspace::openFile(action.file);
            return;
        case LinkAction::Kind::revealInFileManager:
            platform::Workspace::revealFile(action.file);
            return;
    }
}

}  // namespace quillmere
