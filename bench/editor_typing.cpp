// SPDX-License-Identifier: GPL-3.0-or-later
// The source editor on long documents, through the whole road of an edit: a document, its window
// content and document view (editor, reader, header), as the application builds them.
//
//   typing     2,000 keystrokes at the start, the middle and the end of 1 MB and 5 MB documents:
//              main-loop time per keystroke (its handling and the frame that shows it), p50,
//              p99 and worst, and resident memory before and after.
//   leave      one changed character in a 5 MB document, then Ctrl+E back to the reader: time
//              until the page has rendered the change.
//   enter      Ctrl+E on 5 MB and 30 MB documents: time to the editor's first painted frame, the
//              time until its buffer holds the whole text, the longest main-loop stall until then,
//              and the longest within three seconds of the key (or until then, if that is later).
//
// The reference, measured in the same run, is a bare Gtk::TextView in a scroller holding the same
// text, typed into and shown the same way: what GTK itself costs here.
//
// The editor is given the text the reader shows and copies it only once shown: for Ctrl+E the
// Quillmere row also gives when the editor held its own copy and the longest main-loop stall
// until then.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/editor_typing
//       [--keys N] [--sizes 1,5] [--enter 5,30] [--skip-leave]
#include "documents/MarkdownDocument.h"
#include "view/NativeDocumentContent.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/Graphics.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"
#include "view/ReadingView.h"
#include "view/SourceEditor.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quillmere::DocumentView;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Markdown of about `bytes` bytes: headings, paragraphs of prose, lists, code, some non-ASCII.
std::string makeDocument(std::size_t bytes) {
    static const char* words[] = {"quiet", "reader", "column", "source", "editor",       "caf\xC3\xA9", "window",
                                  "text",  "line",   "typing", "frame",  "na\xC3\xAFve", "layout",      "markdown"};
    std::mt19937 random(11);
    std::string text;
    text.reserve(bytes + 4096);
    int section = 0;
    while (text.size() < bytes) {
        text += "## Section " + std::to_string(++section) + "\n\n";
        for (int paragraph = 0; paragraph < 4; ++paragraph) {
            const int count = 40 + static_cast<int>(random() % 60);
            for (int i = 0; i < count; ++i) {
                text += words[random() % std::size(words)];
                text += i + 1 < count ? " " : ".\n\n";
            }
        }
        text += "- an item with `code`\n- another item\n\n```\nlet x = 1;\n```\n\n";
    }
    return text;
}

void spin(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

struct Samples {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    [[nodiscard]] double percentile(double p) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const auto index = static_cast<std::size_t>(p / 100 * static_cast<double>(values.size() - 1));
        return values[index];
    }
    [[nodiscard]] std::size_t above(double limit) const {
        return static_cast<std::size_t>(
            std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; }));
    }
};

// Counts the frames a widget's frame clock paints.
class Frames final {
public:
    explicit Frames(Gtk::Widget& widget) {
        while (!(clock_ = gtk_widget_get_frame_clock(widget.gobj()))) g_main_context_iteration(nullptr, TRUE);
        g_object_ref(clock_);
        before_ = g_signal_connect_swapped(clock_, "before-paint",
                                           G_CALLBACK(+[](Frames* self) { self->start_ = Clock::now(); }), this);
        after_ = g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(+[](Frames* self) {
                                              self->last_ = millisecondsSince(self->start_);
                                              self->paintedAt_ = Clock::now();
                                              ++self->count_;
                                          }),
                                          this);
    }
    ~Frames() {
        g_signal_handler_disconnect(clock_, before_);
        g_signal_handler_disconnect(clock_, after_);
        g_object_unref(clock_);
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    [[nodiscard]] long count() const { return count_; }
    [[nodiscard]] double last() const { return last_; }
    [[nodiscard]] Clock::time_point paintedAt() const { return paintedAt_; }

private:
    GdkFrameClock* clock_ = nullptr;
    gulong before_ = 0;
    gulong after_ = 0;
    Clock::time_point start_;
    Clock::time_point paintedAt_;
    double last_ = 0;
    long count_ = 0;
};

