// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/FindController.h"

#include "platform/MainQueue.h"
#include "view/Utf16Offsets.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace quillmere {

namespace {

// One character's fold: upper then lower case, so that forms such as final sigma, long s and
// dotless i meet their ordinary letters. Each character stays one character, so offsets hold.
gunichar fold(gunichar c) { return g_unichar_tolower(g_unichar_toupper(c)); }

}  // namespace

// Text decoded into case-folded characters, with the byte and UTF-16 offset of each and of the end
// (documents are far below 4 GB).
struct FindController::FoldedText final {
    std::vector<gunichar> characters;
    std::vector<std::uint32_t> bytes;
    std::vector<std::uint32_t> units;
};

namespace {

using FoldedText = FindController::FoldedText;

FoldedText foldText(std::string_view text) {
    FoldedText folded;
    folded.characters.reserve(text.size());
    folded.bytes.reserve(text.size() + 1);
    folded.units.reserve(text.size() + 1);
    std::size_t units = 0;
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    while (cursor < end) {
        gunichar c = g_utf8_get_char_validated(cursor, end - cursor);
        std::size_t bytes = 1;
        std::size_t width = 1;
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // A stray byte counts as one character, as the editor's offsets count it.
            c = 0xFFFD;
            if (static_cast<unsigned char>(*cursor) >= 0xF0) width = 2;
        } else {
            bytes = static_cast<std::size_t>(g_utf8_next_char(cursor) - cursor);
            width = c > 0xFFFF ? 2 : 1;
        }
        folded.characters.push_back(fold(c));
        folded.bytes.push_back(static_cast<std::uint32_t>(cursor - text.data()));
        folded.units.push_back(static_cast<std::uint32_t>(units));
        units += width;
        cursor += std::min(bytes, static_cast<std::size_t>(end - cursor));
    }
    folded.bytes.push_back(static_cast<std::uint32_t>(text.size()));
    folded.units.push_back(static_cast<std::uint32_t>(units));
    return folded;
}

std::vector<FindController::Range> matchesInFolded(const FoldedText& haystack, std::string_view query) {
    std::vector<FindController::Range> matches;
    const FoldedText needle = foldText(query);
    if (needle.characters.empty() || haystack.characters.empty()) return matches;
    const std::boyer_moore_horspool_searcher searcher(needle.characters.begin(), needle.characters.end());
    const std::size_t length = needle.characters.size();
    auto from = haystack.characters.begin();
    for (;;) {
        const auto [first, last] = searcher(from, haystack.characters.end());
        if (first == haystack.characters.end()) break;
        const auto index = static_cast<std::size_t>(first - haystack.characters.begin());
        const std::size_t location = haystack.units[index];
        matches.push_back({location, haystack.units[index + length] - location});
        // Matches never overlap: the next one starts after this one.
        from = last;
    }
    return matches;
}

// White space and line breaks, as trimming takes them away.
bool isBlank(std::string_view text) {
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    while (cursor < end) {
        const gunichar c = g_utf8_get_char_validated(cursor, end - cursor);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
        if (c != 0x85 && !g_unichar_isspace(c)) return false;
        cursor = g_utf8_next_char(cursor);
    }
    return true;
}

}  // namespace

FindController::FindController(ConstructionKey) {}

FindController::~FindController() = default;

void FindController::setTextView(EditorSurface* textView) {
    textView_ = textView;
    folded_.reset();
}

std::shared_ptr<FindController> FindController::create() { return std::make_shared<FindController>(ConstructionKey{}); }

void FindController::setQuery(std::string query) {
    if (query == query_) return;
    query_ = std::move(query);
    changed_.emit(Property::query);
}

void FindController::setIsEditing(bool editing) {
    if (editing == isEditing_) return;
    isEditing_ = editing;
    folded_.reset();
    if (!isVisible_) return;
    clearHighlights();
    if (query_.empty()) return;
    // The editor may take the keyboard now: its matches are shown, none is selected, so the next
    // key types where the caret is.
    if (!isEditing_) {
        search(std::string(query_));
        return;
    }
    refreshEditorMatches();
    if (textView_ && currentMatch_ > 0)
        textView_->scrollToRange(textMatches_[static_cast<std::size_t>(currentMatch_ - 1)]);
}

void FindController::setWebView(ReaderSurface* webView) {
    webView_ = webView;
    if (!webView_) setSearching(false);
}

void FindController::show() {
    if (isEditing_ && textView_) {
        const Range selected = textView_->selection();
        if (selected.length >= 1 && selected.length <= kLongestSeed) {
            const std::string& text = textView_->text();
            const auto from = Utf16Offsets::byteIndex(text, static_cast<std::int64_t>(selected.location));
            const auto to = Utf16Offsets::byteIndex(text, static_cast<std::int64_t>(selected.end()));
            if (from && to && *from < *to) {
                std::string selection = text.substr(*from, *to - *from);
                if (!isBlank(selection)) setQuery(std::move(selection));
            }
        }
    }
    setVisible(true);
    if (!query_.empty()) search(std::string(query_));
}

