// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WebView.h"

#include "platform/GObjectPtr.h"

#include "platform/MainQueue.h"

#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace quillmere::platform {

namespace {

// Deleter behind UriPtr, releasing each parsed address on every return path.
struct GUriUnref final {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, GUriUnref>;

// Each WebKitWebView carries its State under this quark, so callbacks that receive only the view,
// such as scheme requests, can find its owner. The quark is interned once.
GQuark ownerQuark() {
    static const GQuark quark = g_quark_from_static_string("quillmere-web-view-owner");
    return quark;
}

// Maps the scheme names registered on the shared context back to the enum. A null name or any
// other name gives nullopt, and the request is refused.
std::optional<WebView::Scheme> schemeFromName(const char* name) {
    if (!name) return std::nullopt;
    if (std::strcmp(name, WebView::kReaderScheme) == 0) return WebView::Scheme::reader;
    if (std::strcmp(name, WebView::kImageScheme) == 0) return WebView::Scheme::image;
    return std::nullopt;
}

// Serialises a JavaScript value to JSON with no indentation. A missing value or a failed
// conversion gives "null", so handlers always receive parseable JSON.
std::string jsonOf(JSCValue* value) {
    if (!value) return "null";
    CharPtr json(jsc_value_to_json(value, 0));
    return json ? std::string(json.get()) : std::string("null");
}

// Two nulls are equal, and a null never equals text. URI parts such as the host may be null.
bool sameText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Declared here because SharedWebContext registers it before State, which it uses, is defined.
void dispatchSchemeRequest(WebKitURISchemeRequest* request, gpointer);

// The process's one web context and network session. They live until the process ends: WebKit's
// objects are not safe to finalise during static destruction.
struct SharedWebContext final {
    WebKitWebContext* context = nullptr;
    WebKitNetworkSession* session = nullptr;

    // Built when the first WebView needs it. The struct only holds raw pointers, so nothing
    // releases the two objects.
    static SharedWebContext& get() {
        static SharedWebContext shared = make();
        return shared;
    }

private:
    // The ephemeral session keeps its data in memory only, so no cookies or cache reach the disk.
    static SharedWebContext make() {
        SharedWebContext shared;
        shared.context = webkit_web_context_new();
        shared.session = webkit_network_session_new_ephemeral();
        // Views of one process ask for pictures by addresses relative to their own documents: the
        // memory cache would hand one view the picture another view's page holds.
        webkit_web_context_set_cache_model(shared.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // Both custom schemes go through one dispatcher. The context is shared, so the per-view
        // handler is looked up from the requesting view.
        for (const char* scheme : {WebView::kReaderScheme, WebView::kImageScheme})
            webkit_web_context_register_uri_scheme(shared.context, scheme, dispatchSchemeRequest, nullptr, nullptr);
        g_signal_connect(shared.session, "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                             // Each download is cancelled as soon as it starts, whichever view
                             // began it.
                             webkit_download_cancel(download);
                         }),
                         nullptr);
        return shared;
    }
};

// The live views that share one web process: made related to one another, or left together
// by the process they shared before it ended and their reloads started one each.
struct ProcessGroup final {
    // Non-owning pointers. A State adds itself when it is built or after its process ends, and
    // removes itself when it is destroyed.
    std::vector<WebView::State*> views;
};

// The groups alive in the process. leaveGroup drops a group as soon as its last view leaves.
std::vector<std::shared_ptr<ProcessGroup>>& processGroups() {
    static std::vector<std::shared_ptr<ProcessGroup>> groups;
    return groups;
}

// A null group is ignored. A group left empty is removed from the list.
void leaveGroup(WebView::State* state, const std::shared_ptr<ProcessGroup>& group) {
    if (!group) return;
    std::erase(group->views, state);
    if (group->views.empty()) std::erase(processGroups(), group);
}

// Passed through WebKit's asynchronous call as user data. The weak owner lets the result be
// dropped when the view was destroyed in the meantime.
struct PendingCall final {
    std::weak_ptr<WebView::State> owner;
    WebView::Completion completion;
};

// True for items that would navigate, open a window, download, or enter full screen. Inspect
// Element counts as one only when the inspector is not kept.
bool isNavigationAction(WebKitContextMenuAction action, bool keepInspector) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return !keepInspector;
    default: return false;
    }
}

}  // namespace