// The longest gap between turns of the main loop, watched by a 1 ms timer.
class StallWatch final {
public:
    StallWatch() {
        last_ = Clock::now();
        source_ = g_timeout_add_full(
            G_PRIORITY_HIGH, 1,
            +[](gpointer self) -> gboolean {
                auto* watch = static_cast<StallWatch*>(self);
                if (const double stall = millisecondsSince(watch->last_); stall > watch->worst_) {
                    watch->worst_ = stall;
                    watch->worstEnded_ = Clock::now();
                }
                watch->last_ = Clock::now();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
    }
    ~StallWatch() { g_source_remove(source_); }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    [[nodiscard]] double worst() const { return std::max(worst_, millisecondsSince(last_)); }
    // When the longest stall began, in milliseconds after `start`.
    [[nodiscard]] double worstBegan(Clock::time_point start) const {
        return std::chrono::duration<double, std::milli>(worstEnded_ - start).count() - worst_;
    }

private:
    guint source_ = 0;
    Clock::time_point last_;
    Clock::time_point worstEnded_;
    double worst_ = 0;
};

// What typing and showing need of an editor: the text view, and how it comes on screen.
struct Surface {
    Gtk::TextView* textView = nullptr;
    Gtk::Widget* shown = nullptr;
    std::function<void()> show;
    std::function<void()> hide;
    // The buffer holds the whole text.
    std::function<bool()> filled = [] { return true; };
    // The editor holds a copy of the text of its own.
    std::function<bool()> owned = [] { return true; };
};

// The document, its window content and document view, as the application builds them.
class DocumentSetup final {
public:
    explicit DocumentSetup(const std::string& text) : document_(std::make_shared<quillmere::NativeMarkdownDocument>()) {
        (void)document_->read(text, "net.daringfireball.markdown");
        quillmere::NativeDocumentContent::install(window_, document_);
        window_.makeKeyAndOrderFront();
        view_ = find(window_.page());
    }
    ~DocumentSetup() { window_.close(); }
    DocumentSetup(const DocumentSetup&) = delete;
    DocumentSetup& operator=(const DocumentSetup&) = delete;

    DocumentView& view() { return *view_; }
    quillmere::NativeMarkdownDocument& document() { return *document_; }
    Surface surface() {
        // The scroller's own child: asking the editor for its text view would fill it before the key.
        auto* textView = dynamic_cast<Gtk::TextView*>(view_->editor().get_child());
        return {textView,
                &view_->editor(),
                [this] {
                    if (!view_->isEditing()) view_->toggleEditing();
                },
                [this] {
                    if (view_->isEditing()) view_->toggleEditing();
                },
                [this] { return view_->editor().isFilled(); },
                [this] { return !view_->editor().sharesText(); }};
    }
    // The page rendered the text the reader holds now.
    [[nodiscard]] bool rendered() {
        auto* reader = view_->readingView().reader();
        if (!reader) return false;
        const auto& coordinator = reader->coordinator();
        return !coordinator.sending() && coordinator.lastSubmittedPayload() &&
               coordinator.lastSubmittedPayload() == coordinator.payload() &&
               *coordinator.lastSubmittedPayload()->source == document_->content().text;
    }
    // Runs a function body in the page and waits for its answer.
    std::string evaluate(const std::string& body) {
        bool done = false;
        std::string answer;
        view_->readingView().reader()->webView().callAsyncFunction(body, {}, [&](auto json, auto error) {
            answer = error ? "error: " + *error : json.value_or("null");
            done = true;
        });
        spinUntil([&] { return done; }, std::chrono::seconds(60));
        return answer;
    }

private:
    static DocumentView* find(Gtk::Widget& widget) {
        if (auto* view = dynamic_cast<DocumentView*>(&widget)) return view;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
            if (auto* view = find(*child)) return view;
        return nullptr;
    }

    quillmere::platform::Window window_;
    std::shared_ptr<quillmere::NativeMarkdownDocument> document_;
    DocumentView* view_ = nullptr;
};

// The reference: a bare text view in a scroller, in a window of the same size.
class BareSetup final {
public:
    explicit BareSetup(const std::string& text) : text_(text) {
        window_.set_default_size(1040, 760);
        scroller_.set_child(view_);
        view_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        view_.set_monospace(true);
        scroller_.set_visible(false);
        window_.set_child(scroller_);
        window_.present();
    }
    ~BareSetup() { window_.close(); }
    BareSetup(const BareSetup&) = delete;
    BareSetup& operator=(const BareSetup&) = delete;

    Surface surface() {
        return {&view_, &scroller_,
                [this] {
                    if (!filled_) view_.get_buffer()->set_text(text_);
                    filled_ = true;
                    scroller_.set_visible(true);
                    view_.grab_focus();
                },
                [this] { scroller_.set_visible(false); }};
    }

private:
    std::string text_;
    bool filled_ = false;
    Gtk::Window window_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView view_;
};

struct TypingResult {
    Samples total;
    long memoryBefore = 0;
    long memoryAfter = 0;
};

TypingResult type(Surface surface, double fraction, int keys) {
    surface.show();
    Frames frames(*surface.shown);
    spin(std::chrono::milliseconds(500));
    auto buffer = surface.textView->get_buffer();
    buffer->place_cursor(buffer->get_iter_at_offset(static_cast<int>(fraction * buffer->get_char_count())));
    surface.textView->scroll_to(buffer->get_insert());
    spin(std::chrono::milliseconds(300));

    TypingResult result;
    result.memoryBefore = residentKiB();
    const char* sentence = "the quick brown fox jumps over the lazy dog ";
    for (int key = 0; key < keys; ++key) {
        const auto start = Clock::now();
        if (key % 12 == 11) {
            g_signal_emit_by_name(surface.textView->gobj(), "delete-from-cursor", GTK_DELETE_CHARS, -1);
        } else if (key % 61 == 60) {
            g_signal_emit_by_name(surface.textView->gobj(), "insert-at-cursor", "\n");
        } else {
            const char typed[2] = {sentence[key % std::strlen(sentence)], 0};
            g_signal_emit_by_name(surface.textView->gobj(), "insert-at-cursor", typed);
        }
        // Everything the keystroke queued (the typed-change report and its round trip).
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        const double handled = millisecondsSince(start);
        // Then the frame that shows it.
        const long before = frames.count();
        spinUntil([&] { return frames.count() != before; }, std::chrono::seconds(2));
        result.total.add(handled + frames.last());
    }
    result.memoryAfter = residentKiB();
    surface.hide();
    spin(std::chrono::milliseconds(100));
    return result;
}

struct EnterResult {
    double firstFrame = 0;
    double filled = 0;
    double worstStall = 0;
    double worstStallAt = 0;
    double worstStallFilling = 0;
    double owned = 0;
    double worstStallOwning = 0;
};

// The surface is made before the key; its text view is reached only once the key has shown it.
EnterResult enter(Surface surface) {
    Frames frames(*dynamic_cast<Gtk::Widget*>(surface.shown->get_root()));
    spin(std::chrono::milliseconds(300));
    EnterResult result;
    StallWatch stalls;
    const auto pressed = Clock::now();
    const long before = frames.count();
    surface.show();
    spinUntil([&] { return frames.count() != before && surface.shown->get_mapped(); }, std::chrono::seconds(60));
    // The first frame that showed the editor.
    while (!surface.shown->get_mapped()) g_main_context_iteration(nullptr, TRUE);
    const long shownAt = frames.count();
    spinUntil([&] { return frames.count() > shownAt; }, std::chrono::seconds(10));
    result.firstFrame = std::chrono::duration<double, std::milli>(frames.paintedAt() - pressed).count();
    spinUntil(surface.filled, std::chrono::seconds(120));
    result.filled = millisecondsSince(pressed);
    result.worstStallFilling = stalls.worst();
    spinUntil(surface.owned, std::chrono::seconds(120));
    result.owned = millisecondsSince(pressed);
    result.worstStallOwning = stalls.worst();
    const double watched = std::max(0.0, 3000 - result.filled);
    spin(std::chrono::milliseconds(static_cast<long>(watched)));
    result.worstStall = stalls.worst();
    result.worstStallAt = stalls.worstBegan(pressed);
    surface.hide();
    spin(std::chrono::milliseconds(200));
    return result;
}

std::vector<int> numbers(const char* list) {
    std::vector<int> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int keys = 2000;
    std::vector<int> sizes{1, 5};
    std::vector<int> enterSizes{5, 30};
    bool leave = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) keys = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = numbers(argv[++i]);
        if (std::strcmp(argv[i], "--enter") == 0 && i + 1 < argc) enterSizes = numbers(argv[++i]);
        if (std::strcmp(argv[i], "--skip-leave") == 0) leave = false;
    }
    quillmere::platform::Graphics::configure();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "editor_typing needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    adw_init();

