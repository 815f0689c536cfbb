// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sigc++/signal.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _GVariant GVariant;

namespace Gtk {
class Widget;
}

namespace quillmere::platform {

// How WebView::find() matches.
struct WebFindOptions final {
    bool caseInsensitive = true;
    bool backwards = false;
    bool wrapAround = true;
};

// Owns one WebKitWebView for a single local page. Every view shares one web context and one
// ephemeral network session; the context is where the two URI schemes are registered (once), and
// each request is handed to the handler of the view that made it. Views share web processes up to
// kViewsPerWebProcess at a time, so a crash ends only the views of that process. Only the page
// given to loadUri() may load in the main frame; every other navigation, subframe document, new
// window and download is refused.
class WebView final {
public:
    enum class Scheme { reader, image };
    static constexpr const char* kReaderScheme = "quillmere-reader";
    static constexpr const char* kImageScheme = "quillmere-image";

    // Receives every request of its scheme made by this view. It must end each request with
    // webkit_uri_scheme_request_finish…() (now or later, keeping a reference meanwhile).
    using SchemeHandler = std::function<void(WebKitURISchemeRequest*)>;
    // Receives a script message's value serialised as JSON ("null" when it has no JSON form).
    using MessageHandler = std::function<void(const std::string& json)>;
    // Receives the JSON of the value a call returned (nullopt for undefined), or an error message.
    using Completion = std::function<void(std::optional<std::string> resultJson, std::optional<std::string> error)>;
    // Named string arguments of a call; they are the function's parameters in the page.
    using Arguments = std::map<std::string, std::string>;

    using FindOptions = WebFindOptions;
    static constexpr unsigned kUnlimitedMatches = std::numeric_limits<unsigned>::max();
    static constexpr std::size_t kViewsPerWebProcess = 4;

    WebView();
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The web view as a widget for gtkmm containers; it stays valid as long as this object.
    [[nodiscard]] Gtk::Widget& widget();
    [[nodiscard]] WebKitWebView* webKitWebView() const;

    // Whether both views are in the same web process (as far as this process knows), and how many
    // live views that process holds.
    [[nodiscard]] bool sharesWebProcessWith(const WebView& other) const;
    [[nodiscard]] std::size_t viewsInWebProcess() const;
    // True when a new view would join a running web process rather than start one.
    [[nodiscard]] static bool canJoinASharedWebProcess();

    void setSchemeHandler(Scheme scheme, SchemeHandler handler);
    // Registers the page's window.webkit.messageHandlers.<name>; a second call replaces the handler.
    // Messages are delivered only while the view shows a page of its own page's scheme.
    void onScriptMessage(const std::string& name, MessageHandler handler);
    // Adds a style sheet of the user's to every page this view loads from now on, ahead of the
    // page's own sheets and outside its content security policy.
    void addStyleSheet(const std::string& css);

    // Loads `uri` and makes it the one page allowed in the main frame (any fragment or query of
    // it included).
    void loadUri(const std::string& uri);
    void reload();
    void stopLoading();
    [[nodiscard]] const std::string& pageUri() const;

    // Runs `body` as the body of an async function in the page's main frame and content world;
    // a returned promise is awaited. The completion is never called after this object is gone.
    void callAsyncFunction(const std::string& body, const Arguments& arguments, Completion completion);
    // One string argument, handed to the page without a copy.
    void callAsyncFunction(const std::string& body, const std::string& argumentName, std::string argument,
                           Completion completion);

    // In-page find; `done` learns whether a match was found. Besides selecting the match found, the
    // page highlights matches from its top, at most `maxCount` + 1 (all by default); each one costs
    // time on a long page. Finds answer in the order they were made; none answers after this object
    // is gone or once the web process has ended.
    void find(const std::string& text, FindOptions options, std::function<void(bool found)> done,
              unsigned maxCount = kUnlimitedMatches);
    // Ends the find session and removes its highlight; the match found stays selected.
    void finishSearch();

    // The page finished loading without error.
    sigc::signal<void()>& signalLoadFinished();
    sigc::signal<void()>& signalWebProcessTerminated();
    // Every navigation and new-window decision: the requested URI and whether it may load.
    sigc::signal<void(const std::string& uri, bool allowed)>& signalNavigationDecided();

    // True when `candidate` names `page`: equal scheme, host and path.
    [[nodiscard]] static bool isPageUri(const std::string& candidate, const std::string& page);
    // QUILLMERE_WEB_INSPECTOR=1 turns on the web inspector.
    [[nodiscard]] static bool isInspectorEnabled();
    // Removes the context-menu items that navigate, open windows, download or reload (and the
    // inspector's item unless it is kept), and the separators that would be left dangling.
    static void removeNavigationItems(WebKitContextMenu* menu, bool keepInspector);

    struct State;

private:
    // Runs `body` with `parameters` (a floating vardict of strings, all valid UTF-8).
    void callWithParameters(const std::string& body, GVariant* parameters, Completion completion);
    void rejectInvalidCall(Completion completion);

    std::shared_ptr<State> state_;
};

}  // namespace quillmere::platform