// Held by shared_ptr, so asynchronous completions can check it through a weak_ptr. Its address is
// the user data of every signal the constructor connects.
struct WebView::State final {
    // Owned.
    GObjectPtr<WebKitWebView> view;
    // Cancelled in the destructor, so JavaScript calls still in flight finish with
    // G_IO_ERROR_CANCELLED and report nothing.
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    // Borrowed from the view.
    WebKitUserContentManager* contentManager = nullptr;
    WebKitFindController* findController = nullptr;
    Gtk::Widget* widget = nullptr;
    // The same pointer in every State whose view runs in that web process.
    std::shared_ptr<ProcessGroup> processGroup;

    // One per script message name. It is heap-allocated, so the pointer given as signal data stays
    // fixed while the map changes.
    struct MessageChannel final {
        State* state = nullptr;
        std::string name;
        MessageHandler handler;
        gulong signalId = 0;
    };

    // The address last given to loadUri. Navigation decisions and script messages are checked
    // against it.
    std::string pageUri;
    std::map<Scheme, SchemeHandler> schemeHandlers;
    std::map<std::string, std::unique_ptr<MessageChannel>> channels;
    // Read from the environment once for each view.
    bool inspectorEnabled = isInspectorEnabled();
    // Set by load-failed, so the LOAD_FINISHED that follows a failure is not reported as a
    // finished load.
    bool loadFailed = false;
    // One entry per find in flight, empty for those made without a completion.
    std::deque<std::function<void(bool)>> pendingFinds;

    sigc::signal<void()> loadFinished;
    sigc::signal<void()> webProcessTerminated;
    sigc::signal<void(const std::string&, bool)> navigationDecided;

    // The flag is reset at each start, so one failed load does not hide the next successful one.
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* state = static_cast<State*>(data);
        if (event == WEBKIT_LOAD_STARTED) state->loadFailed = false;
        if (event == WEBKIT_LOAD_FINISHED && !state->loadFailed) state->loadFinished.emit();
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
        static_cast<State*>(data)->loadFailed = true;
        g_debug("Web view load of %s failed: %s", uri ? uri : "(none)", error ? error->message : "");
        // FALSE leaves the signal's default handling to run after this one.
        return FALSE;
    }

    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* state = static_cast<State*>(data);
        // WebKit tells every view of the ended process. Each reload starts a process of its own,
        // which views made later may join.
        leaveGroup(state, state->processGroup);
        // The view starts a new group of its own, which views made later may join until it is
        // full.
        state->processGroup = processGroups().emplace_back(std::make_shared<ProcessGroup>());
        state->processGroup->views.push_back(state);
        // The finds in flight died with the process.
        state->pendingFinds.clear();
        state->webProcessTerminated.emit();
    }

    // Each decision is answered here and TRUE returned, so WebKit's own policy never runs.
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* state = static_cast<State*>(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            const std::string target = uri ? uri : "";
            const bool allowed =
                type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && isPageUri(target, state->pageUri);
            if (allowed) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            // Listeners learn of every navigation attempt, allowed or not, with its target.
            state->navigationDecided.emit(target, allowed);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Navigation policy cannot tell a subframe from the main frame; the response can.
            // Subframe documents never load, and nothing the view cannot show is downloaded.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
                !webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_ignore(decision);
            else webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Every other decision type is refused.
        default: webkit_policy_decision_ignore(decision); return TRUE;
        }
    }

    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) {
        removeNavigationItems(menu, static_cast<State*>(data)->inspectorEnabled);
        // TRUE, when nothing is left, suppresses the empty menu; FALSE shows the trimmed one.
        return webkit_context_menu_get_n_items(menu) == 0;
    }

    // The data is the MessageChannel rather than the State, so one callback serves every name.
    static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* channel = static_cast<MessageChannel*>(data);
        State* state = channel->state;
        // Only the view's own page may talk to the program.
        const char* current = webkit_web_view_get_uri(state->view.get());
        UriPtr page(g_uri_parse(state->pageUri.c_str(), G_URI_FLAGS_NONE, nullptr));
        UriPtr shown(current ? g_uri_parse(current, G_URI_FLAGS_NONE, nullptr) : nullptr);
        // Only the scheme is compared: a message sent while the view shows a page of another
        // scheme, or when either address fails to parse, is dropped.
        if (!page || !shown || !sameText(g_uri_get_scheme(page.get()), g_uri_get_scheme(shown.get()))) return;
        // The handler may destroy this view; run a copy and touch nothing afterwards.
        auto handler = channel->handler;
        if (handler) handler(jsonOf(value));
    }

    // The completion of the oldest find in flight.
    std::function<void(bool)> takeFindCompletion() {
        // Results are matched to searches in the order the searches started. With none pending,
        // nothing is called.
        if (pendingFinds.empty()) return {};
        auto completion = std::move(pendingFinds.front());
        pendingFinds.pop_front();
        return completion;
    }

    // The completion is taken out of the queue before it runs, so the queue is already consistent
    // if it destroys the view.
    static void onFoundText(WebKitFindController*, guint, gpointer data) {
        // The completion may destroy this view: touch nothing after it.
        if (auto completion = static_cast<State*>(data)->takeFindCompletion()) completion(true);
    }
    static void onFailedToFindText(WebKitFindController*, gpointer data) {
        if (auto completion = static_cast<State*>(data)->takeFindCompletion()) completion(false);
    }

    // Takes back ownership of the PendingCall that callWithParameters released, so it is freed on
    // every return.
    static void onCallFinished(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
        GError* rawError = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
        ErrorPtr error(rawError);
        // Cancellation is only triggered from the destructor, so both conditions mean the view is
        // gone, and the completion is not run.
        if (pending->owner.expired() || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (error) {
            pending->completion(std::nullopt, std::string(error->message));
            return;
        }
        // A result of undefined, or no value, is reported as neither a value nor an error.
        if (!value || jsc_value_is_undefined(value.get())) {
            pending->completion(std::nullopt, std::nullopt);
            return;
        }
        pending->completion(jsonOf(value.get()), std::nullopt);
    }
};

