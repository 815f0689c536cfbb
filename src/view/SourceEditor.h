// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"
#include "platform/ScopedConnection.h"
#include "view/EditorInsets.h"
#include "view/FindController.h"
#include "view/TextOffsetIndex.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// The plain-text editor of a document's Markdown source: a text view in a compact scroller, in a
// light monospaced face, its column centred at the reading width. It keeps no undo history of its
// own (the document's undo manager has it), so Ctrl+Z and Shift+Ctrl+Z reach the application.
// Positions exchanged with other parts are UTF-16 code units. It is the surface that find
// searches while the window is editing.
class SourceEditor final : public Gtk::ScrolledWindow, public FindController::EditorSurface {
public:
    // A span of the text in UTF-16 code units.
    using Range = FindController::Range;

    SourceEditor();
    ~SourceEditor() override;
    SourceEditor(const SourceEditor&) = delete;
    SourceEditor& operator=(const SourceEditor&) = delete;

    // Receives each typed change (a change the user made) as its span of the text last reported or
    // set, with where it came from, as soon as the event that made it is handled and before the
    // next input event.
    void setChangeBinding(std::function<void(const TextChange&, EditOrigin)> write) { writeChange_ = std::move(write); }
    // Runs after every typed change, also when the text came out the same (find recounts here).
    void setTypedChangeHandler(std::function<void()> handler) { afterTypedChange_ = std::move(handler); }
    // The window's find: it searches this editor, and every typed change recounts. The editor
    // detaches itself when it goes.
    void setFindController(const std::shared_ptr<FindController>& controller);

    // A programmatic update (the document changed, for instance by Undo): the selection stays at
    // the same UTF-16 offsets, brought inside the new text; no typed change is reported. Equal
    // text leaves everything untouched.
    void setText(const std::string& text);
    // The same, for a text others read too: the editor never changes it. Until it first shows, the
    // editor only holds it; from then on it makes its own copy in the background, or at once when
    // the text changes before the copy is complete.
    void setText(SharedText text);
    // A change the document published (an undo, a redo, a task toggle), as its span: the caret and
    // the selection move with the text around them. The change the editor is reporting at that
    // moment is already in, and is not applied twice.
    void applyChange(const TextChange& change);
    // The text shown, kept in step with every change of the buffer. The reference holds until the
    // text next changes or the main loop next turns.
    [[nodiscard]] const std::string& text() const override { return sharedText_ ? *sharedText_ : ownText_; }
    // Whether the text is still read from the shared text given to setText.
    [[nodiscard]] bool sharesText() const { return sharedText_ != nullptr; }
    // Whether the buffer holds all of the text. A long text comes in a slice at a time after the
    // editor first shows: the buffer always holds a beginning of it, the first screen at once.
    [[nodiscard]] bool isFilled() const { return started_ && filledBytes_ == text().size(); }
    // Reports typing that is still waiting for the end of its event (see setChangeBinding).
    void flushTypedChange();

    // Pixel size of the light monospaced face; also sets the line spacing.
    void setFontSize(double fontSize);
    [[nodiscard]] double fontSize() const { return fontSize_; }
    // Width of the text column; 0 or less means no limit. Moves the column at once.
    void setReadingWidth(double readingWidth);
    [[nodiscard]] double readingWidth() const { return readingWidth_; }
    // While true the editor takes keyboard focus on the next turn when it lacks it. False never
    // gives focus away.
    void setFocused(bool focused);

    [[nodiscard]] Range selection() const override;
    void setSelection(Range range) override;
    void scrollToRange(Range range) override;
    // Temporary background marks (find matches); they change neither text nor document.
    void setHighlights(const std::vector<Range>& ranges) override;
    void clearHighlights() override;
    // Takes the keyboard focus when the editor is in a window.
    void focusInWindow() override;
    [[nodiscard]] std::size_t utf16Length() const;

