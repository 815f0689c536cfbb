// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/MarkdownReader.h"

#include "platform/Application.h"
#include "platform/LaunchLog.h"
#include "platform/Workspace.h"
#include "tabs/DocumentTabs.h"
#include "view/ReaderFaces.h"

#include <gtkmm/widget.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

// A returned promise is awaited, so a page that renders asynchronously is waited for.
constexpr const char* kRenderCall = "return window.quillmereRender(payload);";
// Like the render call, these hand the page a payload and wait for whatever the page function
// returns.
constexpr const char* kPreviewCall = "return window.quillmerePreview(payload);";
constexpr const char* kEditCall = "return window.quillmereEdit(payload);";
// Setting textContent shows the source as plain text, so nothing in it is parsed as markup.
constexpr const char* kRawSourceCall = "document.getElementById('reader').textContent = source;";
// Resolves once the page has put the whole document in; a page without it has all of it at once.
constexpr const char* kFinishRenderCall =
    "if (typeof window.quillmereFinishRender === 'function') await window.quillmereFinishRender(); return true;";

// Without a folder, the handler's default constructor looks for the page in the resource folder.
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

// A function-local static is made on first use, so it exists whatever the order of static
// initialisation.
PreparedReader& preparedReader() {
    static PreparedReader prepared;
    return prepared;
}

// Readers that show a document (the prepared one not among them until taken).
std::vector<MarkdownReader*>& liveReaders() {
    // Raw pointers. Each reader adds itself in its constructor and removes itself in its
    // destructor, so the list never holds a destroyed reader.
    static std::vector<MarkdownReader*> readers;
    return readers;
}

// When and whether to make the spare page.
struct SparePolicy final {
    // Id of the waiting idle or timeout source that will call tryPrepare; 0 when none waits.
    guint pending = 0;
    // Id of the timer that ends a memory shortage; 0 when none runs.
    guint recovering = 0;
    // While true, schedule() and tryPrepare() make no spare.
    bool memoryShort = false;
    // Delay after the last low-memory warning before spares are allowed again, 30 s unless
    // setSpareRecoveryDelay changes it.
    std::chrono::milliseconds recovery{30000};
    // Non-zero once connected, which keeps followMemory from connecting twice.
    gulong warningId = 0;
    // How many 50 ms waits tryPrepare has made for a busy reader; reset when it gives up waiting.
    int waits = 0;

    static SparePolicy& get() {
        static SparePolicy policy;
        return policy;
    }

    void followMemory() {
        // Connects at most once per process.
        if (warningId) return;
        GMemoryMonitor* monitor = g_memory_monitor_dup_default();
        // Without a monitor no warning ever arrives, and spares are made regardless of memory.
        if (!monitor) return;
        // Kept for the process's life, like the monitor itself.
        warningId = g_signal_connect(
            monitor, "low-memory-warning",
            G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer) { get().memoryRunsShort(); }),
            nullptr);
    }

    void memoryRunsShort() {
        // Drops the spare, cancels any pending attempt, and starts the recovery delay over. A
        // second warning removes the earlier timer first, so the full delay always counts from the
        // latest warning.
        memoryShort = true;
        MarkdownReader::discardPrepared();
        if (pending) g_source_remove(pending);
        pending = 0;
        if (recovering) g_source_remove(recovering);
        recovering = g_timeout_add_full(
            G_PRIORITY_LOW, static_cast<guint>(recovery.count()),
            +[](gpointer) -> gboolean {
                auto& policy = get();
                // The id is cleared before anything else because GLib removes this source on
                // G_SOURCE_REMOVE. A stale id would make a later warning remove a source that is
                // already gone.
                policy.recovering = 0;
                policy.memoryShort = false;
                // A spare is sought again only while at least one reader shows a document.
                if (!liveReaders().empty()) policy.schedule();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }

    void schedule() {
        followMemory();
        // At most one attempt waits at a time. None is started while memory is short or while a
        // spare already waits.
        if (pending || memoryShort || MarkdownReader::prepared()) return;
        pending = g_idle_add_full(
            G_PRIORITY_LOW, +[](gpointer) -> gboolean { return get().tryPrepare(); }, nullptr, nullptr);
    }

    gboolean tryPrepare() {
        // The document being opened goes first: wait while a shown reader still loads or renders.
        const bool busy = std::any_of(liveReaders().begin(), liveReaders().end(), [](MarkdownReader* reader) {
            const auto& coordinator = reader->coordinator();
            // A reader counts as busy only when it is visible, not replaced by the source editor,
            // and its page is not ready yet or a payload is still being sent.
            return coordinator.isShown() && coordinator.isActive() && (!coordinator.ready() || coordinator.sending());
        });
        // A page that never loads does not hold the spare back for long.
        if (busy && ++waits < 100) {
            pending = g_timeout_add_full(
                G_PRIORITY_LOW, 50, +[](gpointer) -> gboolean { return get().tryPrepare(); }, nullptr, nullptr);
            // This source ends because the new timeout has replaced it, and pending already holds
            // the new id.
            return G_SOURCE_REMOVE;
        }
        // The conditions are checked again below because memory or the prepared reader may have
        // changed during the waits.
        pending = 0;
        waits = 0;
        // A page, not a process: only where a running process has room.
        if (!memoryShort && !MarkdownReader::prepared() && platform::WebView::canJoinASharedWebProcess())
            MarkdownReader::prepare();
        return G_SOURCE_REMOVE;
    }
};

}  // namespace

