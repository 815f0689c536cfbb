// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"

#include <sigc++/signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The state and engine of find in one document view. In reading mode it searches the web reader
// through the page's own in-page find and counts with a small script; in editing mode it searches
// the source editor's text itself, case-insensitively, and marks the matches. The find bar shows
// its state; the document view and the editor open, close and step it.
//
// Both surfaces are borrowed: their owners set them and clear them before they go. Completions and
// the delayed reset hold the controller weakly, so it is always made by create().
class FindController final : public std::enable_shared_from_this<FindController> {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // A span of the editor text in UTF-16 code units.
    struct Range final {
        std::size_t location = 0;
        std::size_t length = 0;

        [[nodiscard]] std::size_t end() const { return location + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    // The published properties; every change of one is announced after it happened.
    enum class Property { isVisible, query, matchCount, currentMatch, isSearching };

    // What find needs of the web reader.
    class ReaderSurface {
    public:
        virtual ~ReaderSurface() = default;

        // Calls `done` once the page holds the whole current document (at once when it does).
        virtual void finishRender(std::function<void()> done) = 0;
        // In-page find, case-insensitive; `done` learns whether a match was found.
        virtual void find(const std::string& text, bool backwards, bool wraps,
                          std::function<void(bool found)> done) = 0;
        // Evaluates a script expression; `done` receives its value when that is an integer.
        virtual void evaluateInteger(const std::string& script,
                                     std::function<void(std::optional<std::int64_t> value)> done) = 0;
        // Runs kClearSelectionScript, ignoring its result.
        virtual void clearSelection() = 0;
    };

    // What find needs of the source editor.
    class EditorSurface {
    public:
        virtual ~EditorSurface() = default;

        [[nodiscard]] virtual const std::string& text() const = 0;
        [[nodiscard]] virtual Range selection() const = 0;
        virtual void setSelection(Range range) = 0;
        virtual void scrollToRange(Range range) = 0;
        // Temporary background marks; they change neither the text nor the document.
        virtual void setHighlights(const std::vector<Range>& ranges) = 0;
        virtual void clearHighlights() = 0;
        // Gives the editor the keyboard focus of its window, when it is in one.
        virtual void focusInWindow() = 0;
    };

    static constexpr std::chrono::milliseconds kResetDelay{220};
    // Editor selections of this many UTF-16 units or more never seed the query.
    static constexpr std::size_t kLongestSeed = 199;
    static constexpr std::string_view kClearMarkerPrefix = "__quillmere_find_clear_";
    // Drops the page's selection and takes the focus from its active element.
    static constexpr std::string_view kClearSelectionScript =
        "(function () { try { "
        "const selection = window.getSelection(); "
        "if (selection) { selection.removeAllRanges(); if (typeof selection.empty === 'function') selection.empty(); } "
        "if (document.selection && typeof document.selection.empty === 'function') document.selection.empty(); "
        "const active = document.activeElement; "
        "if (active && active !== document.body && typeof active.blur === 'function') active.blur(); "
        "} catch (error) {} })()";

    explicit FindController(ConstructionKey);
    ~FindController();
    [[nodiscard]] static std::shared_ptr<FindController> create();

    FindController(const FindController&) = delete;
    FindController& operator=(const FindController&) = delete;

    [[nodiscard]] bool isVisible() const { return isVisible_; }
    [[nodiscard]] const std::string& query() const { return query_; }
    // The find field's binding: stores the text and runs no search.
    void setQuery(std::string query);
    [[nodiscard]] int matchCount() const { return matchCount_; }
    // 1-based; 0 means none.
    [[nodiscard]] int currentMatch() const { return currentMatch_; }
    // A reader search is waiting for the page's answer; the counters still show the last one.
    [[nodiscard]] bool isSearching() const { return isSearching_; }

    [[nodiscard]] bool isEditing() const { return isEditing_; }
    // Switches the surface; with the bar open the search runs again on the new one.
    void setIsEditing(bool editing);

    [[nodiscard]] ReaderSurface* webView() const { return webView_; }
    // Without a page no answer is awaited any more.
    void setWebView(ReaderSurface* webView);
    [[nodiscard]] EditorSurface* textView() const { return textView_; }
    void setTextView(EditorSurface* textView);
    // The editor's matches in text order.
    [[nodiscard]] const std::vector<Range>& textMatches() const { return textMatches_; }

    // Seeds the query from a short editor selection, shows the bar and searches.
    void show();
    // Hides the bar, clears every highlight, gives the editor back the keyboard and resets the
    // query kResetDelay later unless the bar is open again by then.
    void close();
    void search(const std::string& query);
    void findNext();
    void findPrevious();
    // After every change of the editor's text: recounts and repaints the matches, and never moves
    // the caret or the selection (only a step selects a match).
    void refreshEditorMatches();
    // Forgets and unpaints the editor matches.
    void clearTextViewHighlights();
    // The editor's text took `change` (its span of the text before), or changed as a whole: the
    // folded copy find searches follows.
    void editorTextChanged(const TextChange& change);
    void editorTextReplaced();

    struct FoldedText;

    [[nodiscard]] sigc::signal<void(Property)>& signalChanged() { return changed_; }

    // The query inside a single-quoted script string literal.
    [[nodiscard]] static std::string escapeForScript(std::string_view query);
    // The expression that counts the query's non-overlapping occurrences in the reader's text,
    // by the rule WebKit's find steps by (case and accents aside).
    [[nodiscard]] static std::string countScript(std::string_view query);
    // A text no page holds: finding it removes the page's find highlight.
    [[nodiscard]] static std::string clearMarker();
    // The non-overlapping case-insensitive occurrences of `query` in `text`, in UTF-16 units.
    [[nodiscard]] static std::vector<Range> matchesIn(std::string_view text, std::string_view query);

private:
    void clearHighlights();
    // `selects`: the current match is selected and scrolled to, as a new query does.
    void searchInTextView(const std::string& query, bool selects);
    void countMatches(const std::string& query, std::uint64_t generation);
    void selectCurrentTextMatch();
    void resetAfterClose();

    void setVisible(bool visible);
    void setMatchCount(int count);
    void setCurrentMatch(int match);
    void setSearching(bool searching);

    // Borrowed
    ReaderSurface* webView_ = nullptr;
    EditorSurface* textView_ = nullptr;

    // Owned
    bool isVisible_ = false;
    std::string query_;
    int matchCount_ = 0;
    int currentMatch_ = 0;
    bool isSearching_ = false;
    bool isEditing_ = false;
    std::vector<Range> textMatches_;
    // The editor's text, case-folded, while find searches it.
    std::unique_ptr<FoldedText> folded_;
    // Counts searches; a completion of an older one is dropped.
    std::uint64_t generation_ = 0;
    sigc::signal<void(Property)> changed_;
};

}  // namespace quillmere