void FindController::close() {
    setVisible(false);
    clearHighlights();
    folded_.reset();
    if (isEditing_ && textView_) textView_->focusInWindow();
    // Reopening before the reset keeps the query; nothing cancels it.
    platform::MainQueue::after(kResetDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && !self->isVisible_) self->resetAfterClose();
    });
}

void FindController::search(const std::string& query) {
    const std::uint64_t generation = ++generation_;
    // Only a reader search with a page to ask waits for an answer; any other ends the one in flight.
    setSearching(!query.empty() && !isEditing_ && webView_ != nullptr);
    if (query.empty()) {
        clearHighlights();
        setMatchCount(0);
        setCurrentMatch(0);
        textMatches_.clear();
        return;
    }
    if (isEditing_) {
        searchInTextView(query, true);
        return;
    }
    if (!webView_) return;
    // The page may still be adding the rest of a long document: find once all of it is there.
    webView_->finishRender([weak = weak_from_this(), generation, query] {
        const auto self = weak.lock();
        // Removing the page ended the search already.
        if (!self || self->generation_ != generation || !self->webView_) return;
        self->webView_->find(query, false, true, [weak, generation, query](bool found) {
            const auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            if (!found) {
                self->setMatchCount(0);
                self->setCurrentMatch(0);
                self->setSearching(false);
                return;
            }
            self->setCurrentMatch(1);
            // Searching until the count answers too, so a first count never reads as none.
            self->countMatches(query, generation);
        });
    });
}

void FindController::findNext() {
    if (isEditing_) {
        if (!textView_ || textMatches_.empty()) return;
        const int count = static_cast<int>(textMatches_.size());
        setCurrentMatch(currentMatch_ % count + 1);
        selectCurrentTextMatch();
        return;
    }
    if (!webView_ || query_.empty()) return;
    webView_->find(query_, false, true, [weak = weak_from_this(), generation = generation_](bool found) {
        const auto self = weak.lock();
        if (!self || self->generation_ != generation || !found || self->matchCount_ <= 0) return;
        self->setCurrentMatch(self->currentMatch_ % self->matchCount_ + 1);
    });
}

void FindController::findPrevious() {
    // A number left above the count by a late completion steps to the last match.
    const auto previous = [](int current, int count) { return current > 1 ? std::min(current - 1, count) : count; };
    if (isEditing_) {
        if (!textView_ || textMatches_.empty()) return;
        setCurrentMatch(previous(currentMatch_, static_cast<int>(textMatches_.size())));
        selectCurrentTextMatch();
        return;
    }
    if (!webView_ || query_.empty()) return;
    webView_->find(query_, true, true, [weak = weak_from_this(), generation = generation_, previous](bool found) {
        const auto self = weak.lock();
        if (!self || self->generation_ != generation || !found || self->matchCount_ <= 0) return;
        self->setCurrentMatch(previous(self->currentMatch_, self->matchCount_));
    });
}

void FindController::refreshEditorMatches() {
    if (!isEditing_ || !isVisible_ || query_.empty()) return;
    ++generation_;
    setSearching(false);
    searchInTextView(std::string(query_), false);
}

void FindController::clearTextViewHighlights() {
    textMatches_.clear();
    if (textView_ && !textView_->text().empty()) textView_->clearHighlights();
}