// The public constructors all delegate to the private one, which treats absent inputs as a reader
// with nothing to render yet.
MarkdownReader::MarkdownReader(Inputs inputs) : MarkdownReader(std::optional<Inputs>(std::move(inputs)), Options{}) {}

MarkdownReader::MarkdownReader(Inputs inputs, Options options)
    : MarkdownReader(std::optional<Inputs>(std::move(inputs)), std::move(options)) {}

MarkdownReader::MarkdownReader(Options options) : MarkdownReader(std::optional<Inputs>(), std::move(options)) {}

MarkdownReader::MarkdownReader(std::optional<Inputs> inputs, Options options)
    : schemes_(makeSchemes(options.pageFolder)), coordinator_(LinkRouter(), std::move(options.logger)) {
    // Registered at once. prepare() takes the reader back out when it is made as a spare.
    liveReaders().push_back(this);
    // The handlers capture this; the destructor clears them before schemes_ goes.
    webView_.setSchemeHandler(platform::WebView::Scheme::reader,
                              [this](WebKitURISchemeRequest* request) { schemes_.handleReaderRequest(request); });
    webView_.setSchemeHandler(platform::WebView::Scheme::image,
                              [this](WebKitURISchemeRequest* request) { schemes_.handleImageRequest(request); });
    webView_.addStyleSheet(ReaderFaces::desktop().styleSheet());
    webView_.onScriptMessage("openLink", [this](const std::string& json) { coordinator_.onOpenLink(json); });
    webView_.onScriptMessage("toggleTask", [this](const std::string& json) { coordinator_.onToggleTask(json); });
    // ScopedConnection members hold the connections, and the destructor disconnects them
    // explicitly before the web view is stopped.
    loadFinished_ = webView_.signalLoadFinished().connect([this] {
        platform::LaunchLog::once("reader page loaded");
        coordinator_.pageDidLoad();
    });
    processTerminated_ = webView_.signalWebProcessTerminated().connect([this] { coordinator_.webProcessTerminated(); });

    // A performer supplied in the options replaces performLink, which reaches the desktop and the
    // tab groups.
    coordinator_.setLinkHandler(options.linkPerformer ? std::move(options.linkPerformer)
                                                      : LinkPerformer(&MarkdownReader::performLink));
    coordinator_.setBridge(this);
    followVisibility();
    // The payload exists before the page asks for it.
    if (inputs) update(std::move(*inputs));
    // Loading comes last, after the handlers, the bridge and the first payload are in place, so
    // the page's first requests find everything they need.
    webView_.loadUri(kPageUri);
}

MarkdownReader::~MarkdownReader() {
    // Leaves the live list first, so SparePolicy never inspects a reader that is being torn down.
    std::erase(liveReaders(), this);
    mapped_.disconnect();
    unmapped_.disconnect();
    // Drops the surface handler and the reference watchWindowState took.
    if (watchedSurface_) {
        g_signal_handler_disconnect(watchedSurface_, surfaceStateId_);
        g_object_unref(watchedSurface_);
    }
    // Detaches find, but only if the controller still points at this reader.
    setFindController(nullptr);
    // With no bridge, the coordinator can no longer call back into this reader.
    coordinator_.setBridge(nullptr);
    loadFinished_.disconnect();
    processTerminated_.disconnect();
    // Loading stops, and pending scheme requests are cancelled before the handlers that serve them
    // are cleared.
    webView_.stopLoading();
    schemes_.cancelAll();
    webView_.setSchemeHandler(platform::WebView::Scheme::reader, {});
    webView_.setSchemeHandler(platform::WebView::Scheme::image, {});
    // The script-message callbacks capture this, so they are cleared as well.
    webView_.onScriptMessage("openLink", {});
    webView_.onScriptMessage("toggleTask", {});
}

Gtk::Widget& MarkdownReader::widget() { return webView_.widget(); }

// Mapping and unmapping both re-check which window surface to watch, since the widget can move to
// another window or lose its window.
void MarkdownReader::followVisibility() {
    auto& view = widget();
    mapped_ = view.signal_map().connect([this] {
        watchWindowState();
        updateShown();
    });
    unmapped_ = view.signal_unmap().connect([this] {
        watchWindowState();
        updateShown();
    });
    // Sets the initial state, since the widget may already be mapped or not.
    updateShown();
}

// Follows the toplevel surface of the window that holds the mapped widget. The old surface is
// swapped out, and a reference is held for as long as its "notify::state" handler is connected.
void MarkdownReader::watchWindowState() {
    GtkWidget* view = widget().gobj();
    GdkSurface* surface = nullptr;
    if (gtk_widget_get_mapped(view)) {
        if (GtkNative* native = gtk_widget_get_native(view)) surface = gtk_native_get_surface(native);
    }
    // A surface that is not a toplevel has no minimized state to follow.
    if (surface && !GDK_IS_TOPLEVEL(surface)) surface = nullptr;
    // The same surface as before keeps its existing handler.
    if (surface == watchedSurface_) return;
    if (watchedSurface_) {
        g_signal_handler_disconnect(watchedSurface_, surfaceStateId_);
        g_object_unref(watchedSurface_);
    }
    // The reference keeps the pointer valid until the handler is disconnected.
    watchedSurface_ = surface ? GDK_SURFACE(g_object_ref(surface)) : nullptr;
    // The swapped connection passes this reader as the callback's only argument.
    surfaceStateId_ =
        surface ? g_signal_connect_swapped(surface, "notify::state",
                                           G_CALLBACK(+[](MarkdownReader* reader) { reader->updateShown(); }), this)
                : 0;
}

void MarkdownReader::updateShown() {
    // Shown means mapped and, when a toplevel is known, not minimized.
    bool shown = gtk_widget_get_mapped(widget().gobj());
    if (shown && watchedSurface_)
        shown = (gdk_toplevel_get_state(GDK_TOPLEVEL(watchedSurface_)) & GDK_TOPLEVEL_STATE_MINIMIZED) == 0;
    coordinator_.setShown(shown);
}

void MarkdownReader::update(Inputs inputs) {
    // The scheme handler learns the new document file before the coordinator renders the new
    // inputs.
    schemes_.resources().setDocumentFile(inputs.file);
    coordinator_.update(std::move(inputs));
}

void MarkdownReader::setActive(bool active) {
    // Calling again with an unchanged value does nothing.
    if (active == coordinator_.isActive()) return;
    coordinator_.setActive(active);
}

void MarkdownReader::setFindController(const std::shared_ptr<FindController>& controller) {
    FindController::ReaderSurface* surface = this;
    // The previous controller lets go of its web view only if it still points at this reader, so a
    // controller already moved to another reader keeps that one.
    if (const auto previous = findController_.lock(); previous && previous != controller) {
        if (previous->webView() == surface) previous->setWebView(nullptr);
    }
    // Stored weakly, so the reader never keeps the window's find alive.
    findController_ = controller;
    if (controller) controller->setWebView(surface);
}

void MarkdownReader::finishRender(std::function<void()> done) {
    // A hidden reader that has not rendered yet does so now. A failing wait still lets find run on
    // what the page holds.
    coordinator_.whenRendered([this, alive = std::weak_ptr(alive_), done = std::move(done)]() mutable {
        // The weak pointer expires with the reader, so a late callback does nothing.
        if (alive.expired()) return;
        // done runs whether the page's wait succeeded or failed.
        webView_.callAsyncFunction(kFinishRenderCall, platform::WebView::Arguments{},
                                   [done = std::move(done)](std::optional<std::string>, std::optional<std::string>) {
                                       if (done) done();
                                   });
    });
}

void MarkdownReader::find(const std::string& text, bool backwards, bool wraps, std::function<void(bool found)> done) {
    // Only the match found is shown: marking the others costs the page tens of milliseconds
    // each on a long document, minutes for a common word. The count comes from the page's text.
    webView_.find(
        text, {.caseInsensitive = true, .backwards = backwards, .wrapAround = wraps},
        [this, done = std::move(done)](bool found) {
            // The page marks the first match from its top; the one found stays selected.
            if (found) webView_.finishSearch();
            // done receives whether a match was found.
            if (done) done(found);
        },
        0);
}

// The script is wrapped in "return ...;". A reply of 3 gives 3, while 3.5, "3", an unparseable
// reply or an error give nullopt; parsing does not throw.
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
    // Nothing waits for the reply.
    webView_.callAsyncFunction(std::string(FindController::kClearSelectionScript), platform::WebView::Arguments{}, {});
}