namespace {

// Runs for each request of either custom scheme from any view on the shared context. A destroyed
// view has no State, since the destructor clears its qdata. A view without a handler for the
// scheme gets G_IO_ERROR_NOT_SUPPORTED.
void dispatchSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* state = view ? static_cast<WebView::State*>(g_object_get_qdata(G_OBJECT(view), ownerQuark())) : nullptr;
    const auto scheme = schemeFromName(webkit_uri_scheme_request_get_scheme(request));
    WebView::SchemeHandler handler;
    if (state && scheme) {
        if (auto found = state->schemeHandlers.find(*scheme); found != state->schemeHandlers.end())
            handler = found->second;
    }
    if (!handler) {
        ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "No handler for this address."));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // The handler is a copy, so it may replace or remove the view's handler while it runs. It
    // takes over finishing the request.
    handler(request);
}

}  // namespace

// Construction order: settings, choice of process group, creating the view, linking it to its
// State, connecting signals, removing drop targets, and wrapping the widget.
WebView::WebView() : state_(std::make_shared<State>()) {
    auto& shared = SharedWebContext::get();
    State* state = state_.get();

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // Scripts cannot open windows, console output stays out of stdout, and gestures, page cache,
    // full screen, audio, WebGL, media streams, WebRTC and encrypted media are off. Developer
    // extras follow the inspector flag.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), state->inspectorEnabled);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
    webkit_settings_set_enable_webaudio(settings.get(), FALSE);
    webkit_settings_set_enable_webgl(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), FALSE);
    webkit_settings_set_enable_webrtc(settings.get(), FALSE);
    webkit_settings_set_enable_encrypted_media(settings.get(), FALSE);

    // A group with room lends one of its views as the related view, whose web process the new view
    // joins; otherwise the view starts a group, and with it a process.
    auto& groups = processGroups();
    auto group = std::find_if(groups.begin(), groups.end(),
                              [](const auto& candidate) { return candidate->views.size() < kViewsPerWebProcess; });
    // The found group's first view is the one lent as the related view.
    WebKitWebView* related = group != groups.end() ? (*group)->views.front()->view.get() : nullptr;
    // The view joins the found group, or a new group is appended to the list and joined.
    state->processGroup = group != groups.end() ? *group : groups.emplace_back(std::make_shared<ProcessGroup>());

    // Each view keeps its own content manager, so script messages and style sheets stay its own.
    GObjectPtr<WebKitUserContentManager> contentManager(webkit_user_content_manager_new());
    // A related view brings the context and session with it; WebKit refuses them given twice.
    auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW,                          //
                                                        "related-view", related,                       //
                                                        "user-content-manager", contentManager.get(),  //
                                                        "settings", settings.get(),                    //
                                                        nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW,                          //
                                                        "web-context", shared.context,                 //
                                                        "network-session", shared.session,             //
                                                        "user-content-manager", contentManager.get(),  //
                                                        "settings", settings.get(),                    //
                                                        nullptr));
    state->processGroup->views.push_back(state);
    // g_object_ref_sink takes the floating reference, so the State owns the view.
    state->view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    // Read back from the view, which holds them, so the State only borrows them.
    state->contentManager = webkit_web_view_get_user_content_manager(view);
    state->findController = webkit_web_view_get_find_controller(view);
    // Links the view to its State for dispatchSchemeRequest. The destructor clears it again.
    g_object_set_qdata(G_OBJECT(view), ownerQuark(), state);

    // The page background is transparent, so the window's backdrop shows through.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);

    g_signal_connect(view, "load-changed", G_CALLBACK(State::onLoadChanged), state);
    g_signal_connect(view, "load-failed", G_CALLBACK(State::onLoadFailed), state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(State::onWebProcessTerminated), state);
    g_signal_connect(view, "decide-policy", G_CALLBACK(State::onDecidePolicy), state);
    g_signal_connect(view, "context-menu", G_CALLBACK(State::onContextMenu), state);
    g_signal_connect(state->findController, "found-text", G_CALLBACK(State::onFoundText), state);
    g_signal_connect(state->findController, "failed-to-find-text", G_CALLBACK(State::onFailedToFindText), state);

    // The page is no drop target. Works around WebKitGTK 2.50, whose drop target aborts the
    // program in its drag-leave handler when a drag leaves or drops before its data has arrived; GTK
    // sends drop targets their crossings whatever their propagation phase, so it is taken off.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(view));
    // Drop targets are collected first and removed after the walk, because removing a controller
    // changes the list model being read. g_list_model_get_item returns a new reference: it is
    // released at once for other controllers and after removal for drop targets.
    std::vector<GtkEventController*> dropTargets;
    for (guint index = 0; index < g_list_model_get_n_items(controllers); ++index) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, index));
        if (GTK_IS_DROP_TARGET_ASYNC(controller) || GTK_IS_DROP_TARGET(controller)) dropTargets.push_back(controller);
        else g_object_unref(controller);
    }
    g_object_unref(controllers);
    for (auto* controller : dropTargets) {
        gtk_widget_remove_controller(GTK_WIDGET(view), controller);
        g_object_unref(controller);
    }

    // Glib::wrap gives the gtkmm object for the same GtkWidget, and the State keeps only a raw
    // pointer to it.
    state->widget = Glib::wrap(GTK_WIDGET(view));
}

