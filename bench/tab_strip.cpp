// SPDX-License-Identifier: GPL-3.0-or-later
// Tabs on the main loop: switching between two tabs of 1 MB documents (the selection, then the
// frame that shows the other document), and laying out and drawing the tab strip with 50 tabs
// (a window resize, and a change of the tab list). Each figure is main-loop time: the work the
// change does at once plus the frame that shows it, from the start of its update to the end of
// its paint. One frame at 60 Hz is 16.7 ms. Each has a reference from the same run: two bare web
// views holding the same text as HTML in a stack of the same size, and a row of 50 labels.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/tab_strip [--runs N]

#include "BenchDocument.h"
#include "documents/MarkdownDocument.h"
#include "platform/Graphics.h"
#include "platform/Memory.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"
#include "settings/Settings.h"
#include "tabs/DocumentTabBar.h"
#include "tabs/DocumentTabs.h"
#include "view/DocumentView.h"
#include "view/MarkdownReader.h"

#include <adwaita.h>
#include <glib.h>
#include <webkit/webkit.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quillmere::MarkdownDocument;
using quillmere::MarkdownDocumentBinding;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    void print(const char* name) {
        std::sort(values.begin(), values.end());
        const auto at = [&](double q) { return values[static_cast<std::size_t>(q * (values.size() - 1))]; };
        std::printf("%-38s median %6.2f ms  p90 %6.2f ms  max %6.2f ms  (%zu)\n", name, at(0.5), at(0.9), values.back(),
                    values.size());
    }
};

// Times the frames of one toplevel.
class FrameTimer {
public:
    explicit FrameTimer(Gtk::Widget& widget) {
        while (!(clock_ = gtk_widget_get_frame_clock(widget.gobj()))) g_main_context_iteration(nullptr, TRUE);
        g_signal_connect_swapped(clock_, "before-paint",
                                 G_CALLBACK(+[](FrameTimer* self) { self->start_ = Clock::now(); }), this);
        g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(+[](FrameTimer* self) {
                                     self->last_ = millisecondsSince(self->start_);
                                     ++self->frames_;
                                 }),
                                 this);
    }
    // Runs what is pending, then waits for the next frame; the work plus that frame's time.
    double settleAndFrame(Clock::time_point since) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        const double handled = millisecondsSince(since);
        const long before = frames_;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (frames_ == before && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
        return handled + (frames_ == before ? 0 : last_);
    }

private:
    GdkFrameClock* clock_ = nullptr;
    Clock::time_point start_;
    double last_ = 0;
    long frames_ = 0;
};

// The text as plain HTML paragraphs, escaped.
std::string asHtml(const std::string& text) {
    std::string html = "<!doctype html><meta charset=utf-8><body style='max-width:740px;margin:auto'>";
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        gchar* escaped = g_markup_escape_text(text.data() + start, static_cast<gssize>(end - start));
        html += "<p>";
        html += escaped;
        html += "</p>";
        g_free(escaped);
        start = end + 2;
    }
    return html;
}