    std::printf("typing %d keystrokes (handling + frame per keystroke, ms)\n", keys);
    std::printf("%-6s %-7s %-10s %8s %8s %8s %8s %14s\n", "size", "place", "setup", "p50", "p99", "worst", ">16ms",
                "RSS KiB before/after");
    enum class Setup { Bare, Quillmere };
    const std::vector<Setup> setups{Setup::Bare, Setup::Quillmere};
    auto label = [](Setup setup) { return setup == Setup::Bare ? "bare view" : "Quillmere"; };
    for (const int megabytes : sizes) {
        const std::string text = makeDocument(static_cast<std::size_t>(megabytes) << 20);
        for (const auto& [place, fraction] : {std::pair{"start", 0.0}, {"middle", 0.5}, {"end", 1.0}}) {
            for (const Setup which : setups) {
                TypingResult result;
                if (which == Setup::Bare) {
                    BareSetup setup(text);
                    result = type(setup.surface(), fraction, keys);
                } else {
                    DocumentSetup setup(text);
                    result = type(setup.surface(), fraction, keys);
                }
                std::printf("%3d MB %-7s %-10s %8.2f %8.2f %8.2f %8zu %7ld/%ld\n", megabytes, place, label(which),
                            result.total.percentile(50), result.total.percentile(99), result.total.percentile(100),
                            result.total.above(16), result.memoryBefore, result.memoryAfter);
                std::fflush(stdout);
            }
        }
    }

