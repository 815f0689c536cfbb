// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScopedConnection.h"
#include "platform/WebView.h"
#include "view/FindController.h"
#include "view/LinkRouter.h"
#include "view/ReaderCoordinator.h"
#include "view/ReaderSchemeHandler.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

typedef struct _GdkSurface GdkSurface;

namespace Gtk {
class Widget;
}

namespace quillmere {

// The rendered document: one web view showing the reader page, which renders the Markdown itself.
// The page and the document's pictures come from the two reader schemes; the page's link and
// task messages come back here, links are followed through the desktop and the tab groups. It is
// the surface that find searches while the window is reading. It renders only while it can be
// seen (mapped, in a window that is not minimized), or when find needs the page.
class MarkdownReader final : private ReaderCoordinator::Bridge, private FindController::ReaderSurface {
public:
    static constexpr const char* kPageUri = "quillmere-reader://bundle/index.html";

    using Inputs = ReaderCoordinator::Inputs;
    // Carries out a link the page posted.
    using LinkPerformer = std::function<void(const LinkAction& action)>;

    struct Options final {
        // The page folder; found from the resource folder when absent.
        std::optional<std::filesystem::path> pageFolder;
        // Receives the reader's log lines instead of the system log.
        ReaderCoordinator::Logger logger;
        // Replaces performLink().
        LinkPerformer linkPerformer;
    };

    // Builds the web view and starts loading the page; `inputs` make the payload it renders first.
    explicit MarkdownReader(Inputs inputs);
    MarkdownReader(Inputs inputs, Options options);
    // A reader with nothing to render yet: its page loads, and the first update() is rendered.
    explicit MarkdownReader(Options options);
    ~MarkdownReader() override;
    MarkdownReader(const MarkdownReader&) = delete;
    MarkdownReader& operator=(const MarkdownReader&) = delete;

    [[nodiscard]] Gtk::Widget& widget();
    [[nodiscard]] platform::WebView& webView() { return webView_; }
    [[nodiscard]] const ReaderCoordinator& coordinator() const { return coordinator_; }

    // Every change of the text, the file or the reading settings.
    void update(Inputs inputs);
    // False while the source editor shows: nothing is rendered until it is true again.
    void setActive(bool active);
    // The window's find, which then searches this reader; null detaches it. The reader detaches
    // itself when it goes.
    void setFindController(const std::shared_ptr<FindController>& controller);

    // Starts a reader page before a document needs it, so the web process starts and the page
    // loads while the file is read and its window built. The next reader made takes it.
    static void prepare();
    // After a document opened: prepares a spare page at idle, once no shown reader is busy, in a
    // web process that views already share. None is made while memory is short: a low-memory
    // warning drops the spare, and it is made again once `recovery` passed without another.
    static void keepSpare();
    static void setSpareRecoveryDelay(std::chrono::milliseconds recovery);
    // The prepared reader, if one is waiting; its first update() makes version 1.
    [[nodiscard]] static std::unique_ptr<MarkdownReader> takePrepared();
    // A reader taken for a document that went out of sight before anything was rendered: it waits
    // as the prepared reader for the next document, or goes when one already waits.
    static void giveBack(std::unique_ptr<MarkdownReader> reader);
    // Drops a prepared reader that no document took.
    static void discardPrepared();
    // The prepared reader still waiting, or null.
    [[nodiscard]] static MarkdownReader* prepared();

    // Follows a link: web, mail and phone addresses in their handlers, Markdown and text files as
    // documents, programs and scripts shown in the file manager, other files in their applications.
    static void performLink(const LinkAction& action);

private:
    MarkdownReader(std::optional<Inputs> inputs, Options options);

    void callRender(std::string payloadJson, std::function<void(std::optional<std::string> error)> done) override;
    void callPreview(std::string payloadJson, std::function<void(std::optional<std::string> error)> done) override;
    void callEdit(std::string payloadJson,
                  std::function<void(bool applied, std::optional<std::string> error)> done) override;
    void callWithPayload(const char* body, std::string payloadJson,
                         std::function<void(std::optional<std::string> error)> done);
    void logPaint(const char* step);
    void showRawSource(const std::string& source, std::function<void()> done) override;
    void reload() override;

    void followVisibility();
    void watchWindowState();
    void updateShown();

    void finishRender(std::function<void()> done) override;
    void find(const std::string& text, bool backwards, bool wraps, std::function<void(bool found)> done) override;
    void evaluateInteger(const std::string& script,
                         std::function<void(std::optional<std::int64_t> value)> done) override;
    void clearSelection() override;

    // Borrowed: the window's find, which borrows this reader in turn.
    std::weak_ptr<FindController> findController_;

    // Owned; the coordinator goes first, so nothing answers into a view that is gone.
    platform::WebView webView_;
    ReaderSchemeHandler schemes_;
    ReaderCoordinator coordinator_;
    platform::ScopedConnection loadFinished_;
    platform::ScopedConnection processTerminated_;
    platform::ScopedConnection mapped_;
    platform::ScopedConnection unmapped_;
    // The window surface whose minimized state is followed; referenced while followed.
    GdkSurface* watchedSurface_ = nullptr;
    // Replies that outlive the reader see it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    unsigned long surfaceStateId_ = 0;
    std::set<std::string> loggedSteps_;
};

}  // namespace quillmere