    // The insets for the current width, as applied to the text view.
    [[nodiscard]] EditorInsets insets() const { return insets_; }
    [[nodiscard]] Gtk::TextView& textView() {
        attachBuffer();
        return textView_;
    }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_show() override;
    void on_map() override;
    void on_unmap() override;
    void root_vfunc() override;

private:
    // Both forms of setText; `shared`, when given, holds `text`.
    void takeText(const std::string& text, SharedText shared);
    // The editor's own copy of a shared text: a slice of `bytes` at a time at idle, or the rest at
    // once before the text changes. Sharing ends when the copy is complete.
    void scheduleCopy();
    void copyText(std::size_t bytes);
    void ownText();
    void applyFont();
    void updateInsets(int width);
    // Buffer signals: the text follows every insertion and deletion.
    void textInserted(const Gtk::TextIter& end, const Glib::ustring& inserted, int bytes);
    void rangeWillErase(const Gtk::TextIter& start, const Gtk::TextIter& end);
    void rangeErased();
    void noteChange(std::size_t byte, std::size_t removedBytes, std::size_t lengthBefore);
    void replaceSpan(const TextChange& change);
    void userActionBegan();
    void userActionEnded();
    void scheduleReport();
    [[nodiscard]] EditOrigin originOf(const TextChange& change) const;
    void refreshFind();
    void mapped();
    // Filling: the buffer holds the first filledBytes_ bytes of the text, the rest comes in at idle.
    void startFill();
    void scheduleFill();
    void fillSlice();
    void appendThrough(std::size_t byte);
    void fillThroughUtf16(std::size_t utf16);
    void finishFill();
    // Keeps the caret's line on screen while the layout of lines before it settles.
    void followCaret();
    void showCaret();
    void selectionMarkSet(const Glib::RefPtr<Gtk::TextMark>& mark);
    void shiftTailHighlights(std::size_t at, std::size_t removed, std::size_t inserted);
    void takeBackHighlights(std::size_t from);
    void attachBuffer();
    void takeInitialFocus();
    [[nodiscard]] bool findFieldHasFocus() const;
    void whenIdle(std::function<void()> block);

    [[nodiscard]] std::size_t toCharacterOffset(std::size_t utf16) const;
    [[nodiscard]] std::size_t toUtf16Offset(std::size_t characters) const;
    [[nodiscard]] Gtk::TextIter iterAtUtf16(std::size_t utf16) const;
    [[nodiscard]] std::size_t filledUtf16Length() const;
    [[nodiscard]] bool isMultiUnit() const;

    // Child widgets
    Gtk::TextView textView_;

    // Owned
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
    Glib::RefPtr<Gtk::TextTag> highlightTag_;
    Glib::RefPtr<Gtk::CssProvider> fontProvider_;
    Glib::RefPtr<Gtk::TextMark> scrollMark_;
    // The text is sharedText_ while the editor shares it, ownText_ otherwise. While sharing,
    // ownText_ holds the part of it copied so far.
    SharedText sharedText_;
    std::string ownText_;
    guint copySource_ = 0;
    TextOffsetIndex offsets_;
    // Whether the text holds characters that take two UTF-16 units; -1 until looked at again.
    mutable int multiUnit_ = 0;
    double fontSize_ = 16;
    double readingWidth_ = 740;
    EditorInsets insets_;
    int lastWidth_ = 0;
    int lineSpacing_ = -1;
    bool applying_ = false;
    // The buffer takes the text from the first showing on, a slice at a time.
    bool started_ = false;
    std::size_t filledBytes_ = 0;
    // Sized to take about kSliceTime each, from what the last ones took.
    std::size_t sliceBytes_ = 0;
    guint fillSource_ = 0;
    // Inside a key movement of the caret, which is never taken for Select All.
    bool movingCursor_ = false;
    // After Ctrl+Home or Ctrl+End, until the next movement, click, scroll or change.
    bool followsCaret_ = false;
    platform::ScopedConnection vadjustmentChanged_;
    // Find's marks on text not yet in the buffer: character offsets in the text, ascending, all at
    // or after the buffer's end. Each slice takes its share.
    struct Span {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    std::deque<Span> tailHighlights_;
    bool inUserAction_ = false;
    bool changedInUserAction_ = false;
    // Typed changes since the last report; a deletion typed back as it was counts as none.
    static constexpr std::size_t kRememberedErase = 256;
    bool typedChangePending_ = false;
    int editsSinceReport_ = 0;
    bool erasing_ = false;
    std::size_t erasingFrom_ = 0;
    std::size_t erasingTo_ = 0;
    bool erasedText_ = false;
    std::size_t lastErasedAt_ = 0;
    std::string lastErased_;
    bool restoredErase_ = false;
    guint reportSource_ = 0;
    bool wantsInitialFocus_ = false;
    bool focused_ = false;
    std::function<void(const TextChange&, EditOrigin)> writeChange_;
    // Where the typing since the last report came from: a paste, a cut or a drop is a step of its
    // own; deletions by key join runs; the caret moved since the last report.
    bool madeByCommand_ = false;
    bool deletedByKey_ = false;
    bool caretMoved_ = true;
    // The span typed since the last report: bytes unchanged at the start and at the end, and the
    // length of the text as last reported.
    std::size_t unchangedStart_ = 0;
    std::size_t unchangedEnd_ = 0;
    std::size_t reportedLength_ = 0;
    bool spanPending_ = false;
    // The change being reported, while the binding runs.
    const TextChange* reporting_ = nullptr;
    std::function<void()> afterTypedChange_;
    std::vector<platform::ScopedConnection> bufferSignals_;
    // Borrowed: the window's find, which borrows this editor in turn.
    std::weak_ptr<FindController> findController_;
    // Blocks queued on the main queue hold this weakly and do nothing once the editor is gone.
    std::shared_ptr<SourceEditor*> lifetime_;
};

}  // namespace quillmere
