// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Window.h"

#include "platform/Application.h"
#include "platform/LaunchLog.h"
#include "platform/MainQueue.h"
#include "platform/WindowFrame.h"

#include <algorithm>

namespace quillmere::platform {

namespace {

// Ids start at 1 and grow by one per constructed window, so 0 never names a window.
std::uint64_t nextWindowId = 1;
// Every constructed window until its destructor runs, in construction order; frameForDialog falls
// back to it last.
std::vector<Window*> allWindows;
// Most recently key document windows, most recent last.
std::vector<Window*> keyHistory;
// The document window last made key. It stays set while a non-document window is key, which is why
// mainWindow returns it and keyWindow does not.
Window* currentKey = nullptr;
// The time of the latest key press the frames saw, and of the one during which a window was
// last made key on purpose (the frames see a key before the application's shortcuts do).
std::uint32_t lastKeyTime = 0;
std::uint32_t keyChosenTime = 0;
// Set when a tracked non-document window shows or becomes active; cleared by its hide or by a
// document window's becomeKey.
Gtk::Window* currentNonDocumentKey = nullptr;

// Drops the window from key bookkeeping without emitting anything; callers decide whether to
// promote another window.
void forget(Window* window) {
    std::erase(keyHistory, window);
    if (currentKey == window) currentKey = nullptr;
}

// After the key window went away, the most recent visible window becomes key.
void promoteNextKey() {
    // A key non-document window blocks promotion; its hide handler calls this again once it goes
    // away.
    if (currentKey || currentNonDocumentKey) return;
    // Walks from the most recent end, skipping windows that are ordered out, closed or not the
    // shown page of a visible frame.
    for (auto it = keyHistory.rbegin(); it != keyHistory.rend(); ++it) {
        if ((*it)->isVisible()) {
            Window* next = *it;
            currentKey = next;
            Window::signalDidBecomeKey().emit(*next);
            return;
        }
    }
}

}  // namespace

Window::Window(std::string tabbingIdentifier)
    : id_(nextWindowId++), tabbingIdentifier_(std::move(tabbingIdentifier)), page_(Gtk::Orientation::VERTICAL) {
    page_.set_hexpand(true);
    page_.set_vexpand(true);
    allWindows.push_back(this);
}

Window::~Window() {
    // The weak pointer is removed first, so GObject cannot later write into this freed member.
    // Unlike close(), destruction promotes no other window to key.
    forgetSheet();
    if (frame_) frame_->remove(*this);
    std::erase(allWindows, this);
    forget(this);
}

void Window::setContent(Gtk::Widget& content) {
    while (auto* child = page_.get_first_child()) page_.remove(*child);
    content.set_hexpand(true);
    content.set_vexpand(true);
    page_.append(content);
}

void Window::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    // Only the title is pushed to the frame; file and edited changes just emit changed_.
    if (frame_) frame_->sync();
    changed_.emit();
}

void Window::setRepresentedFile(std::optional<std::filesystem::path> file) {
    if (file == representedFile_) return;
    representedFile_ = std::move(file);
    changed_.emit();
}

void Window::setDocumentEdited(bool edited) {
    if (edited == edited_) return;
    edited_ = edited;
    changed_.emit();
}

void Window::setContentSize(int width, int height) {
    // Clamps to the minimum: with a minimum width of 600, a request of 400 stores 600. Only the
    // stored size changes here.
    width_ = std::max(width, minWidth_);
    height_ = std::max(height, minHeight_);
}

void Window::setMinSize(int width, int height) {
    minWidth_ = width;
    minHeight_ = height;
    page_.set_size_request(width, height);
    // Re-clamps the current size to the new minimum: width 1040 with a new minimum of 1200 becomes
    // 1200.
    setContentSize(width_, height_);
}

UndoManager* Window::undoManager() { return delegate_ ? delegate_->windowWillReturnUndoManager(*this) : nullptr; }

bool Window::isVisible() const {
    return orderedIn_ && !closed_ && frame_ && frame_->visibleWindow() == this && frame_->get_visible();
}

bool Window::isMiniaturized() const {
    if (!frame_) return false;
    auto surface = frame_->get_surface();
    // Before the frame is realized there is no surface, which reads as not minimized.
    if (!surface || !GDK_IS_TOPLEVEL(surface->gobj())) return false;
    return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface->gobj())) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

void Window::ensureFrame() {
    if (frame_) return;
    // makeKeyAndOrderFront and orderBelow dereference frame_ right after this call.
    auto* frame = new WindowFrame(width_, height_);  // owned by the frame registry
    frame->add(*this);
}

void Window::makeKeyAndOrderFront() {
    if (closed_) return;
    ensureFrame();
    orderedIn_ = true;
    frame_->show(*this);
    frame_->present();
    LaunchLog::step("window shown");
    // Ties this key choice to the latest key press the frames reported, so keyChosenAt can tell
    // which input event caused it.
    keyChosenTime = lastKeyTime;
    becomeKey();
}

void Window::orderBelow(Gtk::Window& key) {
    if (closed_) return;
    ensureFrame();
    orderedIn_ = true;
    // A frame that comes up now does not take the keyboard from `key`.
    if (!frame_->get_visible()) frame_->mapWithoutFocus();
    frame_->show(*this);
    if (!frame_->get_visible()) frame_->set_visible(true);
    LaunchLog::step("window shown");
    // The non-document window stays in front and key.
    if (key.get_visible()) key.present();
}