std::string FindController::escapeForScript(std::string_view query) {
    std::string escaped;
    escaped.reserve(query.size());
    for (const char c : query) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\'': escaped += "\\'"; break;
        case '\n': escaped += "\\n"; break;
        case '\r':  // a line terminator too: left as it is, it would end the literal
            escaped += "\\r";
            break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string FindController::countScript(std::string_view query) {
    // The page counts by the rule WebKit's find steps by (accents and case aside).
    return "window.quillmereCountMatches('" + escapeForScript(query) + "')";
}

std::string FindController::clearMarker() {
    gchar* uuid = g_uuid_string_random();
    gchar* upper = g_ascii_strup(uuid, -1);
    std::string marker = std::string(kClearMarkerPrefix) + upper + "__";
    g_free(upper);
    g_free(uuid);
    return marker;
}

std::vector<FindController::Range> FindController::matchesIn(std::string_view text, std::string_view query) {
    if (text.empty()) return {};
    return matchesInFolded(foldText(text), query);
}

void FindController::editorTextChanged(const TextChange& change) {
    if (!folded_) return;
    auto& folded = *folded_;
    const auto at = [&](std::size_t byte) {
        return static_cast<std::size_t>(std::lower_bound(folded.bytes.begin(), folded.bytes.end(), byte) -
                                        folded.bytes.begin());
    };
    const std::size_t first = at(change.offset);
    const std::size_t last = at(change.offset + change.removed);
    if (last >= folded.bytes.size() || folded.bytes[first] != change.offset ||
        folded.bytes[last] != change.offset + change.removed) {
        folded_.reset();
        return;
    }
    // The inserted text folded alone: folding looks at one character at a time.
    const FoldedText inserted = foldText(change.inserted);
    const std::uint32_t byteBase = folded.bytes[first];
    const std::uint32_t unitBase = folded.units[first];
    const auto byteShift =
        static_cast<std::int64_t>(change.inserted.size()) - static_cast<std::int64_t>(change.removed);
    const auto unitShift = static_cast<std::int64_t>(inserted.units.back()) -
                           static_cast<std::int64_t>(folded.units[last] - folded.units[first]);
    const auto count = inserted.characters.size();
    const auto from = static_cast<std::ptrdiff_t>(first);
    const auto to = static_cast<std::ptrdiff_t>(last);
    folded.characters.erase(folded.characters.begin() + from, folded.characters.begin() + to);
    folded.characters.insert(folded.characters.begin() + from, inserted.characters.begin(), inserted.characters.end());
    folded.bytes.erase(folded.bytes.begin() + from, folded.bytes.begin() + to);
    folded.bytes.insert(folded.bytes.begin() + from, inserted.bytes.begin(), inserted.bytes.end() - 1);
    folded.units.erase(folded.units.begin() + from, folded.units.begin() + to);
    folded.units.insert(folded.units.begin() + from, inserted.units.begin(), inserted.units.end() - 1);
    for (std::size_t i = first; i < first + count; ++i) {
        folded.bytes[i] += byteBase;
        folded.units[i] += unitBase;
    }
    for (std::size_t i = first + count; i < folded.bytes.size(); ++i) {
        folded.bytes[i] = static_cast<std::uint32_t>(folded.bytes[i] + byteShift);
        folded.units[i] = static_cast<std::uint32_t>(folded.units[i] + unitShift);
    }
}

void FindController::editorTextReplaced() { folded_.reset(); }

void FindController::clearHighlights() {
    if (webView_) {
        webView_->clearSelection();
        // Finding what no page holds leaves no find highlight behind.
        webView_->find(clearMarker(), false, false, {});
    }
    clearTextViewHighlights();
}

void FindController::searchInTextView(const std::string& query, bool selects) {
    if (!textView_) return;
    clearTextViewHighlights();
    const std::string& text = textView_->text();
    if (text.empty()) {
        setMatchCount(0);
        setCurrentMatch(0);
        textMatches_.clear();
        return;
    }
    // The folded copy follows the editor's changes span by span; it is made afresh only when it
    // could differ from the text.
    if (!folded_ || folded_->bytes.back() != text.size()) folded_ = std::make_unique<FoldedText>(foldText(text));
    textMatches_ = matchesInFolded(*folded_, query);
    setMatchCount(static_cast<int>(std::min<std::size_t>(textMatches_.size(), INT_MAX)));
    if (textMatches_.empty()) {
        setCurrentMatch(0);
        return;
    }
    textView_->setHighlights(textMatches_);
    // The current match is the first one at or after the caret, else the first.
    const std::size_t caret = textView_->selection().location;
    const auto current = std::find_if(textMatches_.begin(), textMatches_.end(),
                                      [caret](const Range& match) { return match.location >= caret; });
    const auto index = current == textMatches_.end() ? 0 : current - textMatches_.begin();
    setCurrentMatch(static_cast<int>(index) + 1);
    if (selects) selectCurrentTextMatch();
}

void FindController::countMatches(const std::string& query, std::uint64_t generation) {
    if (!webView_) return;
    webView_->evaluateInteger(countScript(query),
                              [weak = weak_from_this(), generation](std::optional<std::int64_t> value) {
                                  const auto self = weak.lock();
                                  if (!self || self->generation_ != generation) return;
                                  if (value && *value >= 0 && *value <= INT_MAX) {
                                      self->setMatchCount(static_cast<int>(*value));
                                      if (self->matchCount_ > 0 && self->currentMatch_ == 0) self->setCurrentMatch(1);
                                  }
                                  self->setSearching(false);
                              });
}

void FindController::selectCurrentTextMatch() {
    if (!textView_ || currentMatch_ < 1 || static_cast<std::size_t>(currentMatch_) > textMatches_.size()) return;
    const Range range = textMatches_[static_cast<std::size_t>(currentMatch_ - 1)];
    textView_->setSelection(range);
    textView_->scrollToRange(range);
}

void FindController::resetAfterClose() {
    // Whatever the last search still delivers belongs to the old query.
    ++generation_;
    setSearching(false);
    setQuery({});
    setMatchCount(0);
    setCurrentMatch(0);
    clearHighlights();
}

void FindController::setVisible(bool visible) {
    if (visible == isVisible_) return;
    isVisible_ = visible;
    changed_.emit(Property::isVisible);
}

void FindController::setSearching(bool searching) {
    if (searching == isSearching_) return;
    isSearching_ = searching;
    changed_.emit(Property::isSearching);
}

void FindController::setMatchCount(int count) {
    if (count == matchCount_) return;
    matchCount_ = count;
    changed_.emit(Property::matchCount);
}

void FindController::setCurrentMatch(int match) {
    if (match == currentMatch_) return;
    currentMatch_ = match;
    changed_.emit(Property::currentMatch);
}

}  // namespace quillmere
