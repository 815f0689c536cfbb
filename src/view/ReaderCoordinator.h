// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "view/LinkRouter.h"
#include "view/RenderPayload.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// Keeps the reader page in step with the document: delivers the render payload once the page has
// loaded, only while the reader is shown, one call at a time and only when it changed since the
// last delivery; reloads after the web process ends; checks the page's messages before acting.
// While nobody can see the reader (an unselected tab, a minimized window) the payload waits, as
// it does while the editor shows, unless someone waits for the page to hold it.
// A long document new to the page gets its beginning first: the page shows it while the whole
// payload, megabytes long, is still on its way. Once the page holds a long text, changes go as
// the span that changed.
class ReaderCoordinator final {
public:
    // The reader page, as the web view owner exposes it.
    class Bridge {
    public:
        virtual ~Bridge() = default;
        // Calls the page's render function with the payload (one JSON text, megabytes long for a
        // long document, so it is handed over). `done` receives nothing on success, else the
        // error's message.
        virtual void callRender(std::string payloadJson,
                                std::function<void(std::optional<std::string> error)> done) = 0;
        // Calls the page's edit function with a payload whose "edit" stands for the source (see
        // RenderPayload::editJson). `done` receives whether the page applied it (it does not when
        // it no longer holds the edit's base text, and then nothing changed), or the error's message.
        virtual void callEdit(std::string payloadJson,
                              std::function<void(bool applied, std::optional<std::string> error)> done) = 0;
        // Calls the page's preview function with a payload whose source is only the beginning of
        // a long document; the whole payload follows. `done` as for callRender.
        virtual void callPreview(std::string payloadJson,
                                 std::function<void(std::optional<std::string> error)> done) = 0;
        // Puts `source` as plain text into the page's "reader" element; `done` runs when that
        // finished, whether it worked or not.
        virtual void showRawSource(const std::string& source, std::function<void()> done) = 0;
        // Loads the reader page again.
        virtual void reload() = 0;
    };

    // What the reading view hands the reader on every change.
    struct Inputs final {
        SharedText source = std::make_shared<const std::string>();
        std::optional<std::filesystem::path> file;
        double fontSize = 16;
        std::string bodyFont = "system";
        std::string headingFont = "system";
        double readingWidth = 740;
        bool dark = false;
        // Writes an edit made in the reader, as its span of `source`; without it the page is read-only.
        std::function<void(const TextChange& change)> onSourceChange;
        // The edit that made `source` of the source last given, when known: a page holding a
        // long text gets it as it is, with no comparison of the two texts.
        std::optional<TextChange> edit;
    };

    // Sources longer than this (in bytes) new to the page are previewed with their first
    // kPreviewBytes: more than the page shows of a beginning, in any script.
    static constexpr std::size_t kPreviewThreshold = 256 * 1024;
    static constexpr std::size_t kPreviewBytes = 64 * 1024;
    // A change to a source at least this long (in bytes) goes to a page that holds its text before
    // as the span that changed, not as the whole.
    static constexpr std::size_t kEditThreshold = 64 * 1024;

    using Logger = std::function<void(const std::string& line)>;
    using LinkHandler = std::function<void(const LinkAction& action)>;

    // Without a logger, lines go to the structured system log as warnings.
    explicit ReaderCoordinator(LinkRouter router = {}, Logger logger = {});
    ReaderCoordinator(const ReaderCoordinator&) = delete;
    ReaderCoordinator& operator=(const ReaderCoordinator&) = delete;

    // The page to talk to; borrowed, and cleared (nullptr) before it goes. A new bridge is a new
    // page: nothing is sent until it reports that it has loaded.
    void setBridge(Bridge* bridge);
    // Receives every link that leads somewhere.
    void setLinkHandler(LinkHandler handler);

    void update(Inputs inputs);
    void setActive(bool active);
    // False while the reader cannot be seen; showing it delivers what waited.
    void setShown(bool shown);
    // Runs `done` once the page holds the current payload, delivering it now even while hidden;
    // at once when nothing is to go (no payload, the editor shows, or the page already has it).
    void whenRendered(std::function<void()> done);
    void pageDidLoad();
    void webProcessTerminated();

    // Script message bodies, as JSON texts.
    void onOpenLink(const std::string& messageJson);
    void onToggleTask(const std::string& messageJson);

    // Delivers the payload if it may go now.
    void render();
    // Applies an edit made in the reader to the source and hands it to the writer.
    void applyEdit(const TextChange& change);

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] bool sending() const { return sending_; }
    [[nodiscard]] bool isActive() const { return active_; }
    [[nodiscard]] bool isShown() const { return shown_; }
    [[nodiscard]] std::int64_t revision() const { return revision_; }
    [[nodiscard]] std::int64_t sourceVersion() const { return sourceVersion_; }
    [[nodiscard]] const std::optional<RenderPayload>& payload() const { return payload_; }
    [[nodiscard]] const std::optional<RenderPayload>& lastSubmittedPayload() const { return lastSubmittedPayload_; }
    // The page has rendered the current payload and nothing is on its way.
    [[nodiscard]] bool renderedCurrent() const {
        return !sending_ && lastSubmittedPayload_ && lastSubmittedPayload_ == payload_;
    }
    // Nothing of the document went to the page yet.
    [[nodiscard]] bool sentNothing() const { return !sending_ && !lastSubmittedPayload_ && !previewedIdentity_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    [[nodiscard]] bool wantsPreview() const;
    // Sends the payload as an edit of the text the page holds; false when it has to go whole.
    bool sendEdit(std::int64_t revision, std::uint64_t generation, const std::optional<TextChange>& known);
    void finishRender(std::int64_t revision, RenderPayload payload, bool valid, std::optional<std::string> error);
    void endSending(std::int64_t revision, bool failed = false);
    [[nodiscard]] bool holdsPayload() const;
    // The source took `edit` (the new text is the payload's already): the known spans follow it.
    void followEdit(const std::optional<TextChange>& edit, bool sourceChanged);
    void answerWaiters();

    // Borrowed.
    Bridge* bridge_ = nullptr;

    // Owned.
    LinkRouter router_;
    Logger logger_;
    LinkHandler linkHandler_;
    std::function<void(const TextChange&)> onSourceChange_;
    std::optional<std::filesystem::path> file_;
    std::optional<RenderPayload> payload_;
    std::optional<RenderPayload> lastSubmittedPayload_;
    // The page's copy of that source is byte for byte the same (it was valid UTF-8), so spans of
    // it mean the same there.
    bool lastSubmittedValid_ = false;
    // The span that turns the last submitted source, and the source on its way, into the payload's,
    // while every edit since is known.
    std::optional<TextChange> sinceSubmitted_;
    std::optional<TextChange> sinceSending_;
    // The document whose beginning the page shows while its whole payload is still to go.
    std::optional<std::string> previewedIdentity_;
    bool ready_ = false;
    bool active_ = true;
    bool shown_ = true;
    bool sending_ = false;
    // Those waiting for the page to hold the current payload.
    std::vector<std::function<void()>> waiters_;
    std::int64_t sourceVersion_ = 0;
    std::int64_t revision_ = 0;
    // Counts pages; replies meant for an earlier page are dropped.
    std::uint64_t generation_ = 0;
    // Replies that outlive the coordinator see it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmere
