// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReadingView.h"

#include "platform/Appearance.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "settings/Settings.h"
#include "view/EmptyDocumentStateView.h"
#include "view/ReadingStyle.h"

#include <adwaita.h>
#include <glib.h>
#include <gtkmm/stylecontext.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quillmere {

namespace {

constexpr unsigned kPresentationFade = 180;  // ms

std::chrono::milliseconds pageReleaseDelay = ReadingView::kPageReleaseDelay;

// Every reading view, so a low-memory warning reaches those out of sight.
std::vector<ReadingView*>& readingViews() {
    static std::vector<ReadingView*> views;
    return views;
}

void followMemoryWarnings() {
    static const bool connected = [] {
        GMemoryMonitor* monitor = g_memory_monitor_dup_default();
        if (!monitor) return false;
        // Held for the process's lifetime.
        g_signal_connect(monitor, "low-memory-warning",
                         G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer) {
                             for (auto* view : std::vector(readingViews())) view->releasePage();
                         }),
                         nullptr);
        return true;
    }();
    (void)connected;
}

// The white space and line breaks of Unicode: separators, the ASCII controls from tab to carriage
// return, and the next-line control.
bool isWhiteSpaceOrNewline(gunichar c) { return c == 0x85 || g_unichar_isspace(c); }

}  // namespace

ReadingView::ReadingView() : documentPage_(Gtk::Orientation::VERTICAL), emptyPage_(Gtk::Orientation::VERTICAL) {
    set_hexpand(true);
    set_vexpand(true);
    documentPage_.set_hexpand(true);
    documentPage_.set_vexpand(true);
    emptyPage_.set_hexpand(true);
    emptyPage_.set_vexpand(true);
    add(documentPage_, "document");
    add(emptyPage_, "empty");
    set_transition_type(Gtk::StackTransitionType::NONE);
    set_transition_duration(kPresentationFade);

    settingsChanged_ =
        platform::UserDefaults::standard().signalChanged().connect(sigc::mem_fun(*this, &ReadingView::settingChanged));
    if (gdk_display_get_default()) {
        adw_init();
        darkChanged_ = g_signal_connect_swapped(
            adw_style_manager_get_default(), "notify::dark", G_CALLBACK(+[](ReadingView* view) {
                view->inputsChanged_ = true;
                view->refresh();
                // The style's colours change after the scheme.
                platform::MainQueue::async([weak = std::weak_ptr<ReadingView*>(view->lifetime_)] {
                    if (const auto alive = weak.lock()) (*alive)->applyPageBackground();
                });
            }),
            this);
    }
    refresh();
    // The first presentation shows at once; later changes fade (GTK skips the fade when
    // animations are off).
    set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    readingViews().push_back(this);
    followMemoryWarnings();
}

ReadingView::~ReadingView() {
    std::erase(readingViews(), this);
    pageRelease_.cancel();
    if (darkChanged_ != 0) g_signal_handler_disconnect(adw_style_manager_get_default(), darkChanged_);
    if (reader_) documentPage_.remove(reader_->widget());
    if (emptyState_) emptyPage_.remove(*emptyState_);
}

void ReadingView::on_map() {
    Gtk::Stack::on_map();
    pageRelease_.cancel();
    // Makes what waited for the view to show. Without a prepared page, the reader waits for the
    // first frame: a tab passed over on the way (documents opened together) makes none.
    if (!frameTick_)
        frameTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            frameTick_ = 0;
            framed_ = true;
            refresh();
            return false;
        });
    refresh();
}

void ReadingView::on_unmap() {
    if (reader_ && !reader_->coordinator().sentNothing()) {
        // Where the page is scrolled to, asked before the web view goes out of sight: a hidden
        // view reads 0.
        reader_->webView().callAsyncFunction("return window.scrollY;", {},
                                             [weak = std::weak_ptr<ReadingView*>(lifetime_)](
                                                 std::optional<std::string> result, std::optional<std::string>) {
                                                 const auto alive = weak.lock();
                                                 if (alive && result)
                                                     (*alive)->hiddenScroll_ =
                                                         std::max(0.0, g_ascii_strtod(result->c_str(), nullptr));
                                             });
    }
    Gtk::Stack::on_unmap();
    if (frameTick_) remove_tick_callback(frameTick_);
    frameTick_ = 0;
    framed_ = false;
    // A tab passed over while documents open together: its page goes to the next one that shows.
    if (reader_ && reader_->coordinator().sentNothing()) {
        documentPage_.remove(reader_->widget());
        MarkdownReader::giveBack(std::move(reader_));
    }
    if (reader_) {
        pageRelease_.cancel();
        pageRelease_ = platform::MainQueue::after(pageReleaseDelay, [this] { releasePage(); });
    }
}

void ReadingView::setPageReleaseDelay(std::chrono::milliseconds delay) { pageReleaseDelay = delay; }

bool ReadingView::isOutOfSight() const {
    // Unmapped in a window that shows: the source editor, which keeps the page for Ctrl+E.
    return !get_mapped() && !(documentWindow_ && documentWindow_->isVisible());
}

void ReadingView::releasePage() {
    if (!reader_ || !isOutOfSight()) return;
    // A page not yet back at its place keeps the place it was to go to.
    restoreScroll_ = restoreScroll_.value_or(hiddenScroll_.value_or(0));
    hiddenScroll_.reset();
    reader_->setFindController(nullptr);
    documentPage_.remove(reader_->widget());
    reader_.reset();
    inputsChanged_ = true;
}

void ReadingView::restoreScrollWhenRendered() {
    if (restoreTick_ || !restoreScroll_) return;
    restoreTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (!reader_ || !restoreScroll_) {
            restoreTick_ = 0;
            return false;
        }
        if (!reader_->coordinator().renderedCurrent()) return true;
        restoreTick_ = 0;
        const auto y = *restoreScroll_;
        restoreScroll_.reset();
        // The page lays a long document out over a few frames: it scrolls once it reaches that far.
        static constexpr const char* kScrollBack = R"(
            const top = Number(y);
            const room = () => document.scrollingElement.scrollHeight - window.innerHeight;
            for (let frame = 0; frame < 120 && room() < top; ++frame)
                await new Promise((resolve) => requestAnimationFrame(resolve));
            window.scrollTo({left: 0, top, behavior: 'instant'});
            return window.scrollY;)";
        if (y > 0)
            reader_->webView().callAsyncFunction(kScrollBack, {{"y", std::to_string(std::llround(y))}},
                                                 [](auto, auto) {});
        return false;
    });
}

void ReadingView::setDocumentWindow(platform::Window* window) {
    documentWindow_ = window;
    if (emptyState_) emptyState_->setDocumentWindow(window);
}

void ReadingView::setShowsDocumentTabs(bool shows) {
    showsDocumentTabs_ = shows;
    if (emptyState_) emptyState_->setShowsDocumentTabs(shows);
}

bool ReadingView::isBlank(std::string_view text) {
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    while (cursor < end) {
        const gunichar c = g_utf8_get_char_validated(cursor, end - cursor);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
        if (!isWhiteSpaceOrNewline(c)) return false;
        cursor = g_utf8_next_char(cursor);
    }
    return true;
}

ReadingView::Presentation ReadingView::presentationFor(std::string_view source,
                                                       const std::optional<std::filesystem::path>& fileURL) {
    if (!isBlank(source)) return Presentation::document;
    return fileURL ? Presentation::emptyFile : Presentation::newTab;
}

void ReadingView::update(std::string source, std::optional<std::filesystem::path> fileURL) {
    update(text::share(std::move(source)), std::move(fileURL));
}

void ReadingView::update(std::string source, std::optional<std::filesystem::path> fileURL, const TextChange& edit) {
    // Only a reader that holds the text before the edit takes it as a span.
    const bool follows = reader_ && !inputsChanged_ && fileURL == fileURL_;
    source_ = text::share(std::move(source));
    fileURL_ = std::move(fileURL);
    if (follows) edit_ = edit;
    inputsChanged_ = true;
    refresh();
    edit_.reset();
}

void ReadingView::update(SharedText source, std::optional<std::filesystem::path> fileURL) {
    source_ = source ? std::move(source) : std::make_shared<const std::string>();
    fileURL_ = std::move(fileURL);
    inputsChanged_ = true;
    refresh();
}