void MarkdownReader::callRender(std::string payloadJson, std::function<void(std::optional<std::string> error)> done) {
    callWithPayload(kRenderCall, std::move(payloadJson),
                    [this, alive = std::weak_ptr(alive_), done = std::move(done)](std::optional<std::string> error) {
                        // Logs only on success, and only while the reader still lives.
                        if (!error && !alive.expired()) logPaint("document rendered");
                        done(std::move(error));
                    });
}

void MarkdownReader::callPreview(std::string payloadJson, std::function<void(std::optional<std::string> error)> done) {
    callWithPayload(kPreviewCall, std::move(payloadJson),
                    [this, alive = std::weak_ptr(alive_), done = std::move(done)](std::optional<std::string> error) {
                        // Logged under its own step name, so it and the full render are each
                        // logged once per reader.
                        if (!error && !alive.expired()) logPaint("document beginning shown");
                        done(std::move(error));
                    });
}

void MarkdownReader::callEdit(std::string payloadJson,
                              std::function<void(bool applied, std::optional<std::string> error)> done) {
    webView_.callAsyncFunction(
        kEditCall, "payload", std::move(payloadJson),
        [done = std::move(done)](std::optional<std::string> json, std::optional<std::string> error) {
            // Applied only when the page returns exactly the JSON true; any other value, such as 1
            // or "true" as a string, counts as not applied.
            done(!error && json == "true", std::move(error));
        });
}

// Each step is logged at most once per reader, so later documents in the same reader add no lines.
void MarkdownReader::logPaint(const char* step) {
    // Each reader's first document, the one its window opened with.
    if (!platform::LaunchLog::enabled() || loggedSteps_.contains(step)) return;
    loggedSteps_.emplace(step);
    platform::LaunchLog::step(step);
}

void MarkdownReader::callWithPayload(const char* body, std::string payloadJson,
                                     std::function<void(std::optional<std::string> error)> done) {
    // The page's return value is dropped; only an error is passed on.
    webView_.callAsyncFunction(body, "payload", std::move(payloadJson),
                               [done = std::move(done)](std::optional<std::string>, std::optional<std::string> error) {
                                   done(std::move(error));
                               });
}

void MarkdownReader::showRawSource(const std::string& source, std::function<void()> done) {
    // done runs even when the script fails.
    webView_.callAsyncFunction(
        kRawSourceCall, "source", source,
        [done = std::move(done)](std::optional<std::string>, std::optional<std::string>) { done(); });
}

void MarkdownReader::reload() { webView_.reload(); }

// The spare has default options and no inputs, and it is not counted among the live readers until
// takePrepared.
void MarkdownReader::prepare() {
    auto& prepared = preparedReader().reader;
    if (!prepared) {
        prepared = std::make_unique<MarkdownReader>(Options{});
        // Not a document's yet.
        std::erase(liveReaders(), prepared.get());
    }
}

// Returns null when no reader waits; a taken reader joins the live list.
std::unique_ptr<MarkdownReader> MarkdownReader::takePrepared() {
    auto taken = std::move(preparedReader().reader);
    if (taken) liveReaders().push_back(taken.get());
    return taken;
}

void MarkdownReader::giveBack(std::unique_ptr<MarkdownReader> reader) {
    // When a reader already waits, returning here destroys the given reader as the unique_ptr goes
    // out of scope.
    if (!reader || preparedReader().reader) return;
    // A waiting reader must not keep serving a window's find.
    reader->setFindController(nullptr);
    std::erase(liveReaders(), reader.get());
    preparedReader().reader = std::move(reader);
}

void MarkdownReader::keepSpare() { SparePolicy::get().schedule(); }

void MarkdownReader::setSpareRecoveryDelay(std::chrono::milliseconds recovery) {
    // Affects recovery timers started later; a running timer keeps its delay.
    SparePolicy::get().recovery = recovery;
}

// Unlike the holder at exit, this destroys the reader now.
void MarkdownReader::discardPrepared() { preparedReader().reader.reset(); }

MarkdownReader* MarkdownReader::prepared() { return preparedReader().reader.get(); }

void MarkdownReader::performLink(const LinkAction& action) {
    switch (action.kind) {
    case LinkAction::Kind::ignore: return;
    case LinkAction::Kind::openExternal: platform::Workspace::openURI(action.uri); return;
    case LinkAction::Kind::openDocument:
        DocumentTabs::current().openDocument(action.file, true,
                                             [](const auto&, bool, const std::optional<platform::Error>& error) {
                                                 // A document that fails to open reports its error
                                                 // through the application.
                                                 if (error) platform::Application::shared().presentError(*error);
                                             });
        return;
    case LinkAction::Kind::openInDefaultApplication: platform::Workspace::openFile(action.file); return;
    case LinkAction::Kind::revealInFileManager: platform::Workspace::revealFile(action.file); return;
    }
}

}  // namespace quillmere