// Teardown order: calls are cancelled so their completions are dropped, the qdata is cleared so
// scheme requests are refused, every handler using the State is disconnected, each message name is
// unregistered, and loading stops before the view leaves its group.
WebView::~WebView() {
    State* state = state_.get();
    WebKitWebView* view = state->view.get();
    g_cancellable_cancel(state->cancellable.get());
    g_object_set_qdata(G_OBJECT(view), ownerQuark(), nullptr);
    g_signal_handlers_disconnect_by_data(view, state);
    g_signal_handlers_disconnect_by_data(state->findController, state);
    for (auto& [name, channel] : state->channels) {
        g_signal_handler_disconnect(state->contentManager, channel->signalId);
        webkit_user_content_manager_unregister_script_message_handler(state->contentManager, name.c_str(), nullptr);
    }
    webkit_web_view_stop_loading(view);
    // A process outlives some of its views and ends with the last; the next view starts another.
    leaveGroup(state, state->processGroup);
}

// True only when both views belong to the same live group, and so run in one web process.
bool WebView::sharesWebProcessWith(const WebView& other) const {
    return state_->processGroup && state_->processGroup == other.state_->processGroup;
}

// A view with no group counts as alone in its process.
std::size_t WebView::viewsInWebProcess() const { return state_->processGroup ? state_->processGroup->views.size() : 1; }

// True when some group has room, so the next view would join an existing process rather than start
// one.
bool WebView::canJoinASharedWebProcess() {
    return std::any_of(processGroups().begin(), processGroups().end(), [](const auto& group) {
        return !group->views.empty() && group->views.size() < kViewsPerWebProcess;
    });
}