void ReadingView::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (reader_) reader_->setActive(active_ && presentation_ == Presentation::document);
}

void ReadingView::setOnSourceChange(SourceChange handler) {
    onSourceChange_ = std::move(handler);
    inputsChanged_ = true;
    refresh();
}

void ReadingView::setFindController(const std::shared_ptr<FindController>& controller) {
    findController_ = controller;
    refresh();
}

MarkdownReader::Inputs ReadingView::readerInputs() const {
    MarkdownReader::Inputs inputs;
    inputs.source = source_;
    inputs.file = fileURL_;
    inputs.fontSize = Settings::fontSize();
    inputs.readingWidth = Settings::readingWidth();
    inputs.bodyFont = std::string(Settings::bodyFont().rawValue());
    inputs.headingFont = std::string(Settings::headingFont().rawValue());
    inputs.dark = platform::Appearance::isDark();
    inputs.onSourceChange = onSourceChange_;
    inputs.edit = edit_;
    return inputs;
}

void ReadingView::refresh() {
    presentation_ = presentationFor(*source_, fileURL_);
    const bool showsDocument = presentation_ == Presentation::document;
    bool madeReader = false;
    // The reader and the empty views are made once the view shows (an unselected tab waits), so
    // a hidden document costs no page.
    if (!reader_ && showsDocument && get_mapped() && (framed_ || MarkdownReader::prepared())) {
        reader_ = MarkdownReader::takePrepared();
        if (reader_) reader_->update(readerInputs());
        else reader_ = std::make_unique<MarkdownReader>(readerInputs());
        inputsChanged_ = false;
        auto& widget = reader_->widget();
        widget.set_hexpand(true);
        widget.set_vexpand(true);
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       "Markdown reading view", -1);
        documentPage_.append(widget);
        // The next document opened takes a page made ready meanwhile.
        MarkdownReader::keepSpare();
        madeReader = true;
        // A page given back earlier: the new one opens where the old one was.
        restoreScrollWhenRendered();
    } else if (reader_ && inputsChanged_) {
        // Kept up to date while hidden, so showing it again needs one render at most.
        reader_->update(readerInputs());
        inputsChanged_ = false;
    }
    if (reader_) {
        reader_->setActive(active_ && showsDocument);
        // Find searches the page only while it shows the document.
        reader_->setFindController(showsDocument ? findController_.lock() : nullptr);
    }
    applyPageBackground();

    if (showsDocument) {
        set_visible_child(documentPage_);
        if (madeReader && onReaderMade_) onReaderMade_();
    } else {
        if (get_mapped()) showEmptyState();
        set_visible_child(emptyPage_);
    }
}

// Made when a blank text first shows, so a window that only reads builds none of it.
void ReadingView::showEmptyState() {
    if (!emptyState_) {
        emptyState_ = std::make_unique<EmptyDocumentStateView>();
        emptyState_->setDocumentWindow(documentWindow_);
        emptyState_->setShowsDocumentTabs(showsDocumentTabs_);
        emptyState_->setOnStartWriting([this] {
            if (onStartWriting_) onStartWriting_();
        });
        emptyPage_.append(*emptyState_);
    }
    emptyState_->update(presentation_ == Presentation::newTab ? std::nullopt : fileURL_);
}

bool ReadingView::needsOpaquePage() {
    const char* disabled = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    return disabled && std::string_view(disabled) != "0";
}

void ReadingView::applyPageBackground() {
    if (!reader_ || !needsOpaquePage()) return;
    Gdk::RGBA colour;
    // The colour WebKit gives a dark page's canvas anyway once the view is opaque.
    if (!get_style_context()->lookup_color("view_bg_color", colour)) return;
    colour.set_alpha(1);
    webkit_web_view_set_background_color(reader_->webView().webKitWebView(), colour.gobj());
}

void ReadingView::settingChanged(const std::string& key) {
    if (key == Settings::kFontSize || key == Settings::kReadingWidth || key == Settings::kHeadingFont ||
        key == Settings::kReadingFont) {
        inputsChanged_ = true;
        refresh();
    }
}

}  // namespace quillmere
