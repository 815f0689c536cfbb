// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Gio {
class SimpleActionGroup;
}
namespace quillmere::platform {
class Window;
}

namespace quillmere {

class AnimatedValue;
class DocumentTitleMenuButton;
class DocumentTabBar;
class EditModeButton;
class FeedbackOverlays;
class FindBar;
class FindController;
class ReadingView;
class SourceEditor;
class TransparentTitlebar;

// The content of a document window, from back to front: the window backdrop; the reading
// surface, or the source editor in its place while editing; a 52 px header with the tab strip or
// the title, the update button and the edit button; the find bar and the feedback overlays at the
// bottom. It switches between reading and editing, copies the whole text, finds in the document
// (its own commands, below), acts on the menu notifications meant for the key window, and
// keeps its tab group and the recent documents informed.
class DocumentView final : public Gtk::Overlay {
public:
    static constexpr int kHeaderHeight = 52;
    static constexpr int kMinimumWidth = 640;
    static constexpr int kMinimumHeight = 400;

    // The commands that act on this view's document: actions "doc.<name>" on the view, with the
    // keys that reach them anywhere in its window. The application's own commands are elsewhere.
    static constexpr const char* kCommandScope = "doc";
    struct Command final {
        std::string_view name;
        std::string_view accelerator;
    };
    [[nodiscard]] static const std::vector<Command>& commands();

    // Where the header puts its parts at a width.
    struct HeaderLayout final {
        // Wide enough for the update button's label.
        bool wide = false;
        // Room kept free for the update button.
        double updateReserve = 0;
        double tabStripTrailingPadding = 108;
        // On either side of the title, so it stays centred.
        double titleSidePadding = 100;

        [[nodiscard]] static HeaderLayout forWidth(double width, bool showsDocumentTabs, std::size_t tabCount,
                                                   bool updateOffered);
        friend bool operator==(const HeaderLayout&, const HeaderLayout&) = default;
    };

    DocumentView(platform::Window& window, MarkdownDocumentBinding binding,
                 std::optional<std::filesystem::path> fileURL);
    ~DocumentView() override;
    DocumentView(const DocumentView&) = delete;
    DocumentView& operator=(const DocumentView&) = delete;

    // The document published a change: re-read the binding and the file.
    void documentDidChange(const std::optional<std::filesystem::path>& fileURL);
    // The document's text took `change` (its file is the same): the editor applies the span, the
    // reader takes the whole text only when it shows.
    void documentDidEdit(const TextChange& change);

    // Switches between reading and editing (the edit button, Ctrl+E, the Write buttons).
    void toggleEditing();
    // Puts the whole text on the clipboard and confirms it with an overlay.
    void copyAllToClipboard();

    // A fresh "New Tab" window: no file and a blank text.
    [[nodiscard]] static bool isDefaultNoFileView(std::string_view text,
                                                  const std::optional<std::filesystem::path>& fileURL);
    // The tab strip shows in tab mode with two tabs or more.
    [[nodiscard]] static bool showsDocumentTabs(bool usesTabs, std::size_t tabCount);
    // Whether a view acts on a notification for the key window: when its window is known, only if
    // that window is key; before that, only while no window at all is key.
    [[nodiscard]] static bool isKeyWindowView(const platform::Window* documentWindow, const platform::Window* keyWindow,
                                              bool anyWindowIsKey);
    // The title of the window: the file's name, or "New Tab".
    [[nodiscard]] static std::string titleFor(const std::optional<std::filesystem::path>& fileURL);

    [[nodiscard]] bool isEditing() const { return isEditing_; }
    [[nodiscard]] bool isDefaultNoFileView() const;
    [[nodiscard]] bool showsDocumentTabs() const;
    [[nodiscard]] const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    // The window, once the view is in it.
    [[nodiscard]] platform::Window* documentWindow() const { return documentWindow_; }

    [[nodiscard]] ReadingView& readingView() { return *readingView_; }
    [[nodiscard]] SourceEditor& editor() { return *editor_; }
    [[nodiscard]] FeedbackOverlays& feedback() { return *feedback_; }
    [[nodiscard]] FindController& findController() { return *findController_; }
    [[nodiscard]] FindBar& findBar() { return *findBar_; }
    // Whether the find bar is on screen now (also while it is leaving).
    [[nodiscard]] bool showsFindBar() const;
    [[nodiscard]] EditModeButton& editModeButton();
    [[nodiscard]] DocumentTitleMenuButton& titleButton();
    // Whether the window's document has unsaved changes, as the title shows it.
    [[nodiscard]] bool isDocumentEdited() const;
    [[nodiscard]] DocumentTabBar& tabStrip();
    // The parts of the header as they show now.
    [[nodiscard]] bool showsTitle() const;
    [[nodiscard]] bool showsEditModeButton() const;
    [[nodiscard]] const HeaderLayout& headerLayout() const;

    // The header lays out its parts; defined with the view.
    class Header;

private:
    void build();
    void windowResolved();
    void lookUpTabs();
    void settingChanged(const std::string& key);
    void applyBackdrop();
    void applyEditorSettings();
    void refreshChrome();
    void applySourceChange(const TextChange& change);
    [[nodiscard]] bool isKeyWindowView() const;
    void buildFind();
    void installCommands();
    void refreshCommands();
    void toggleFind();
    void findVisibilityChanged();
    void placeFindBar(double progress);
    // Gives the keyboard to the surface that shows: the editor, or the page for scrolling.
    void focusSurface();
    // True when the keyboard is in this view's find field.
    [[nodiscard]] bool findHasFocus() const;
    [[nodiscard]] const std::string& text() const;

    // Borrowed
    platform::Window& window_;
    platform::Window* documentWindow_ = nullptr;

    // Child widgets
    // Child widgets; the view's own are destroyed here while still alive, the title bar and the
    // overlays by GTK.
    Gtk::Box backdrop_;
    Gtk::Overlay content_;
    std::unique_ptr<ReadingView> readingView_;
    std::unique_ptr<SourceEditor> editor_;
    std::unique_ptr<Header> header_;
    TransparentTitlebar* titlebar_ = nullptr;
    FeedbackOverlays* feedback_ = nullptr;
    FindBar* findBar_ = nullptr;

    // Owned
    // Shared with the find bar; the reader and the editor hold it weakly.
    std::shared_ptr<FindController> findController_;
    std::unique_ptr<AnimatedValue> findBarPresence_;
    bool findBarLeaving_ = false;
    platform::ScopedConnection findChanged_;
    Glib::RefPtr<Gio::SimpleActionGroup> commands_;
    MarkdownDocumentBinding binding_;
    // Set when the document publishes the edit the editor is reporting.
    bool editTaken_ = false;
    std::optional<std::filesystem::path> fileURL_;
    bool isEditing_ = false;
    // The reader has not yet been given the text as edited while the editor showed.
    bool readerBehind_ = false;
    platform::ScopedConnection settingsChanged_;
    platform::ScopedConnection tabItemsChanged_;
    platform::ScopedConnection dialogEnded_;
    platform::ScopedConnection updatesChanged_;
    platform::NotificationCenter::Observer toggleEditModeObserver_;
    platform::NotificationCenter::Observer copyAllObserver_;
    platform::NotificationCenter::Observer tabGroupsObserver_;
    // Blocks queued on the main queue hold this weakly and do nothing once the view is gone.
    std::shared_ptr<DocumentView*> lifetime_ = std::make_shared<DocumentView*>(this);
};

}  // namespace quillmere