void Window::orderOut() {
    if (!orderedIn_) return;
    orderedIn_ = false;
    // Read before anything else changes; with orderedIn_ now false, promotion cannot pick this
    // window again.
    const bool wasKey = currentKey == this;
    if (frame_) frame_->sync();
    if (wasKey) {
        currentKey = nullptr;
        promoteNextKey();
    }
}

void Window::takeFrameOf(const Window& other) {
    // The size is copied even when no frame move follows.
    width_ = other.width_;
    height_ = other.height_;
    // Nothing to move when the other window has no frame or already shares this one.
    if (!other.frame_ || other.frame_ == frame_) return;
    if (frame_) frame_->remove(*this);
    other.frame_->add(*this);
}

void Window::takeOwnFrame() {
    // A window alone in its frame, or with none, is left as it is.
    if (!frame_ || frame_->windows().size() <= 1) return;
    frame_->remove(*this);
    ensureFrame();
    if (orderedIn_) frame_->show(*this);
}

void Window::performClose() {
    if (closed_) return;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return;
    close();
}

void Window::close() {
    if (closed_) return;
    // Listeners hear willClose while the window is still open, ordered in and in the key history.
    signalWillClose().emit(*this);
    closed_ = true;
    orderedIn_ = false;
    const bool wasKey = currentKey == this;
    forget(this);
    if (frame_) frame_->remove(*this);
    // Promotion runs after forget, so the closed window cannot be chosen.
    if (wasKey) promoteNextKey();
}

void Window::beginSheet(Gtk::Window& sheet) {
    // A new sheet replaces any earlier one. The weak pointer nulls sheet_ when the dialog is
    // finalized.
    forgetSheet();
    sheet_ = sheet.gobj();
    g_object_add_weak_pointer(G_OBJECT(sheet_), reinterpret_cast<gpointer*>(&sheet_));
    if (frame_) sheet.set_transient_for(*frame_);
    sheet.set_modal(true);
    sheetHidden_ = sheet.signal_hide().connect([this] { forgetSheet(); });
}

Gtk::Window* Window::attachedSheet() const {
    // A hidden sheet already counts as none, even before the hide handler has run.
    if (!sheet_ || !gtk_widget_get_visible(GTK_WIDGET(sheet_))) return nullptr;
    return Glib::wrap(sheet_);
}

void Window::forgetSheet() {
    sheetHidden_.disconnect();
    if (sheet_) g_object_remove_weak_pointer(G_OBJECT(sheet_), reinterpret_cast<gpointer*>(&sheet_));
    sheet_ = nullptr;
}

void Window::becomeKey() {
    // Even when already key, the window moves to the recent end of the history; the signal fires
    // only on an actual change.
    currentNonDocumentKey = nullptr;
    std::erase(keyHistory, this);
    keyHistory.push_back(this);
    if (currentKey == this) return;
    currentKey = this;
    signalDidBecomeKey().emit(*this);
}

sigc::signal<void(Window&)>& Window::signalWillClose() {
    static sigc::signal<void(Window&)> signal;
    return signal;
}

sigc::signal<void(Window&)>& Window::signalDidBecomeKey() {
    static sigc::signal<void(Window&)> signal;
    return signal;
}

std::uint32_t Window::keyChosenAt() { return keyChosenTime; }
// max keeps the time from moving back when an older event is reported late.
void Window::noteKeyPress(std::uint32_t time) { lastKeyTime = std::max(lastKeyTime, time); }

Window* Window::keyWindow() { return currentNonDocumentKey ? nullptr : currentKey; }
Window* Window::mainWindow() { return currentKey; }
Gtk::Window* Window::keyNonDocumentWindow() { return currentNonDocumentKey; }

void Window::trackNonDocumentWindow(Gtk::Window& window) {
    auto becameActive = [&window] {
        // Losing activity does not clear the non-document key; only hiding does.
        if (window.is_active()) currentNonDocumentKey = &window;
    };
    window.property_is_active().signal_changed().connect(becameActive);
    window.signal_show().connect([&window] { currentNonDocumentKey = &window; });
    window.signal_hide().connect([&window] {
        if (currentNonDocumentKey != &window) return;
        currentNonDocumentKey = nullptr;
        // When a document window is still recorded as key, it becomes keyWindow again without a
        // new signal.
        if (!currentKey) promoteNextKey();
    });
}

const std::vector<Window*>& Window::all() { return allWindows; }

WindowFrame* Window::frameForDialog(const Window* window) {
    // A named window's frame is used even while hidden, as long as the window is not closed.
    if (window && window->frame_ && !window->closed_) return window->frame_;
    if (auto* key = keyWindow(); key && key->frame_ && key->isVisible()) return key->frame_;
    for (auto it = keyHistory.rbegin(); it != keyHistory.rend(); ++it) {
        if ((*it)->isVisible()) return (*it)->frame_;
    }
    for (auto* shown : allWindows) {
        if (shown->isVisible()) return shown->frame_;
    }
    return nullptr;
}

void Window::dialogDidEnd(WindowFrame* frame) {
    // The dialog may have been the last thing on screen.
    Application::shared().windowsDidChange();
    if (!frame) return;
    // After the dialog's own teardown, which may have moved the focus; the frame is looked up
    // again, as it may have closed meanwhile.
    MainQueue::async([frame] {
        // The frame pointer is only compared, never dereferenced, until a live window is found
        // still attached to it.
        auto found = std::find_if(allWindows.begin(), allWindows.end(),
                                  [frame](Window* window) { return window->frame_ == frame; });
        if (found == allWindows.end() || !frame->get_visible()) return;
        if (auto* shown = frame->visibleWindow()) shown->signalDialogDidEnd().emit();
    });
}

}  // namespace quillmere::platform
