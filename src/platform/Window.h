// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {

class UndoManager;
class Window;
class WindowFrame;

// What a window asks of whoever controls it.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // False keeps the window open (its controller may close it later).
    virtual bool windowShouldClose(Window& window) = 0;
    virtual UndoManager* windowWillReturnUndoManager(Window& window) = 0;
};

// A logical window: a page with a content widget, title, represented file, edited marker,
// attached sheet and visible/key state. It is shown as a page of a WindowFrame (a toplevel);
// several windows may share one frame, which shows only one of them.
class Window final : public sigc::trackable {
public:
    explicit Window(std::string tabbingIdentifier = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Unique for the process; never reused, so it may stand for a window that is gone.
    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] const std::string& tabbingIdentifier() const { return tabbingIdentifier_; }
    void setTabbingIdentifier(std::string identifier) { tabbingIdentifier_ = std::move(identifier); }

    // The page widget that frames hold; content goes inside it.
    [[nodiscard]] Gtk::Box& page() { return page_; }
    void setContent(Gtk::Widget& content);

    [[nodiscard]] const std::string& title() const { return title_; }
    void setTitle(std::string title);
    [[nodiscard]] const std::optional<std::filesystem::path>& representedFile() const { return representedFile_; }
    void setRepresentedFile(std::optional<std::filesystem::path> file);
    [[nodiscard]] bool isDocumentEdited() const { return edited_; }
    void setDocumentEdited(bool edited);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    void setContentSize(int width, int height);
    void setMinSize(int width, int height);
    [[nodiscard]] int minWidth() const { return minWidth_; }
    [[nodiscard]] int minHeight() const { return minHeight_; }

    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }
    [[nodiscard]] WindowDelegate* delegate() const { return delegate_; }
    [[nodiscard]] UndoManager* undoManager();

    // Visible: ordered in and shown by its frame.
    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] bool isKeyWindow() const { return keyWindow() == this; }
    [[nodiscard]] WindowFrame* frame() const { return frame_; }
    // Its frame is minimized by the window manager.
    [[nodiscard]] bool isMiniaturized() const;

    // Shows the window in its frame (making one when it has none), presents it and makes it key.
    void makeKeyAndOrderFront();
    // Shows it in its frame without taking key status from `key` (a non-document window).
    void orderBelow(Gtk::Window& key);
    // Hides the window; its frame hides when nothing in it is shown.
    void orderOut();
    // Takes the other window's frame: moves into the same toplevel, with its size.
    void takeFrameOf(const Window& other);
    // Leaves a frame it shares with other windows for one of its own; shown or not as before.
    void takeOwnFrame();

    // The close button path: asks the delegate, then closes.
    void performClose();
    // Closes for good: announces willClose and leaves its frame.
    void close();
    [[nodiscard]] bool isClosed() const { return closed_; }

    // A sheet: a modal dialog transient for this window's frame, recorded until it ends.
    void beginSheet(Gtk::Window& sheet);
    // The sheet while it is shown; a dialog that was destroyed without hiding is no sheet.
    [[nodiscard]] Gtk::Window* attachedSheet() const;
    // A sheet or a file panel attached to this window is up.
    [[nodiscard]] bool hasAttachedSheet() const { return attachedSheet() || panels_ > 0; }
    // File panels are not toplevels of ours; they count as sheets while they run.
    void beginPanel() { ++panels_; }
    void endPanel() {
        if (panels_ > 0) --panels_;
    }

    // Changes of title, represented file, edited marker.
    sigc::signal<void()>& signalChanged() { return changed_; }
    // A dialog over this window's frame went away: the content takes the keyboard back.
    sigc::signal<void()>& signalDialogDidEnd() { return dialogDidEnd_; }

    // The frame a dialog about `window` stands over: its own, else the key window's, else that of
    // the most recently key window still shown. None when no document window is shown.
    [[nodiscard]] static WindowFrame* frameForDialog(const Window* window = nullptr);
    // Called by dialogs as they end over `frame` (which may be gone by then): its shown window
    // hears signalDialogDidEnd on a later turn.
    static void dialogDidEnd(WindowFrame* frame);

    // Process-wide window notifications.
    static sigc::signal<void(Window&)>& signalWillClose();
    static sigc::signal<void(Window&)>& signalDidBecomeKey();

    // The key window: the shown page of the active frame; none while a non-document window is key.
    [[nodiscard]] static Window* keyWindow();
    // The main window: the document window most recently key, also while a non-document window
    // (settings) is key; none once it went away and no other was key since.
    [[nodiscard]] static Window* mainWindow();
    // The time of the input event during which a window was last made key and ordered front
    // (Ctrl+N, a click on a tab); 0 before any.
    [[nodiscard]] static std::uint32_t keyChosenAt();
    // Frames tell of every key press, before the application's shortcuts see it.
    static void noteKeyPress(std::uint32_t time);
    // The active non-document window (settings), if that is what is key.
    [[nodiscard]] static Gtk::Window* keyNonDocumentWindow();
    // Non-document windows report when they become active or go away.
    static void trackNonDocumentWindow(Gtk::Window& window);
    [[nodiscard]] static const std::vector<Window*>& all();

private:
    friend class WindowFrame;
    void attachFrame(WindowFrame* frame) { frame_ = frame; }
    void becomeKey();
    void ensureFrame();

    std::uint64_t id_;
    std::string tabbingIdentifier_;
    Gtk::Box page_;
    std::string title_;
    std::optional<std::filesystem::path> representedFile_;
    bool edited_ = false;
    int width_ = 1040;
    int height_ = 760;
    int minWidth_ = 0;
    int minHeight_ = 0;
    bool orderedIn_ = false;
    bool closed_ = false;
    WindowDelegate* delegate_ = nullptr;
    WindowFrame* frame_ = nullptr;
    void forgetSheet();

    // Cleared by GObject when the dialog is finalized.
    GtkWindow* sheet_ = nullptr;
    int panels_ = 0;
    sigc::connection sheetHidden_;
    sigc::signal<void()> changed_;
    sigc::signal<void()> dialogDidEnd_;
};

}  // namespace quillmere::platform
