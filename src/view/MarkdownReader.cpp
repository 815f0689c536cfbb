#include "view/MarkdownReader.h"

#include "platform/Application.h"
#include "platform/Workspace.h"
#include "tabs/DocumentTabs.h"

#include <gtkmm/widget.h>

namespace quillmere {

namespace {

// A returned promise is awaited, so a page that renders asynchronously is waited for.
constexpr const char* kRenderCall = "return window.quillmereRender(payload);";
constexpr const char* kRawSourceCall = "document.getElementById('reader').textContent = source;";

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

void MarkdownReader::callRender(const std::string& payloadJson,
                                std::function<void(std::optional<std::string> error)> done) {
    webView_.callAsyncFunction(kRenderCall, "payload", payloadJson,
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