Gtk::Widget& WebView::widget() { return *state_->widget; }

WebKitWebView* WebView::webKitWebView() const { return state_->view.get(); }

// An empty handler removes the scheme, and its requests then fail with G_IO_ERROR_NOT_SUPPORTED.
void WebView::setSchemeHandler(Scheme scheme, SchemeHandler handler) {
    if (handler) state_->schemeHandlers[scheme] = std::move(handler);
    else state_->schemeHandlers.erase(scheme);
}

// Registering a name again replaces only its handler: the signal connection and the WebKit
// registration are made once per name. The detailed signal name limits the callback to messages of
// this name.
void WebView::onScriptMessage(const std::string& name, MessageHandler handler) {
    auto& channel = state_->channels[name];
    if (channel) {
        channel->handler = std::move(handler);
        return;
    }
    channel = std::make_unique<State::MessageChannel>();
    channel->state = state_.get();
    channel->name = name;
    channel->handler = std::move(handler);
    const std::string signal = "script-message-received::" + name;
    channel->signalId =
        g_signal_connect(state_->contentManager, signal.c_str(), G_CALLBACK(State::onScriptMessage), channel.get());
    webkit_user_content_manager_register_script_message_handler(state_->contentManager, name.c_str(), nullptr);
}

// Injected into the top frame only, at user level. The reference made here is dropped after
// adding, leaving the sheet to the content manager.
void WebView::addStyleSheet(const std::string& css) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(state_->contentManager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// pageUri changes before loading starts, so the policy decisions of this load compare against the
// new address.
void WebView::loadUri(const std::string& uri) {
    state_->pageUri = uri;
    webkit_web_view_load_uri(state_->view.get(), uri.c_str());
}

// Nothing is reloaded before a page was loaded with loadUri.
void WebView::reload() {
    if (state_->pageUri.empty()) return;
    webkit_web_view_reload(state_->view.get());
}

void WebView::stopLoading() { webkit_web_view_stop_loading(state_->view.get()); }

const std::string& WebView::pageUri() const { return state_->pageUri; }

namespace {

// GVariant strings must be UTF-8 without NUL; anything else would abort inside GLib.
bool isVariantString(const std::string& text) {
    // With an explicit length, g_utf8_validate also fails on embedded NUL bytes, not only on
    // invalid sequences.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// A GVariant string that takes `text` over: its bytes are the text and the terminating NUL.
GVariant* stringVariant(std::string text) {
    // The string moves to the heap, and the GBytes deletes it through its free function, so the
    // text is not copied. size()+1 includes the NUL that std::string keeps after its data. release
    // follows only once the GBytes owns it.
    auto owned = std::make_unique<std::string>(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size() + 1, [](gpointer data) { delete static_cast<std::string*>(data); }, owned.get());
    owned.release();
    // The flag passed as TRUE spares GVariant from checking the bytes again; isVariantString
    // already checked them before this call.
    GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    return variant;
}

}  // namespace

// Every string is checked first, and one invalid string rejects the whole call. The values are
// copied into new GVariant strings.
void WebView::callAsyncFunction(const std::string& body, const Arguments& arguments, Completion completion) {
    bool valid = isVariantString(body);
    for (const auto& [name, value] : arguments) valid = valid && isVariantString(name) && isVariantString(value);
    if (!valid) return rejectInvalidCall(std::move(completion));
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (const auto& [name, value] : arguments)
        g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    callWithParameters(body, g_variant_builder_end(&builder), std::move(completion));
}

// This form moves the argument into the variant without copying it, through stringVariant.
void WebView::callAsyncFunction(const std::string& body, const std::string& argumentName, std::string argument,
                                Completion completion) {
    if (!isVariantString(body) || !isVariantString(argumentName) || !isVariantString(argument))
        return rejectInvalidCall(std::move(completion));
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", argumentName.c_str(), stringVariant(std::move(argument)));
    callWithParameters(body, g_variant_builder_end(&builder), std::move(completion));
}

// The completion runs later from the main queue, not inside the caller, matching the asynchronous
// path. It is skipped if the view is gone or there is no completion.
void WebView::rejectInvalidCall(Completion completion) {
    MainQueue::async([owner = std::weak_ptr<State>(state_), completion = std::move(completion)] {
        if (!owner.expired() && completion) completion(std::nullopt, std::string("The call is not valid UTF-8."));
    });
}

// A missing completion is replaced by a no-op, so onCallFinished can call it without checking.
// Ownership of the PendingCall passes to the callback through the released pointer.
void WebView::callWithParameters(const std::string& body, GVariant* parameters, Completion completion) {
    auto pending = std::make_unique<PendingCall>();
    pending->owner = state_;
    pending->completion = completion ? std::move(completion) : [](auto, auto) {};
    webkit_web_view_call_async_javascript_function(state_->view.get(), body.c_str(), static_cast<gssize>(body.size()),
                                                   parameters, nullptr, nullptr, state_->cancellable.get(),
                                                   State::onCallFinished, pending.release());
}

namespace {

// Each option adds its WebKit flag. With none set, the search runs forward, case-sensitive and
// without wrapping.
guint32 findFlags(const WebView::FindOptions& options) {
    guint32 flags = WEBKIT_FIND_OPTIONS_NONE;
    if (options.caseInsensitive) flags |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (options.backwards) flags |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    if (options.wrapAround) flags |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    return flags;
}

}  // namespace

// The completion is queued even when empty, so the queue stays aligned with the searches. maxCount
// is passed to WebKit as the match count limit.
void WebView::find(const std::string& text, FindOptions options, std::function<void(bool found)> done,
                   unsigned maxCount) {
    state_->pendingFinds.push_back(std::move(done));
    webkit_find_controller_search(state_->findController, text.c_str(), findFlags(options), maxCount);
}

// Ends the find controller's search.
void WebView::finishSearch() { webkit_find_controller_search_finish(state_->findController); }

sigc::signal<void()>& WebView::signalLoadFinished() { return state_->loadFinished; }
sigc::signal<void()>& WebView::signalWebProcessTerminated() { return state_->webProcessTerminated; }
sigc::signal<void(const std::string&, bool)>& WebView::signalNavigationDecided() { return state_->navigationDecided; }

// Scheme, host and path are compared; query, fragment and port are ignored. An empty or unparsable
// address on either side gives false.
bool WebView::isPageUri(const std::string& candidate, const std::string& page) {
    if (candidate.empty() || page.empty()) return false;
    UriPtr a(g_uri_parse(candidate.c_str(), G_URI_FLAGS_NONE, nullptr));
    UriPtr b(g_uri_parse(page.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!a || !b) return false;
    return sameText(g_uri_get_scheme(a.get()), g_uri_get_scheme(b.get())) &&
           sameText(g_uri_get_host(a.get()), g_uri_get_host(b.get())) &&
           sameText(g_uri_get_path(a.get()), g_uri_get_path(b.get()));
}

// Only the exact value "1" enables it; values like "true" or "yes" leave it off.
bool WebView::isInspectorEnabled() {
    const char* value = std::getenv("QUILLMERE_WEB_INSPECTOR");
    return value && std::strcmp(value, "1") == 0;
}

// Submenus are trimmed recursively, and a submenu left empty is removed with its item. Example:
// [sep, Copy, sep, sep, Reload] loses Reload, then the leading and the doubled separator, then the
// trailing one, leaving [Copy].
void WebView::removeNavigationItems(WebKitContextMenu* menu, bool keepInspector) {
    std::vector<WebKitContextMenuItem*> removals;
    // Items are collected and removed after the walk, because removal changes the list being
    // walked.
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
            removeNavigationItems(submenu, keepInspector);
            if (webkit_context_menu_get_n_items(submenu) == 0) removals.push_back(item);
        } else if (isNavigationAction(webkit_context_menu_item_get_stock_action(item), keepInspector)) {
            removals.push_back(item);
        }
    }
    for (auto* item : removals) webkit_context_menu_remove(menu, item);

    // Drop leading, trailing and doubled separators.
    removals.clear();
    // Starting at true makes a leading separator count as doubled.
    bool previousWasSeparator = true;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previousWasSeparator) removals.push_back(item);
        previousWasSeparator = separator;
    }
    for (auto* item : removals) webkit_context_menu_remove(menu, item);
    // The forward pass cannot know a separator is last, so a trailing one is removed here.
    if (WebKitContextMenuItem* last = webkit_context_menu_last(menu);
        last && webkit_context_menu_item_is_separator(last))
        webkit_context_menu_remove(menu, last);
}

}  // namespace quillmere::platform
