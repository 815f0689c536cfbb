// Typing in the source editor: main-loop work per keystroke in a 1 MB document, and memory over
// 10,000 keystrokes. Each keystroke goes through the text view's own typing signals, the editor
// writes the text into a document (an undoable replacement, as the document view does) and gets
// it back as an update; then the frame that shows it is laid out and drawn.
//
//   xvfb-run -a -s "-screen 0 1280x900x24" build/bench/editor_typing [--keys N] [--editor-only]
//
// --editor-only leaves the document out (the binding just stores the text).
#include "app/NativeMarkdownDocument.h"
#include "view/SourceEditor.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

// About 1 MB of Markdown: headings, paragraphs of wrapped prose, lists, code, some non-ASCII.
std::string makeDocument() {
    static const char* words[] = {"quiet", "reader", "column", "source", "editor",       "caf\xC3\xA9", "window",
                                  "text",  "line",   "typing", "frame",  "na\xC3\xAFve", "layout",      "markdown"};
    std::mt19937 random(11);
    std::string text;
    text.reserve(1 << 20);
    int section = 0;
    while (text.size() < (1u << 20)) {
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

void print(const char* name, Samples& samples) {
    std::printf("%-28s p50 %6.2f  p90 %6.2f  p99 %6.2f  max %6.2f ms   over 16 ms: %zu\n", name, samples.percentile(50),
                samples.percentile(90), samples.percentile(99), samples.percentile(100), samples.above(16));
}

}  // namespace

int main(int argc, char** argv) {
    int keys = 10000;
    bool editorOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) keys = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--editor-only") == 0) editorOnly = true;
    }
    if (!gtk_init_check()) {
        std::fprintf(stderr, "editor_typing needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    adw_init();

    const std::string initial = makeDocument();
    auto document = std::make_shared<quillmere::NativeMarkdownDocument>();
    (void)document->read(initial, "net.daringfireball.markdown");
    std::string stored = initial;

    Gtk::Window window;
    window.set_default_size(1040, 760);
    quillmere::SourceEditor editor;
    editor.setFontSize(16);
    editor.setReadingWidth(740);
    editor.setText(initial);
    // The round trip of the document view: write the binding, get the text back as an update.
    editor.setTextBinding([&](std::string text) {
        if (editorOnly) {
            stored = std::move(text);
            editor.setText(stored);
        } else {
            document->replaceText(std::move(text), "Edit");
            editor.setText(document->content().text);
        }
    });
    window.set_child(editor);
    window.present();

    // Frame work: from the start of a frame's update to the end of its paint.
    auto clock = Glib::wrap(gtk_widget_get_frame_clock(GTK_WIDGET(editor.gobj())), true);
    while (!clock) {
        g_main_context_iteration(nullptr, TRUE);
        clock = Glib::wrap(gtk_widget_get_frame_clock(GTK_WIDGET(editor.gobj())), true);
    }
    Clock::time_point frameStart;
    double lastFrame = 0;
    long frames = 0;
    g_signal_connect_swapped(clock->gobj(), "before-paint",
                             G_CALLBACK(+[](Clock::time_point* start) { *start = Clock::now(); }), &frameStart);
    struct FrameEnd {
        Clock::time_point* start;
        double* last;
        long* frames;
    } frameEnd{&frameStart, &lastFrame, &frames};
    g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](FrameEnd* end) {
                                 *end->last = millisecondsSince(*end->start);
                                 ++*end->frames;
                             }),
                             &frameEnd);

    // Let the first layout finish before typing.
    const auto settleUntil = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < settleUntil) g_main_context_iteration(nullptr, FALSE);

    auto buffer = editor.textView().get_buffer();
    buffer->place_cursor(buffer->get_iter_at_offset(buffer->get_char_count() / 2));
    editor.textView().scroll_to(buffer->get_insert());
    for (int i = 0; i < 30; ++i) g_main_context_iteration(nullptr, TRUE);

    Samples handling;
    Samples frame;
    Samples total;
    std::vector<std::pair<int, long>> memory{{0, residentKiB()}};
    const char* sentence = "the quick brown fox jumps over the lazy dog ";
    const auto started = Clock::now();
    for (int key = 0; key < keys; ++key) {
        const auto start = Clock::now();
        if (key % 12 == 11) {
            g_signal_emit_by_name(editor.textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS, -1);
        } else if (key % 61 == 60) {
            g_signal_emit_by_name(editor.textView().gobj(), "insert-at-cursor", "\n");
        } else {
            const char typed[2] = {sentence[key % std::strlen(sentence)], 0};
            g_signal_emit_by_name(editor.textView().gobj(), "insert-at-cursor", typed);
        }
        // Everything the keystroke queued (the typed-change report and its round trip).
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        const double handled = millisecondsSince(start);
        // Then the frame that shows it.
        const long before = frames;
        while (frames == before) g_main_context_iteration(nullptr, TRUE);
        handling.add(handled);
        frame.add(lastFrame);
        total.add(handled + lastFrame);
        if ((key + 1) % 1000 == 0) memory.emplace_back(key + 1, residentKiB());
    }
    const double elapsed = millisecondsSince(started);

    std::printf("document: %zu bytes, %d keystrokes (%s), %.1f s\n", editor.text().size(), keys,
                editorOnly ? "editor only" : "with the document and its undo", elapsed / 1000);
    print("keystroke handling", handling);
    print("frame (update to paint)", frame);
    print("keystroke + frame", total);
    std::printf("resident memory (KiB) after keystrokes:");
    for (const auto& [count, kib] : memory) std::printf(" %d: %ld", count, kib);
    std::printf("\n");
    if (!editorOnly) std::printf("undo steps: %zu\n", document->undoManager().undoCount());
    std::printf("heap in use: %.1f MiB\n", double(mallinfo2().uordblks) / (1 << 20));
    window.unset_child();
    return 0;
}
