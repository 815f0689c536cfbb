// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/SourceEditor.h"

#include "platform/MainQueue.h"
#include "view/FindBar.h"
#include "view/OverlayScrollView.h"
#include "view/Utf16Offsets.h"
#include "view/ViewStyle.h"

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace quillmere {

namespace {

// Font sizes outside this range make the editor unusable; the stored setting is left alone.
constexpr double kSmallestFontSize = 6;
constexpr double kLargestFontSize = 96;

double usableFontSize(double size) {
    if (!std::isfinite(size)) return 16;
    return std::clamp(size, kSmallestFontSize, kLargestFontSize);
}

// The height the find bar covers at the bottom of the editor: the bar and its inset, twice.
constexpr int kFindBarClearance = FindBar::kHeight + 2 * 12;

constexpr bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Filling: the first slice holds the first screen (and all of a short text); the others are
// sized to take about kSliceTime of the main loop each.
constexpr std::size_t kFirstSlice = 32 * 1024;
constexpr std::size_t kSmallestSlice = 4 * 1024;
constexpr std::size_t kLargestSlice = 1024 * 1024;
constexpr double kSliceTime = 4;  // milliseconds
// Above the text view's own background layout, below drawing: a frame is never held back, and
// the text is in before the view has laid all of it out.
constexpr int kFillPriority = GDK_PRIORITY_REDRAW + 2;
// The copy of a shared text: slices of a few milliseconds, after the fill and before the text
// view's background layout, which takes seconds on a long text and would hold the copy back.
constexpr std::size_t kCopySlice = 1024 * 1024;
constexpr int kCopyPriority = kFillPriority + 1;

// The end of a slice of about `bytes` bytes from `from`: after a line end when one is near, else
// on a character boundary. Never between "\r" and "\n", which would make two line breaks of one.
std::size_t sliceEnd(std::string_view text, std::size_t from, std::size_t bytes) {
    if (bytes >= text.size() - from) return text.size();
    const std::size_t to = from + bytes;
    const std::string_view head = text.substr(from + bytes / 2, bytes - bytes / 2);
    if (const auto line = head.rfind('\n'); line != std::string_view::npos) return from + bytes / 2 + line + 1;
    const std::string_view ahead = text.substr(to, kSmallestSlice * 16);
    if (const auto line = ahead.find('\n'); line != std::string_view::npos) return to + line + 1;
    std::size_t cut = to;
    while (cut > from + 1 && isContinuation(text[cut])) --cut;
    if (text[cut - 1] == '\r' && text[cut] == '\n') ++cut;
    return cut;
}

// Character offsets of ascending UTF-16 offsets in one pass over the text.
class ForwardCursor final {
public:
    explicit ForwardCursor(std::string_view text) : text_(text) {}

    std::size_t characterOffset(std::size_t utf16) {
        if (utf16 < units_) *this = ForwardCursor(text_);
        while (byte_ < text_.size()) {
            const auto lead = static_cast<unsigned char>(text_[byte_]);
            const std::size_t width = lead >= 0xF0 ? 2 : 1;
            if (units_ + width > utf16) break;
            units_ += width;
            ++characters_;
            ++byte_;
            while (byte_ < text_.size() && isContinuation(text_[byte_])) ++byte_;
        }
        return characters_;
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::size_t units_ = 0;
    std::size_t characters_ = 0;
};

}  // namespace

SourceEditor::SourceEditor() : lifetime_(std::make_shared<SourceEditor*>(this)) {
    ViewStyle::ensureInstalled();
    add_css_class("quillmere-source-scroller");
    OverlayScrollView::configure(*this);

    // The buffer takes the text, and the text view the buffer, when the editor first shows: a text
    // view lays out all of its buffer in the background even while hidden, seconds of work for a
    // long document, and the reader needs none of it.
    buffer_ = Gtk::TextBuffer::create();
    buffer_->set_enable_undo(false);
    highlightTag_ = buffer_->create_tag("quillmere-find-highlight");
    highlightTag_->property_background_rgba() = Gdk::RGBA("rgba(246, 211, 45, 0.45)");
    scrollMark_ = buffer_->create_mark(buffer_->begin(), true);

    textView_.add_css_class("quillmere-source");
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    textView_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK);
    textView_.set_left_margin(static_cast<int>(EditorInsets::kMinimumHorizontal));
    textView_.set_right_margin(static_cast<int>(EditorInsets::kMinimumHorizontal));
    textView_.set_top_margin(static_cast<int>(EditorInsets::kVertical));
    textView_.set_bottom_margin(static_cast<int>(EditorInsets::kVertical));
    gtk_accessible_update_property(GTK_ACCESSIBLE(textView_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Markdown source",
                                   -1);

    fontProvider_ = Gtk::CssProvider::create();
    textView_.get_style_context()->add_provider(fontProvider_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    applyFont();

    // The text follows the buffer edit by edit, so a keystroke never reads the whole buffer.
    bufferSignals_.emplace_back(
        buffer_->signal_insert().connect(sigc::mem_fun(*this, &SourceEditor::textInserted), true));
    bufferSignals_.emplace_back(
        buffer_->signal_erase().connect(sigc::mem_fun(*this, &SourceEditor::rangeWillErase), false));
    bufferSignals_.emplace_back(
        buffer_->signal_erase().connect([this](const Gtk::TextIter&, const Gtk::TextIter&) { rangeErased(); }, true));
    // Pictures and child widgets stand in the buffer as U+FFFC.
    bufferSignals_.emplace_back(buffer_->signal_insert_paintable().connect(
        [this](Gtk::TextIter& end, const Glib::RefPtr<Gdk::Paintable>&) { textInserted(end, "\uFFFC", 3); }, true));
    bufferSignals_.emplace_back(buffer_->signal_insert_child_anchor().connect(
        [this](Gtk::TextIter& end, const Glib::RefPtr<Gtk::TextChildAnchor>&) { textInserted(end, "\uFFFC", 3); },
        true));
    bufferSignals_.emplace_back(
        buffer_->signal_begin_user_action().connect(sigc::mem_fun(*this, &SourceEditor::userActionBegan)));
    bufferSignals_.emplace_back(
        buffer_->signal_end_user_action().connect(sigc::mem_fun(*this, &SourceEditor::userActionEnded)));
    bufferSignals_.emplace_back(buffer_->signal_mark_set().connect(
        [this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) { selectionMarkSet(mark); }, true));
    // Ctrl+End goes to the real end, so the text comes in first. Key navigation is told apart from
    // Select All, which selects what the buffer holds.
    g_signal_connect_swapped(textView_.gobj(), "move-cursor",
                             G_CALLBACK(+[](SourceEditor* self, GtkMovementStep step, int count, gboolean) {
                                 self->movingCursor_ = true;
                                 self->caretMoved_ = true;
                                 self->followsCaret_ = false;
                                 if (step == GTK_MOVEMENT_BUFFER_ENDS && count > 0) self->finishFill();
                             }),
                             this);
    g_signal_connect_data(textView_.gobj(), "move-cursor", G_CALLBACK(+[](SourceEditor* self, GtkMovementStep step) {
                              self->movingCursor_ = false;
                              if (step == GTK_MOVEMENT_BUFFER_ENDS) self->followCaret();
                          }),
                          this, nullptr, GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
    // Undo groups typing into runs: a paste, a cut or a drop is a step of its own, a deletion by
    // key joins a run, and a caret moved by hand ends one.
    g_signal_connect_swapped(textView_.gobj(), "cut-clipboard",
                             G_CALLBACK(+[](SourceEditor* self) { self->madeByCommand_ = true; }), this);
    bufferSignals_.emplace_back(
        buffer_->signal_paste_done().connect([this](const Glib::RefPtr<Gdk::Clipboard>&) { madeByCommand_ = true; }));
    for (const char* deletion : {"backspace", "delete-from-cursor"}) {
        g_signal_connect_swapped(textView_.gobj(), deletion,
                                 G_CALLBACK(+[](SourceEditor* self) { self->deletedByKey_ = true; }), this);
    }
    // The text view lays out a long text in the background, and lines measured after a jump to
    // either end move the caret's line off screen: the view follows it until the user moves on.
    vadjustmentChanged_ = get_vadjustment()->signal_changed().connect([this] {
        if (followsCaret_) showCaret();
    });
    auto wheel = Gtk::EventControllerScroll::create();
    wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    wheel->signal_scroll_begin().connect([this] { followsCaret_ = false; });
    wheel->signal_scroll().connect(
        [this](double, double) {
            followsCaret_ = false;
            return false;
        },
        false);
    add_controller(wheel);
    auto click = Gtk::GestureClick::create();
    click->set_button(0);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this](int, double, double) { followsCaret_ = false; });
    add_controller(click);
    signal_map().connect(sigc::mem_fun(*this, &SourceEditor::mapped));

    set_child(textView_);
}

SourceEditor::~SourceEditor() {
    if (reportSource_) g_source_remove(reportSource_);
    if (fillSource_) g_source_remove(fillSource_);
    if (copySource_) g_source_remove(copySource_);
    setFindController(nullptr);
}

void SourceEditor::setFindController(const std::shared_ptr<FindController>& controller) {
    if (const auto previous = findController_.lock(); previous && previous != controller) {
        if (previous->textView() == this) {
            previous->clearTextViewHighlights();
            previous->setTextView(nullptr);
        }
    }
    findController_ = controller;
    if (controller) controller->setTextView(this);
}

void SourceEditor::setText(const std::string& text) { takeText(text, nullptr); }

void SourceEditor::setText(SharedText text) {
    if (!text) return setText(std::string());
    const std::string& value = *text;
    takeText(value, std::move(text));
}

void SourceEditor::takeText(const std::string& text, SharedText shared) {
    followsCaret_ = false;
    // Typing not yet reported is reported first, so it is never lost under the update.
    flushTypedChange();
    if (!started_) {
        // Nothing is shown yet: the editor only holds the text, a shared one without a copy.
        if (shared) {
            if (shared == sharedText_) return;
            sharedText_ = std::move(shared);
            std::string().swap(ownText_);
        } else {
            if (text == this->text()) return;
            ownText_ = text;
            sharedText_.reset();
        }
        multiUnit_ = -1;
        if (const auto find = findController_.lock()) find->editorTextReplaced();
        refreshFind();
        return;
    }
    if (text == this->text()) return;
    // Only the span that differs is replaced, so layout, scroll position and marks elsewhere stay;
    // the selection keeps its place.
    const std::size_t insertAt =
        toUtf16Offset(static_cast<std::size_t>(buffer_->get_insert()->get_iter().get_offset()));
    const std::size_t boundAt =
        toUtf16Offset(static_cast<std::size_t>(buffer_->get_selection_bound()->get_iter().get_offset()));
    applyChange(text::changedSpan(this->text(), text));
    if (!started_) return;
    const std::size_t length = filledUtf16Length();
    buffer_->select_range(iterAtUtf16(std::min(insertAt, length)), iterAtUtf16(std::min(boundAt, length)));
}

void SourceEditor::applyChange(const TextChange& change) {
    // The editor's own change, coming back from the document.
    if (reporting_ && *reporting_ == change) return;
    flushTypedChange();
    if (const auto find = findController_.lock()) find->editorTextChanged(change);
    if (!started_) {
        ownText();
        text::apply(ownText_, change);
        multiUnit_ = -1;
        refreshFind();
        return;
    }
    // The caret and the selection follow the change as marks do: one after the span moves with
    // the text around it, one inside or at its end comes to the end of what was put in (an undone
    // insertion leaves the caret where it began).
    const auto insert = buffer_->create_mark(buffer_->get_insert()->get_iter(), false);
    const auto bound = buffer_->create_mark(buffer_->get_selection_bound()->get_iter(), false);
    replaceSpan(change);
    buffer_->select_range(insert->get_iter(), bound->get_iter());
    buffer_->delete_mark(insert);
    buffer_->delete_mark(bound);
    // Find counts every change of the text, Undo's too.
    refreshFind();
}

void SourceEditor::replaceSpan(const TextChange& change) {
    ownText();
    const std::size_t offset = std::min(change.offset, ownText_.size());
    const std::size_t removed = std::min(change.removed, ownText_.size() - offset);
    const std::size_t first = offsets_.characterOffset(ownText_, offset);
    const std::size_t removedCharacters =
        Utf16Offsets::characterCount(std::string_view(ownText_).substr(offset, removed));
    const std::size_t insertedCharacters = Utf16Offsets::characterCount(change.inserted);

    // A change past the buffer's end, where the text is still coming in, leaves the buffer as it is.
    if (offset < filledBytes_ || isFilled()) {
        applying_ = true;
        if (offset + removed <= filledBytes_) {
            auto at = buffer_->erase(buffer_->get_iter_at_offset(static_cast<int>(first)),
                                     buffer_->get_iter_at_offset(static_cast<int>(first + removedCharacters)));
            if (!change.inserted.empty())
                buffer_->insert(at, change.inserted.data(), change.inserted.data() + change.inserted.size());
            filledBytes_ = filledBytes_ - removed + change.inserted.size();
        } else {
            // It reaches past the buffer's end: the buffer gives up the rest from the change on,
            // and the fill takes it in again.
            takeBackHighlights(first);
            buffer_->erase(buffer_->get_iter_at_offset(static_cast<int>(first)), buffer_->end());
            filledBytes_ = offset;
            scheduleFill();
        }
        applying_ = false;
    }
    ownText_.erase(offset, removed);
    offsets_.removed(ownText_, first, removedCharacters, removed);
    ownText_.insert(offset, change.inserted);
    offsets_.inserted(ownText_, first, insertedCharacters, change.inserted.size());
    shiftTailHighlights(first, removedCharacters, insertedCharacters);
    // Only a removal can take the last character of two UTF-16 units away: then look again.
    if (multiUnit_ == 1 && removed > 0) multiUnit_ = -1;
    else if (multiUnit_ == 0 && !Utf16Offsets::isSingleUnit(change.inserted)) multiUnit_ = 1;
}

void SourceEditor::setFontSize(double fontSize) {
    if (fontSize == fontSize_) return;
    fontSize_ = fontSize;
    applyFont();
}

void SourceEditor::setReadingWidth(double readingWidth) {
    if (readingWidth == readingWidth_) return;
    readingWidth_ = readingWidth;
    updateInsets(lastWidth_ > 0 ? lastWidth_ : get_width());
}

void SourceEditor::setFocused(bool focused) {
    focused_ = focused;
    if (!focused_ || textView_.has_focus()) return;
    whenIdle([this] {
        if (focused_ && get_root() && !textView_.has_focus() && !findFieldHasFocus()) textView_.grab_focus();
    });
}

bool SourceEditor::findFieldHasFocus() const {
    // What is typed in the find field stays there, also when the editor appears under it.
    const auto find = findController_.lock();
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    return find && find->isVisible() && focus && GTK_IS_TEXT(focus->gobj());
}

SourceEditor::Range SourceEditor::selection() const {
    if (!started_) return {};
    Gtk::TextIter start;
    Gtk::TextIter end;
    buffer_->get_selection_bounds(start, end);
    const std::size_t from = toUtf16Offset(static_cast<std::size_t>(start.get_offset()));
    const std::size_t to = toUtf16Offset(static_cast<std::size_t>(end.get_offset()));
    return {from, to - from};
}

void SourceEditor::setSelection(Range range) {
    startFill();
    // A selection reaching past what the buffer holds waits for the text up to its end.
    fillThroughUtf16(range.end());
    const std::size_t length = filledUtf16Length();
    const std::size_t from = std::min(range.location, length);
    const std::size_t to = std::min(range.end(), length);
    buffer_->select_range(iterAtUtf16(from), iterAtUtf16(to));
}

void SourceEditor::scrollToRange(Range range) {
    attachBuffer();
    if (range.location == 0) {
        // The very top, with its inset: scrolling the mark into view would cut the inset off.
        auto adjustment = get_vadjustment();
        adjustment->set_value(adjustment->get_lower());
        return;
    }
    fillThroughUtf16(range.location);
    const auto iter = iterAtUtf16(std::min(range.location, filledUtf16Length()));
    buffer_->move_mark(scrollMark_, iter);
    // The find bar floats over the bottom of the editor: the match keeps that much from either
    // edge, so it never lands under the bar. The mark form waits for the layout of the line, so
    // it also works right after a change.
    const auto find = findController_.lock();
    const int covered = find && find->isVisible() ? kFindBarClearance : 0;
    Gdk::Rectangle visible;
    textView_.get_visible_rect(visible);
    const double margin =
        visible.get_height() > 0 ? std::min(0.4, static_cast<double>(covered) / visible.get_height()) : 0;
    textView_.scroll_to(scrollMark_, margin);
}

void SourceEditor::setHighlights(const std::vector<Range>& ranges) {
    startFill();
    clearHighlights();
    const bool multiUnit = isMultiUnit();
    ForwardCursor cursor(text());
    auto characterAt = [&](std::size_t utf16) { return multiUnit ? cursor.characterOffset(utf16) : utf16; };
    auto iterAt = [&](std::size_t characters) { return buffer_->get_iter_at_offset(static_cast<int>(characters)); };
    // Marks on text not yet in the buffer wait for it; any beyond the end are dropped when all is in.
    const auto filled = static_cast<std::size_t>(buffer_->get_char_count());
    for (const auto& range : ranges) {
        const std::size_t from = characterAt(range.location);
        const std::size_t to = characterAt(range.end());
        if (from >= to) continue;
        if (from < filled) buffer_->apply_tag(highlightTag_, iterAt(from), iterAt(std::min(to, filled)));
        if (to > filled && !isFilled()) tailHighlights_.push_back({std::max(from, filled), to});
    }
}

void SourceEditor::clearHighlights() {
    tailHighlights_.clear();
    if (started_) buffer_->remove_tag(highlightTag_, buffer_->begin(), buffer_->end());
}

void SourceEditor::focusInWindow() {
    if (get_root()) textView_.grab_focus();
}

std::size_t SourceEditor::utf16Length() const {
    if (!isFilled() || isMultiUnit()) return Utf16Offsets::length(text());
    return static_cast<std::size_t>(buffer_->get_char_count());
}

void SourceEditor::size_allocate_vfunc(int width, int height, int baseline) {
    updateInsets(width);
    Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
}

void SourceEditor::startFill() {
    if (started_) return;
    started_ = true;
    filledBytes_ = 0;
    offsets_.rebuild(text());
    sliceBytes_ = kFirstSlice;
    appendThrough(sliceEnd(text(), 0, kFirstSlice));
    buffer_->place_cursor(buffer_->begin());
    scheduleFill();
    scheduleCopy();
}

void SourceEditor::scheduleFill() {
    if (fillSource_ || isFilled()) return;
    fillSource_ = g_idle_add_full(
        kFillPriority,
        [](gpointer self) -> gboolean {
            auto* editor = static_cast<SourceEditor*>(self);
            editor->fillSlice();
            if (editor->fillSource_) return G_SOURCE_CONTINUE;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void SourceEditor::fillSlice() {
    const gint64 started = g_get_monotonic_time();
    appendThrough(sliceEnd(text(), filledBytes_, sliceBytes_));
    const double took = static_cast<double>(g_get_monotonic_time() - started) / 1000;
    // Towards kSliceTime, by at most half or double a step, so one slow turn does not swing it.
    const double ratio = std::clamp(kSliceTime / std::max(took, 0.01), 0.5, 2.0);
    sliceBytes_ =
        std::clamp(static_cast<std::size_t>(static_cast<double>(sliceBytes_) * ratio), kSmallestSlice, kLargestSlice);
}

void SourceEditor::appendThrough(std::size_t byte) {
    const std::string& text = this->text();
    byte = std::min(byte, text.size());
    if (byte > filledBytes_) {
        const int start = buffer_->get_char_count();
        // Text appended where the caret or the selection bound sits would push it along.
        const int insertAt = buffer_->get_insert()->get_iter().get_offset();
        const int boundAt = buffer_->get_selection_bound()->get_iter().get_offset();
        // GTK's accessibility bridge announces every insertion into the buffer of a text view on
        // the accessibility bus, milliseconds each however short: a slice of the fill is no edit,
        // and goes unannounced, as the buffer's text was when the view took the buffer.
        gpointer bridge = g_object_get_data(G_OBJECT(textView_.gobj()), "accessible-text-data");
        if (bridge)
            g_signal_handlers_block_matched(buffer_->gobj(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, bridge);
        applying_ = true;
        buffer_->insert(buffer_->end(), text.data() + filledBytes_, text.data() + byte);
        applying_ = false;
        if (bridge)
            g_signal_handlers_unblock_matched(buffer_->gobj(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, bridge);
        filledBytes_ = byte;
        if (insertAt == start || boundAt == start)
            buffer_->select_range(buffer_->get_iter_at_offset(insertAt), buffer_->get_iter_at_offset(boundAt));
        // The index is laid along with the buffer, a slice at a time.
        (void)offsets_.characterOffset(text, filledBytes_);

        // The appended text takes none of find's marks from the text before it, only its own.
        const int end = buffer_->get_char_count();
        auto first = buffer_->get_iter_at_offset(start);
        if (auto before = first; before.backward_char() && before.has_tag(highlightTag_))
            buffer_->remove_tag(highlightTag_, first, buffer_->end());
        while (!tailHighlights_.empty() && tailHighlights_.front().from < static_cast<std::size_t>(end)) {
            auto& span = tailHighlights_.front();
            buffer_->apply_tag(highlightTag_, buffer_->get_iter_at_offset(static_cast<int>(span.from)),
                               buffer_->get_iter_at_offset(static_cast<int>(std::min<std::size_t>(span.to, end))));
            if (span.to > static_cast<std::size_t>(end)) {
                span.from = static_cast<std::size_t>(end);
                break;
            }
            tailHighlights_.pop_front();
        }
    }
    if (!isFilled()) return;
    tailHighlights_.clear();
    if (fillSource_) {
        g_source_remove(fillSource_);
        fillSource_ = 0;
    }
}

void SourceEditor::fillThroughUtf16(std::size_t utf16) {
    if (isFilled() || utf16 <= filledUtf16Length()) return;
    const std::string& text = this->text();
    const std::size_t characters = isMultiUnit() ? Utf16Offsets::characterOffset(text, utf16) : utf16;
    std::size_t byte = offsets_.byteOffset(text, characters);
    if (byte > 0 && byte < text.size() && text[byte - 1] == '\r' && text[byte] == '\n') ++byte;
    appendThrough(byte);
}

void SourceEditor::followCaret() {
    followsCaret_ = true;
    showCaret();
}

void SourceEditor::showCaret() {
    // The very top keeps its inset, which scrolling the caret into view would cut off.
    if (buffer_->get_insert()->get_iter().is_start()) get_vadjustment()->set_value(get_vadjustment()->get_lower());
    else textView_.scroll_to(buffer_->get_insert());
}

void SourceEditor::finishFill() {
    if (started_) appendThrough(text().size());
}

void SourceEditor::scheduleCopy() {
    if (copySource_ || !sharedText_) return;
    copySource_ = g_idle_add_full(
        kCopyPriority,
        [](gpointer self) -> gboolean {
            auto* editor = static_cast<SourceEditor*>(self);
            editor->copyText(kCopySlice);
            if (editor->copySource_) return G_SOURCE_CONTINUE;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void SourceEditor::copyText(std::size_t bytes) {
    if (!sharedText_) return;
    const std::string& shared = *sharedText_;
    // Room for the whole text and for typing after it: reserved pages cost nothing until used,
    // and a string grown past its capacity moves all of it into new memory at once.
    if (ownText_.capacity() < shared.size()) ownText_.reserve(shared.size() + shared.size() / 16);
    ownText_.append(shared, ownText_.size(), bytes);
    if (ownText_.size() < shared.size()) return;
    sharedText_.reset();
    if (copySource_) {
        g_source_remove(copySource_);
        copySource_ = 0;
    }
}

void SourceEditor::ownText() {
    // The text is about to change: the copy takes the rest of it at once.
    copyText(std::string::npos);
}

void SourceEditor::selectionMarkSet(const Glib::RefPtr<Gtk::TextMark>& mark) {
    // The caret placed by a click or by the program, not by an edit.
    if (!applying_ && !inUserAction_ && mark == buffer_->get_insert()) caretMoved_ = true;
    if (applying_ || movingCursor_ || !started_ || isFilled()) return;
    // A selection is set caret first, bound last: by then nothing holds an iterator of the buffer.
    if (mark != buffer_->get_selection_bound()) return;
    Gtk::TextIter start;
    Gtk::TextIter end;
    if (!buffer_->get_selection_bounds(start, end) || !start.is_start() || !end.is_end()) return;
    // Select All while the text is still coming in: all of it, so a copy takes the whole text.
    const bool caretAtStart = buffer_->get_insert()->get_iter().is_start();
    finishFill();
    if (caretAtStart) buffer_->select_range(buffer_->begin(), buffer_->end());
    else buffer_->select_range(buffer_->end(), buffer_->begin());
}

void SourceEditor::shiftTailHighlights(std::size_t at, std::size_t removed, std::size_t inserted) {
    if (tailHighlights_.empty()) return;
    // As the buffer moves its own marks: text removed loses its mark, and text inserted at either
    // end of a mark stays outside it.
    const std::size_t end = at + removed;
    auto from = [&](std::size_t p) { return p < at ? p : p >= end ? p - removed + inserted : at + inserted; };
    auto to = [&](std::size_t p) { return p <= at ? p : p >= end ? p - removed + inserted : at; };
    for (auto& span : tailHighlights_) span = {from(span.from), to(span.to)};
    std::erase_if(tailHighlights_, [](const Span& span) { return span.from >= span.to; });
}

void SourceEditor::takeBackHighlights(std::size_t from) {
    std::vector<Span> taken;
    auto iter = buffer_->get_iter_at_offset(static_cast<int>(from));
    std::size_t opened = from;
    bool open = iter.has_tag(highlightTag_);
    while (iter.forward_to_tag_toggle(highlightTag_)) {
        const auto at = static_cast<std::size_t>(iter.get_offset());
        if (iter.starts_tag(highlightTag_)) {
            opened = at;
            open = true;
        } else if (open) {
            taken.push_back({opened, at});
            open = false;
        }
    }
    if (open) taken.push_back({opened, static_cast<std::size_t>(buffer_->get_char_count())});
    tailHighlights_.insert(tailHighlights_.begin(), taken.begin(), taken.end());
}

void SourceEditor::attachBuffer() {
    startFill();
    if (textView_.get_buffer() != buffer_) textView_.set_buffer(buffer_);
}

void SourceEditor::on_show() {
    attachBuffer();
    Gtk::ScrolledWindow::on_show();
}

void SourceEditor::on_map() {
    attachBuffer();
    Gtk::ScrolledWindow::on_map();
}

void SourceEditor::on_unmap() {
    // GTK 4.8 unbalances the frame clock (two criticals) when a scrolled window is unmapped while
    // its adjustment still animates a scroll, as after find scrolled to a match: land it first.
    for (const auto& adjustment : {get_vadjustment(), get_hadjustment()})
        if (adjustment) adjustment->set_value(adjustment->get_value());
    Gtk::ScrolledWindow::on_unmap();
}

void SourceEditor::root_vfunc() {
    Gtk::ScrolledWindow::root_vfunc();
    // Entering a window: focus with the caret at the start, once the editor is on screen.
    wantsInitialFocus_ = true;
    if (get_mapped()) takeInitialFocus();
}

void SourceEditor::mapped() {
    if (wantsInitialFocus_) takeInitialFocus();
}

void SourceEditor::applyFont() {
    const double size = usableFontSize(fontSize_);
    char css[160];
    std::snprintf(css, sizeof css,
                  "textview.quillmere-source { font-family: monospace; font-weight: 300; font-size: %.2fpx; }", size);
    fontProvider_->load_from_data(css);
    const int spacing = EditorInsets::lineSpacing(size);
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    // Space after every line, wrapped ones included.
    textView_.set_pixels_below_lines(spacing);
    textView_.set_pixels_inside_wrap(spacing);
}

void SourceEditor::updateInsets(int width) {
    if (width <= 0) return;
    lastWidth_ = width;
    insets_ = EditorInsets::forWidth(width, readingWidth_);
    const int horizontal = static_cast<int>(std::lround(insets_.horizontal));
    const int vertical = static_cast<int>(std::lround(insets_.vertical));
    if (textView_.get_left_margin() != horizontal || textView_.get_right_margin() != horizontal) {
        textView_.set_left_margin(horizontal);
        textView_.set_right_margin(horizontal);
    }
    if (textView_.get_top_margin() != vertical || textView_.get_bottom_margin() != vertical) {
        textView_.set_top_margin(vertical);
        textView_.set_bottom_margin(vertical);
    }
}

void SourceEditor::textInserted(const Gtk::TextIter& end, const Glib::ustring& inserted, int bytes) {
    if (applying_) return;
    followsCaret_ = false;
    ownText();
    const auto characters = static_cast<std::size_t>(g_utf8_strlen(inserted.data(), bytes));
    const std::size_t at = static_cast<std::size_t>(end.get_offset()) - characters;
    const std::string_view added(inserted.data(), static_cast<std::size_t>(bytes));
    const std::size_t byte = offsets_.byteOffset(ownText_, at);
    const std::size_t lengthBefore = ownText_.size();
    ownText_.insert(byte, added);
    offsets_.inserted(ownText_, at, characters, added.size());
    filledBytes_ += added.size();
    shiftTailHighlights(at, 0, characters);
    if (multiUnit_ == 0 && !Utf16Offsets::isSingleUnit(added)) multiUnit_ = 1;
    ++editsSinceReport_;
    restoredErase_ = editsSinceReport_ == 2 && erasedText_ && at == lastErasedAt_ && added == lastErased_;
    noteChange(byte, 0, lengthBefore);
}

void SourceEditor::rangeWillErase(const Gtk::TextIter& start, const Gtk::TextIter& end) {
    if (applying_) return;
    followsCaret_ = false;
    erasingFrom_ = static_cast<std::size_t>(std::min(start.get_offset(), end.get_offset()));
    erasingTo_ = static_cast<std::size_t>(std::max(start.get_offset(), end.get_offset()));
    erasing_ = true;
}

void SourceEditor::rangeErased() {
    if (applying_ || !erasing_) return;
    erasing_ = false;
    ownText();
    const std::size_t from = offsets_.byteOffset(ownText_, erasingFrom_);
    const std::size_t to = offsets_.byteOffset(ownText_, erasingTo_);
    ++editsSinceReport_;
    // Only a short first deletion is kept, to tell typing the same text over it.
    erasedText_ = editsSinceReport_ == 1 && to - from <= kRememberedErase;
    if (erasedText_) {
        lastErased_.assign(ownText_, from, to - from);
        lastErasedAt_ = erasingFrom_;
    }
    const std::size_t lengthBefore = ownText_.size();
    ownText_.erase(from, to - from);
    offsets_.removed(ownText_, erasingFrom_, erasingTo_ - erasingFrom_, to - from);
    filledBytes_ -= to - from;
    shiftTailHighlights(erasingFrom_, erasingTo_ - erasingFrom_, 0);
    if (multiUnit_ == 1) multiUnit_ = -1;
    noteChange(from, to - from, lengthBefore);
}

void SourceEditor::noteChange(std::size_t byte, std::size_t removedBytes, std::size_t lengthBefore) {
    const std::size_t unchangedEnd = lengthBefore - byte - removedBytes;
    if (!spanPending_) {
        spanPending_ = true;
        reportedLength_ = lengthBefore;
        unchangedStart_ = byte;
        unchangedEnd_ = unchangedEnd;
    } else {
        unchangedStart_ = std::min(unchangedStart_, byte);
        unchangedEnd_ = std::min(unchangedEnd_, unchangedEnd);
    }
    if (inUserAction_) {
        changedInUserAction_ = true;
        return;
    }
    scheduleReport();
}

void SourceEditor::userActionBegan() { inUserAction_ = true; }

void SourceEditor::userActionEnded() {
    inUserAction_ = false;
    if (!changedInUserAction_) return;
    changedInUserAction_ = false;
    scheduleReport();
}

void SourceEditor::scheduleReport() {
    typedChangePending_ = true;
    if (reportSource_) return;
    // GTK splits typing over a selection into two user actions (delete, then insert); both end
    // within one event, so the report waits for the end of it. High priority runs it before the
    // next input event, so a save right after a keystroke sees the keystroke.
    reportSource_ = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
            auto* editor = static_cast<SourceEditor*>(self);
            editor->reportSource_ = 0;
            editor->flushTypedChange();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void SourceEditor::flushTypedChange() {
    if (reportSource_) {
        g_source_remove(reportSource_);
        reportSource_ = 0;
    }
    if (!typedChangePending_) return;
    typedChangePending_ = false;
    const bool changed = editsSinceReport_ > 0 && !restoredErase_;
    editsSinceReport_ = 0;
    restoredErase_ = false;
    erasedText_ = false;
    lastErased_.clear();
    const bool spanPending = spanPending_;
    spanPending_ = false;
    if (changed && writeChange_ && spanPending) {
        TextChange change{unchangedStart_, reportedLength_ - unchangedStart_ - unchangedEnd_,
                          text().substr(unchangedStart_, text().size() - unchangedStart_ - unchangedEnd_)};
        const EditOrigin origin = originOf(change);
        if (const auto find = findController_.lock()) find->editorTextChanged(change);
        reporting_ = &change;
        writeChange_(change, origin);
        reporting_ = nullptr;
    } else if (changed) {
        if (const auto find = findController_.lock()) find->editorTextReplaced();
    }
    madeByCommand_ = false;
    deletedByKey_ = false;
    caretMoved_ = false;
    if (afterTypedChange_) afterTypedChange_();
    refreshFind();
}

EditOrigin SourceEditor::originOf(const TextChange& change) const {
    EditOrigin origin;
    origin.followsLastEdit = !caretMoved_;
    if (madeByCommand_) return origin;
    // One typed character (a line break too), also over a selection; a drop or a paste of more
    // is a step of its own.
    if (!change.inserted.empty() &&
        (change.inserted == "\r\n" ||
         g_utf8_strlen(change.inserted.data(), static_cast<gssize>(change.inserted.size())) == 1)) {
        origin.kind = EditOrigin::Kind::typing;
    } else if (change.inserted.empty() && deletedByKey_) {
        origin.kind = EditOrigin::Kind::deleting;
    }
    return origin;
}

void SourceEditor::refreshFind() {
    if (const auto find = findController_.lock()) find->refreshEditorMatches();
}

void SourceEditor::takeInitialFocus() {
    wantsInitialFocus_ = false;
    auto caretAtStart = [this] {
        if (!get_root()) return;
        if (!findFieldHasFocus()) textView_.grab_focus();
        // Find, open over the editor, keeps the match it selected.
        if (const auto find = findController_.lock(); find && find->isVisible() && find->isEditing()) return;
        buffer_->place_cursor(buffer_->begin());
        auto adjustment = get_vadjustment();
        adjustment->set_value(adjustment->get_lower());
    };
    caretAtStart();
    // Again once the current update is over, in case it moved focus elsewhere.
    whenIdle(caretAtStart);
}

void SourceEditor::whenIdle(std::function<void()> block) {
    platform::MainQueue::async([alive = std::weak_ptr<SourceEditor*>(lifetime_), block = std::move(block)] {
        if (alive.lock()) block();
    });
}

bool SourceEditor::isMultiUnit() const {
    if (multiUnit_ < 0) multiUnit_ = Utf16Offsets::isSingleUnit(text()) ? 0 : 1;
    return multiUnit_ == 1;
}

std::size_t SourceEditor::toCharacterOffset(std::size_t utf16) const {
    if (!isMultiUnit()) return std::min(utf16, static_cast<std::size_t>(buffer_->get_char_count()));
    return Utf16Offsets::characterOffset(text(), utf16);
}

std::size_t SourceEditor::toUtf16Offset(std::size_t characters) const {
    if (!isMultiUnit()) return characters;
    return Utf16Offsets::utf16Offset(text(), characters);
}

std::size_t SourceEditor::filledUtf16Length() const {
    if (!isMultiUnit()) return static_cast<std::size_t>(buffer_->get_char_count());
    return Utf16Offsets::length(std::string_view(text()).substr(0, filledBytes_));
}

Gtk::TextIter SourceEditor::iterAtUtf16(std::size_t utf16) const {
    return buffer_->get_iter_at_offset(static_cast<int>(toCharacterOffset(utf16)));
}

}  // namespace quillmere
