// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MainQueue.h"
#include "platform/ScopedConnection.h"
#include "view/FindController.h"
#include "view/MarkdownReader.h"

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

class EmptyDocumentStateView;

// The reading surface of a document window: the rendered document, or for a blank text the
// empty-document view (the new-tab view without a file, the empty-file view with one). Changes
// between them cross-fade over 0.18 s, at once when animations are off. The reader follows the
// reading settings and the light or dark scheme by itself.
class ReadingView final : public Gtk::Stack {
public:
    enum class Presentation { newTab, emptyFile, document };
    using SourceChange = std::function<void(const TextChange& change)>;

    ReadingView();
    ~ReadingView() override;
    ReadingView(const ReadingView&) = delete;
    ReadingView& operator=(const ReadingView&) = delete;

    // True when the text holds nothing but white space and line breaks.
    [[nodiscard]] static bool isBlank(std::string_view text);
    [[nodiscard]] static Presentation presentationFor(std::string_view source,
                                                      const std::optional<std::filesystem::path>& fileURL);
    [[nodiscard]] Presentation presentation() const { return presentation_; }

    // The document's text and file, on every change.
    void update(std::string source, std::optional<std::filesystem::path> fileURL);
    // The same with a text others hold too; the reader never copies it.
    void update(SharedText source, std::optional<std::filesystem::path> fileURL);
    // The same for a text that `edit` made of the source last given: the reader takes the span.
    void update(std::string source, std::optional<std::filesystem::path> fileURL, const TextChange& edit);
    [[nodiscard]] const std::string& source() const { return *source_; }
    [[nodiscard]] const SharedText& sharedSource() const { return source_; }
    // False while the source editor shows.
    void setActive(bool active);
    void setDocumentWindow(platform::Window* window);
    // The window shows a tab strip (the new-tab view's panel corner and divider follow it).
    void setShowsDocumentTabs(bool shows);
    // Switches the window to editing (the Write buttons of the empty views).
    void setOnStartWriting(std::function<void()> handler) { onStartWriting_ = std::move(handler); }
    // Runs when the reader is made, as the document first shows.
    void setOnReaderMade(std::function<void()> handler) { onReaderMade_ = std::move(handler); }
    // Applies an edit made in the reader; without it the page is read-only.
    void setOnSourceChange(SourceChange handler);
    // The window's find: it searches the rendered document while one shows.
    void setFindController(const std::shared_ptr<FindController>& controller);

    // The web reader, made when the document first shows.
    [[nodiscard]] MarkdownReader* reader() { return reader_.get(); }
    // The new-tab or empty-file view, once either was shown.
    [[nodiscard]] EmptyDocumentStateView* emptyState() { return emptyState_.get(); }

    // What the reader renders: the text and file with the stored reading settings and the scheme.
    [[nodiscard]] MarkdownReader::Inputs readerInputs() const;

    // A document out of sight for this long gives its page back (at once when memory runs
    // short); its scroll position is kept, and a page is made again when it shows.
    static constexpr std::chrono::seconds kPageReleaseDelay{60};
    static void setPageReleaseDelay(std::chrono::milliseconds delay);
    // Gives the page back now when the document is out of sight; what it kept is restored
    // when the document shows again.
    void releasePage();
    // The page was given back and not yet made again.
    [[nodiscard]] bool hasReleasedPage() const { return restoreScroll_.has_value(); }

    // WebKitGTK's shared-memory renderer (used when WEBKIT_DISABLE_DMABUF_RENDERER is set) does not
    // clear a transparent page between frames, so scrolling leaves trails behind. The page and the
    // backdrop are then both painted in the opaque view background colour.
    [[nodiscard]] static bool needsOpaquePage();

protected:
    void on_map() override;
    void on_unmap() override;

private:
    void refresh();
    void showEmptyState();
    void settingChanged(const std::string& key);
    void applyPageBackground();
    void restoreScrollWhenRendered();
    [[nodiscard]] bool isOutOfSight() const;

    // Child widgets
    Gtk::Box documentPage_;
    Gtk::Box emptyPage_;

    // Owned
    std::unique_ptr<MarkdownReader> reader_;
    std::unique_ptr<EmptyDocumentStateView> emptyState_;
    SharedText source_ = std::make_shared<const std::string>();
    std::optional<std::filesystem::path> fileURL_;
    // Whether the reader's inputs changed since the reader last had them (the text can be
    // megabytes long, so it is not copied for nothing).
    bool inputsChanged_ = true;
    Presentation presentation_ = Presentation::newTab;
    bool showsDocumentTabs_ = false;
    bool active_ = true;
    // Mapped, and a frame has begun since.
    bool framed_ = false;
    guint frameTick_ = 0;
    std::function<void()> onStartWriting_;
    std::function<void()> onReaderMade_;
    // While an update with its edit reaches the reader: the edit from the reader's source to source_.
    std::optional<TextChange> edit_;
    SourceChange onSourceChange_;
    std::weak_ptr<FindController> findController_;
    platform::ScopedConnection settingsChanged_;
    unsigned long darkChanged_ = 0;
    // Blocks queued on the main queue hold this weakly and do nothing once the view is gone.
    std::shared_ptr<ReadingView*> lifetime_ = std::make_shared<ReadingView*>(this);
    // The page goes back once the document has been out of sight for a while.
    platform::MainQueue::Delay pageRelease_;
    // The page's scroll position as it went out of sight.
    std::optional<double> hiddenScroll_;
    // Where the page that was given back was scrolled to, until a new page is there again.
    std::optional<double> restoreScroll_;
    guint restoreTick_ = 0;

    // Borrowed
    platform::Window* documentWindow_ = nullptr;
};

}  // namespace quillmere