    if (leave) {
        const std::string text = makeDocument(5u << 20);
        DocumentSetup setup(text);
        const auto opened = Clock::now();
        spinUntil([&] { return setup.rendered(); }, std::chrono::seconds(60));
        setup.evaluate("await window.quillmereFinishRender(); return true;");
        const double firstRender = millisecondsSince(opened);
        spin(std::chrono::milliseconds(500));
        auto surface = setup.surface();
        surface.show();
        spin(std::chrono::milliseconds(500));
        auto buffer = surface.textView->get_buffer();
        // One character into the middle of a word of a paragraph in the middle.
        auto at = buffer->get_iter_at_offset(buffer->get_char_count() / 2);
        at.forward_word_end();
        buffer->place_cursor(at);
        g_signal_emit_by_name(surface.textView->gobj(), "insert-at-cursor", "Q");
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        const auto left = Clock::now();
        surface.hide();
        spinUntil([&] { return setup.rendered(); }, std::chrono::seconds(60));
        const double shown = millisecondsSince(left);
        const std::string check = setup.evaluate(
            "const walker = document.createTreeWalker(document.getElementById('reader'), NodeFilter.SHOW_TEXT);"
            "for (let n; (n = walker.nextNode()); ) if (/\\wQ\\b/.test(n.data)) return true; return false;");
        std::printf(
            "\nleaving the editor after one change in 5 MB: the reader rendered it %.0f ms after Ctrl+E "
            "(change in the page: %s); the first render of the document took %.0f ms\n",
            shown, check.c_str(), firstRender);
        std::fflush(stdout);
    }

    std::printf(
        "\nCtrl+E: time to the first frame with the editor and until the whole text is in its buffer, the longest "
        "main-loop stall until then and within 3 s (or until all in, if later)\n");
    for (const int megabytes : enterSizes) {
        const std::string text = makeDocument(static_cast<std::size_t>(megabytes) << 20);
        for (const Setup which : setups) {
            EnterResult result;
            // Made before the key, so the editor is reached only as Ctrl+E shows it.
            if (which == Setup::Bare) {
                BareSetup setup(text);
                spin(std::chrono::milliseconds(500));
                result = enter(setup.surface());
            } else {
                DocumentSetup setup(text);
                spin(std::chrono::milliseconds(1500));
                result = enter(setup.surface());
            }
            std::printf(
                "%3d MB %-10s first frame %6.0f ms   all in %6.0f ms   longest stall %6.0f ms until all in, "
                "%6.0f ms (from %.0f ms) within 3 s",
                megabytes, label(which), result.firstFrame, result.filled, result.worstStallFilling, result.worstStall,
                result.worstStallAt);
            if (which == Setup::Quillmere)
                std::printf("   own copy %6.0f ms, longest stall until then %6.0f ms", result.owned,
                            result.worstStallOwning);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