void spin(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 40;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    quillmere::platform::Memory::configure();
    quillmere::platform::Graphics::configure();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "tab_strip needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    adw_init();
    const auto config = std::filesystem::temp_directory_path() / ("tab_strip_bench_" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    quillmere::platform::UserDefaults::standard().set(quillmere::Settings::kWindowOpeningMode, "tabs");
    quillmere::MarkdownReader::prepare();

    // Two tabs of 1 MB documents, as document windows of one group.
    std::vector<MarkdownDocument> documents{{makeBenchDocument(1 << 20, 1)}, {makeBenchDocument(1 << 20, 2)}};
    std::vector<std::unique_ptr<quillmere::platform::Window>> windows;
    auto& group = quillmere::DocumentTabs::shared();
    for (std::size_t index = 0; index < documents.size(); ++index) {
        auto& document = documents[index];
        MarkdownDocumentBinding binding{[&document]() -> const MarkdownDocument& { return document; },
                                        [&document](const quillmere::TextChange& change, quillmere::EditOrigin) {
                                            quillmere::text::apply(document.text, change);
                                        }};
        auto window = std::make_unique<quillmere::platform::Window>("QuillmereDocument");
        auto* view = Gtk::make_managed<quillmere::DocumentView>(
            *window, std::move(binding), std::filesystem::path("/tmp/notebook-" + std::to_string(index) + ".md"));
        window->setContent(*view);
        group.registerWindow(*window, quillmere::WindowOpeningMode::tabbed);
        windows.push_back(std::move(window));
    }
    // Both documents rendered once, as a user who has looked at both.
    spin(std::chrono::seconds(4));
    group.select(group.items().at(0));
    spin(std::chrono::seconds(4));

    FrameTimer switchTimer(*windows[0]->frame());
    Samples switching;
    for (int run = 0; run < runs; ++run) {
        const auto& item = group.items().at(static_cast<std::size_t>((run + 1) % 2));
        const auto copy = item;
        const auto start = Clock::now();
        group.select(copy);
        switching.add(switchTimer.settleAndFrame(start));
        spin(std::chrono::milliseconds(50));
    }
    for (auto& window : windows) window->close();
    windows.clear();
    spin(std::chrono::milliseconds(300));

    // The reference: the same switch between two bare web views.
    Samples bareSwitching;
    {
        Gtk::Window bare;
        bare.set_default_size(1040, 760);
        Gtk::Stack stack;
        std::vector<Gtk::Widget*> pages;
        for (auto& document : documents) {
            auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
            webkit_web_view_load_html(view, asHtml(document.text).c_str(), "about:blank");
            pages.push_back(Glib::wrap(GTK_WIDGET(view)));
            stack.add(*pages.back());
        }
        bare.set_child(stack);
        bare.present();
        stack.set_visible_child(*pages[1]);
        spin(std::chrono::seconds(4));
        stack.set_visible_child(*pages[0]);
        spin(std::chrono::seconds(4));
        FrameTimer bareTimer(bare);
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            stack.set_visible_child(*pages[static_cast<std::size_t>((run + 1) % 2)]);
            bareSwitching.add(bareTimer.settleAndFrame(start));
            spin(std::chrono::milliseconds(50));
        }
        bare.unset_child();
    }
    spin(std::chrono::milliseconds(300));

    // A strip of 50 tabs in a window of its own, for a group of 50 light windows.
    std::vector<std::unique_ptr<quillmere::platform::Window>> tabs;
    for (int index = 0; index < 50; ++index) {
        auto window = std::make_unique<quillmere::platform::Window>("QuillmereDocument");
        window->setRepresentedFile(std::filesystem::path("/home/ann/notes/note-" + std::to_string(index) + ".md"));
        window->setContent(*Gtk::make_managed<Gtk::Box>());
        group.registerWindow(*window, quillmere::WindowOpeningMode::tabbed);
        tabs.push_back(std::move(window));
    }
    Gtk::Window stripWindow;
    stripWindow.set_default_size(1040, 52);
    quillmere::DocumentTabBar strip("New Tab");
    strip.setTabs(&group);
    stripWindow.set_child(strip);
    stripWindow.present();
    spin(std::chrono::seconds(1));

    FrameTimer stripTimer(stripWindow);
    Samples resizing;
    Samples listChanges;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        stripWindow.set_default_size(run % 2 ? 1040 : 800, 52);
        resizing.add(stripTimer.settleAndFrame(start));
        // A tab's edited marker changes: the list is published again.
        start = Clock::now();
        tabs[static_cast<std::size_t>(run % 50)]->setDocumentEdited(run % 4 < 2);
        group.refresh();
        listChanges.add(stripTimer.settleAndFrame(start));
        spin(std::chrono::milliseconds(20));
    }
    stripWindow.unset_child();

    // The reference: a row of 50 labels of the same titles, resized the same way.
    Samples bareResizing;
    {
        Gtk::Window bare;
        bare.set_default_size(1040, 52);
        Gtk::ScrolledWindow scroller;
        scroller.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
        Gtk::Box row(Gtk::Orientation::HORIZONTAL, 5);
        for (int index = 0; index < 50; ++index) {
            auto* label = Gtk::make_managed<Gtk::Label>("note-" + std::to_string(index));
            label->set_size_request(130, -1);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            row.append(*label);
        }
        scroller.set_child(row);
        bare.set_child(scroller);
        bare.present();
        spin(std::chrono::seconds(1));
        FrameTimer bareTimer(bare);
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            bare.set_default_size(run % 2 ? 1040 : 800, 52);
            bareResizing.add(bareTimer.settleAndFrame(start));
            spin(std::chrono::milliseconds(20));
        }
    }

    std::printf("two tabs of %zu-byte documents, %d switches; a strip of %zu tabs\n", documents[0].text.size(), runs,
                group.items().size());
    switching.print("tab switch + frame");
    bareSwitching.print("reference: bare web views, switch + frame");
    resizing.print("50-tab strip: resize + frame");
    listChanges.print("50-tab strip: list change + frame");
    bareResizing.print("reference: 50 labels, resize + frame");
    const auto median = [](Samples& samples) { return samples.values[samples.values.size() / 2]; };
    std::printf("against the reference: switch %.2fx, resize %.2fx, list change %.2fx\n",
                median(switching) / median(bareSwitching), median(resizing) / median(bareResizing),
                median(listChanges) / median(bareResizing));
    for (auto& window : tabs) window->close();
    std::filesystem::remove_all(config);
    return 0;
}
