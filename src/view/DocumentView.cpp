// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/DocumentView.h"

#include "documents/Notifications.h"
#include "platform/AnimatedValue.h"
#include "platform/DocumentController.h"
#include "platform/Document.h"
#include "platform/MainQueue.h"
#include "platform/Memory.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "settings/Settings.h"
#include "tabs/DocumentTabBar.h"
#include "tabs/DocumentTabs.h"
#include "view/DocumentTitleMenuButton.h"
#include "view/EditModeButton.h"
#include "view/FeedbackOverlays.h"
#include "view/FindBar.h"
#include "view/FindController.h"
#include "view/ReadingStyle.h"
#include "view/ReadingView.h"
#include "view/SourceEditor.h"
#include "view/TransparentTitlebar.h"
#include "view/ViewStyle.h"
#include "updates/AppUpdates.h"
#include "updates/HeaderUpdateButton.h"

#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillmere {

namespace {

// The header counts as wide only from this window width up and, while tabs show, only if every tab
// also fits at kTabWidth after kTabStripReserve is set aside (see forWidth).
constexpr double kWideHeader = 1100;
// With tabs shown at 1100 px, 1100 − 270 = 830 leaves room for 4 tabs (720) but not 5 (900), so a
// fifth tab makes the header narrow.
constexpr double kTabStripReserve = 270;
constexpr double kTabWidth = 180;
// Added to both paddings only while an update is offered: the wide reserve leaves room for the
// update button with its label, the narrow one for the button alone.
constexpr double kWideUpdateReserve = 154;
constexpr double kNarrowUpdateReserve = 36;
// Room kept clear at the tab strip's trailing end before the update reserve is added.
constexpr double kTabStripPadding = 108;
// Room kept clear at each side of the title before the update reserve is added; the title is also
// bounded by its neighbours in size_allocate_vfunc.
constexpr double kTitlePadding = 100;
// Kept clear after the trailing buttons; measure_vfunc adds it to their width so the buttons
// always fit.
constexpr int kTrailingPadding = 14;
constexpr int kTrailingSpacing = 4;
// The least room between the title and the controls at either side of it.
constexpr double kTitleGap = 8;
// Length of the ease-out fade that Header::fade gives the tab strip, the title and the edit
// button.
constexpr std::chrono::milliseconds kHeaderFade{180};

// The find bar sits 12 px above the bottom edge and 12 px in from the sides. It comes in from
// 10 px lower with a spring and leaves 8 px down, fading both ways.
constexpr int kFindBarInset = 12;
// placeFindBar scales these by how far the bar is from its resting place, so the offset shrinks to
// zero as progress reaches 1.
constexpr double kFindBarEnterOffset = 10;
constexpr double kFindBarLeaveOffset = 8;
constexpr AnimatedValue::Spring kFindBarSpring{.response = 0.22, .dampingFraction = 0.82};
// Length of the ease-out that runs progress down to 0 before the bar is made invisible.
constexpr std::chrono::milliseconds kFindBarHide{180};

// Sets the GTK accessible hidden state, so a widget that has faded out or turned transparent is
// also left out for assistive technology while it stays in the widget tree.
void setHiddenFromAccessibility(Gtk::Widget& widget, bool hidden) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, hidden, -1);
}

// Measures a child at its natural size.
void naturalSize(const Gtk::Widget& widget, int& width, int& height) {
    int minimum = 0;
    int ignored = 0;
    // The width is asked with no height constraint, then the height is asked for that natural
    // width; both minimums and the baselines are discarded.
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, ignored, ignored);
    widget.measure(Gtk::Orientation::VERTICAL, width, minimum, height, ignored, ignored);
}

}  // namespace

// The header's content between the window controls: the tab strip and the title share the band,
// the update and edit buttons sit at its trailing end. Its paddings follow its width.
class DocumentView::Header final : public Gtk::Widget {
public:
    // The update and edit buttons are managed and appended to the trailing box, which owns them;
    // the header keeps only references. Each AnimatedValue writes its value straight into one
    // child's opacity.
    explicit Header(std::function<void()> toggleEditing)
        : tabStrip_("New Tab"),
          trailing_(Gtk::Orientation::HORIZONTAL, kTrailingSpacing),
          updateButton_(*Gtk::make_managed<HeaderUpdateButton>(AppUpdates::shared())),
          editButton_(*Gtk::make_managed<EditModeButton>(std::move(toggleEditing))),
          titleOpacity_(*this, 1, [this](double value) { title_.set_opacity(value); }),
          tabStripOpacity_(*this, 0, [this](double value) { tabStrip_.set_opacity(value); }),
          editButtonOpacity_(*this, 1, [this](double value) { editButton_.set_opacity(value); }) {
        set_hexpand(true);
        add_css_class("quillmere-document-header");
        // Faded in while the group has more than one tab.
        tabStrip_.set_opacity(0);
        // Until shown it takes no clicks and is hidden from accessibility, matching the opacity of
        // 0 above; fade sets both again on every apply.
        tabStrip_.set_can_target(false);
        setHiddenFromAccessibility(tabStrip_, true);
        trailing_.set_valign(Gtk::Align::CENTER);
        trailing_.append(updateButton_);
        trailing_.append(editButton_);
        // Parented in this order, so GTK's default snapshot draws the title and the trailing
        // buttons over the tab strip where they overlap.
        tabStrip_.set_parent(*this);
        title_.set_parent(*this);
        trailing_.set_parent(*this);
    }

    // The children are plain members, not GTK-managed, so they must be unparented before they are
    // destroyed.
    ~Header() override { unparentChildren(); }

    Header(const Header&) = delete;
    Header& operator=(const Header&) = delete;

    // Everything the header shows; DocumentView::refreshChrome builds a fresh one on each refresh
    // and hands it to apply.
    struct State final {
        std::string title;
        bool isEdited = false;
        std::optional<std::filesystem::path> fileURL;
        platform::Window* window = nullptr;
        bool showsDocumentTabs = false;
        std::size_t tabCount = 0;
        bool updateOffered = false;
        bool showsTitle = true;
        bool showsEditButton = true;
        bool isEditing = false;
        bool returnsToNewTab = false;
    };

    // Pushes the title, the edited mark, the file and the window to the title button, the title to
    // the tab strip as its fallback, and the edit mode to the edit button, then fades the three
    // parts.
    void apply(const State& state) {
        title_.update(state.title, state.isEdited, state.fileURL, state.window);
        tabStrip_.setFallbackTitle(state.title);
        editButton_.update(state.isEditing, state.returnsToNewTab);
        // Fades land at once while animations are off or the header is not on screen.
        fade(tabStrip_, tabStripOpacity_, state.showsDocumentTabs, !first_);
        fade(title_, titleOpacity_, state.showsTitle, !first_);
        fade(editButton_, editButtonOpacity_, state.showsEditButton, !first_);
        // Only these fields change where the children go; a new title or edit mode alone does not
        // ask for a new allocation.
        const bool layoutChanged = state.showsDocumentTabs != state_.showsDocumentTabs ||
                                   state.tabCount != state_.tabCount || state.updateOffered != state_.updateOffered;
        state_ = state;
        first_ = false;
        if (layoutChanged) queue_allocate();
    }

    [[nodiscard]] const State& state() const { return state_; }
    [[nodiscard]] const HeaderLayout& layout() const { return layout_; }
    [[nodiscard]] EditModeButton& editButton() { return editButton_; }
    [[nodiscard]] DocumentTitleMenuButton& titleButton() { return title_; }
    [[nodiscard]] DocumentTabBar& tabStrip() { return tabStrip_; }

protected:
    // The height is fixed, so the width never depends on it.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimumBaseline = naturalBaseline = -1;
        if (orientation == Gtk::Orientation::VERTICAL) {
            // Always kHeaderHeight tall, whatever width is offered.
            minimum = natural = kHeaderHeight;
            return;
        }
        int width = 0;
        int height = 0;
        naturalSize(trailing_, width, height);
        // Only the trailing buttons and their padding are asked for; the tab strip and the title
        // take whatever width remains.
        minimum = natural = width + kTrailingPadding;
    }

    // Everything is placed in the header's own coordinates, but measured against the window.
    // Example: a header 840 px wide starting 80 px into a 1000 px window has 80 px of window
    // controls after it.
    void size_allocate_vfunc(int width, int height, int) override {
        // The window controls sit at either side of the band: the layout follows the window's
        // width, and the title is centred on the window, not on the space between them.
        double left = 0;
        double windowWidth = width;
        if (auto* root = get_root()) {
            auto* rootWidget = dynamic_cast<Gtk::Widget*>(root);
            graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
            graphene_point_t inRoot;
            // If the point cannot be mapped to the root, the header is laid out as though it
            // filled the window from its left edge.
            if (rootWidget && gtk_widget_compute_point(gobj(), rootWidget->gobj(), &origin, &inRoot)) {
                left = inRoot.x;
                windowWidth = std::max<double>(width, rootWidget->get_width());
            }
        }
        // Uses the window's width, so wide and narrow switch at the same window size however much
        // room the window controls take.
        layout_ = HeaderLayout::forWidth(windowWidth, state_.showsDocumentTabs, state_.tabCount, state_.updateOffered);
        // The button's label follows the width; its size may not change during this allocation.
        if (updateButton_.showsLabel() != layout_.wide) {
            // Deferred to the main queue; the weak pointer expires with alive_ when the header is
            // destroyed, so a late call does nothing. The changed label alters the trailing box's
            // natural width and so the next measure.
            platform::MainQueue::async([this, alive = std::weak_ptr<bool>(alive_), wide = layout_.wide] {
                if (alive.lock()) updateButton_.setShowsLabel(wide);
            });
        }
        // Gives a child the header's full height at x with width w, floored to 0; a baseline of -1
        // means none.
        const auto place = [height](Gtk::Widget& child, double x, double w) {
            const Gtk::Allocation allocation(static_cast<int>(x), 0, std::max(0, static_cast<int>(w)), height);
            child.size_allocate(allocation, -1);
        };
        // Width of the window past the header's trailing edge, i.e. the controls at the far end:
        // 1000 − 80 − 840 = 80 in the example above.
        const double endControls = windowWidth - left - width;
        int trailingWidth = 0;
        int trailingHeight = 0;
        naturalSize(trailing_, trailingWidth, trailingHeight);
        // The trailing box is right-aligned, kTrailingPadding in from the header's end: with a 60
        // px box in an 840 px header it starts at 766.
        const double trailingX = width - kTrailingPadding - trailingWidth;
        // The strip ends before the header's own trailing buttons.
        place(tabStrip_, 0,
              std::min({static_cast<double>(width), width - layout_.tabStripTrailingPadding + endControls, trailingX}));
        // The window's centre in header coordinates: 1000 / 2 − 80 = 420.
        const double centre = windowWidth / 2 - left;
        // A long title ellipsizes before it reaches the leading controls or the trailing buttons.
        const double half = std::max(0.0, std::min({windowWidth / 2 - layout_.titleSidePadding, centre - kTitleGap,
                                                    trailingX - kTitleGap - centre}));
        place(title_, centre - half, 2 * half);
        place(trailing_, trailingX, trailingWidth);
    }

private:
    // Only children still parented to this header are unparented, so a child already taken away is
    // left alone.
    void unparentChildren() {
        for (Gtk::Widget* child : {static_cast<Gtk::Widget*>(&trailing_), static_cast<Gtk::Widget*>(&title_),
                                   static_cast<Gtk::Widget*>(&tabStrip_)}) {
            if (child->get_parent() == this) child->unparent();
        }
    }

    // Targeting and accessibility change at once, so a part that is fading out stops taking clicks
    // immediately; the opacity is left alone when it is already heading for the target, so a
    // repeated apply does not restart a running fade.
    static void fade(Gtk::Widget& widget, AnimatedValue& opacity, bool shown, bool animate) {
        widget.set_can_target(shown);
        setHiddenFromAccessibility(widget, !shown);
        const double target = shown ? 1 : 0;
        if (opacity.target() == target) return;
        if (animate) opacity.easeOutTo(target, kHeaderFade);
        else opacity.jumpTo(target);
    }

    // Child widgets
    DocumentTabBar tabStrip_;
    DocumentTitleMenuButton title_;
    Gtk::Box trailing_;
    // References to the managed buttons inside trailing_, which owns them.
    HeaderUpdateButton& updateButton_;
    EditModeButton& editButton_;

    // Owned
    AnimatedValue titleOpacity_;
    AnimatedValue tabStripOpacity_;
    AnimatedValue editButtonOpacity_;
    State state_;
    HeaderLayout layout_;
    // True until the first apply, whose fades jump instead of animating.
    bool first_ = true;
    // Its weak pointers, captured by deferred work, expire when the header is destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Example: width 1200 with 3 tabs shown gives 1200 − 270 = 930 ≥ 540, so wide; with an update
// offered the reserve is 154, the tab strip padding 262 and the title padding 254. Without an
// update they are 0, 108 and 100. When tabs are not shown, tabCount is ignored.
DocumentView::HeaderLayout DocumentView::HeaderLayout::forWidth(double width, bool showsDocumentTabs,
                                                                std::size_t tabCount, bool updateOffered) {
    HeaderLayout layout;
    layout.wide = width >= kWideHeader &&
                  (!showsDocumentTabs || width - kTabStripReserve >= static_cast<double>(tabCount) * kTabWidth);
    layout.updateReserve = !updateOffered ? 0 : layout.wide ? kWideUpdateReserve : kNarrowUpdateReserve;
    layout.tabStripTrailingPadding = layout.updateReserve + kTabStripPadding;
    layout.titleSidePadding = layout.updateReserve + kTitlePadding;
    return layout;
}

DocumentView::DocumentView(platform::Window& window, MarkdownDocumentBinding binding,
                           std::optional<std::filesystem::path> fileURL)
    : window_(window),
      findController_(FindController::create()),
      binding_(std::move(binding)),
      fileURL_(std::move(fileURL)) {
    // Built first, so feedback_ and the header already exist when the observers below can fire.
    build();

    auto& defaults = platform::UserDefaults::standard();
    settingsChanged_ = defaults.signalChanged().connect(sigc::mem_fun(*this, &DocumentView::settingChanged));
    auto& center = platform::NotificationCenter::defaultCenter();
    // These notifications reach every view; only the view whose window is key acts on them.
    toggleEditModeObserver_ = center.addObserver(notifications::kToggleEditMode, [this] {
        if (isKeyWindowView()) toggleEditing();
    });
    copyAllObserver_ = center.addObserver(notifications::kCopyAllDocumentText, [this] {
        if (isKeyWindowView()) copyAllToClipboard();
    });
    tabGroupsObserver_ = center.addObserver(notifications::kDocumentTabGroupsDidChange, [this] {
        // Ignored until the window has been resolved; windowResolved looks the tabs up itself.
        if (documentWindow_) lookUpTabs();
    });
    // GTK gives the frame's focus back to where it was before the dialog, which for a command
    // from the menu is the menu button.
    dialogEnded_ = window_.signalDialogDidEnd().connect([this] {
        if (!findHasFocus()) focusSurface();
    });
    auto& updates = AppUpdates::shared();
    updatesChanged_ = updates.signalChanged().connect([this, &updates] {
        if (feedback_) feedback_->setUpdateComplete(updates.showUpdateComplete());
        refreshChrome();
    });
    // Picks up an update completion already pending before this view existed; later ones arrive
    // through the signal above.
    if (feedback_ && updates.showUpdateComplete()) feedback_->setUpdateComplete(true);
    lookUpTabs();
}

DocumentView::~DocumentView() = default;

// Overlays stack in the order they are added: the content with its editor and titlebar, then the
// find bar, then the feedback overlays on top.
void DocumentView::build() {
    set_size_request(kMinimumWidth, kMinimumHeight);
    set_hexpand(true);
    set_vexpand(true);

    ViewStyle::ensureInstalled();
    backdrop_.add_css_class("quillmere-backdrop");
    if (ReadingView::needsOpaquePage()) backdrop_.add_css_class("opaque");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    set_child(backdrop_);
    applyBackdrop();

    readingView_ = std::make_unique<ReadingView>();
    readingView_->setDocumentWindow(&window_);
    readingView_->setOnStartWriting([this] { toggleEditing(); });
    // A tab seen for the first time comes forward before its reader exists, and GTK hands the
    // focus to the first header button: the page takes it once it settles, as on later visits.
    readingView_->setOnReaderMade([this] {
        // The weak pointer expires with lifetime_, so a view destroyed before this runs is
        // skipped. Focus moves to the page only when nothing mapped holds it, or when it sits
        // inside this view but not in the find field.
        platform::MainQueue::async([this, alive = std::weak_ptr<DocumentView*>(lifetime_)] {
            auto* root = alive.expired() ? nullptr : get_root();
            auto* focus = root ? root->get_focus() : nullptr;
            if (!root || isEditing_ || !get_mapped()) return;
            if (!focus || !focus->get_mapped() || (focus->is_ancestor(*this) && !findHasFocus())) focusSurface();
        });
    });
    readingView_->setOnSourceChange([this](const TextChange& change) { applySourceChange(change); });
    // The reader and the editor share one copy of the text: the editor makes its own once it shows.
    const SharedText shared = text::share(platform::Memory::copy(text()));
    readingView_->update(shared, fileURL_);
    readingView_->set_valign(Gtk::Align::FILL);
    content_.set_child(*readingView_);

    editor_ = std::make_unique<SourceEditor>();
    editor_->set_margin_top(kHeaderHeight);
    editor_->set_visible(false);
    editor_->setText(shared);
    // editTaken_ is set only by documentDidEdit, so an edit counts as taken only when the document
    // reports it back before change returns.
    editor_->setChangeBinding([this](const TextChange& change, EditOrigin origin) {
        editTaken_ = false;
        binding_.change(change, origin);
        // An edit the document did not take: the editor shows the document's text again.
        if (!editTaken_) editor_->setText(text());
    });
    gtk_accessible_update_property(GTK_ACCESSIBLE(editor_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Markdown source",
                                   -1);
    applyEditorSettings();
    content_.add_overlay(*editor_);

    // The edit button in the header toggles the mode just like the notification and the reader's
    // start-writing call.
    header_ = std::make_unique<Header>([this] { toggleEditing(); });
    titlebar_ = Gtk::make_managed<TransparentTitlebar>(window_);
    titlebar_->setContent(*header_);
    titlebar_->set_valign(Gtk::Align::START);
    titlebar_->set_size_request(-1, kHeaderHeight);
    // windowResolved runs once the titlebar knows the window; until then isDocumentEdited reports
    // false and the tab lookup is not yet registered.
    titlebar_->update(fileURL_, titleFor(fileURL_), [this](platform::Window&) { windowResolved(); });
    content_.add_overlay(*titlebar_);

    content_.set_hexpand(true);
    content_.set_vexpand(true);
    add_overlay(content_);

    // Under the feedback overlays, which take no clicks.
    buildFind();

    feedback_ = Gtk::make_managed<FeedbackOverlays>();
    feedback_->set_margin_bottom(12);
    add_overlay(*feedback_);

    // Runs once every part exists, because it touches the reader, the header and the tab owner.
    refreshChrome();
}

// The text counts as changed when the reader was left behind during editing or its source differs
// from the document's; then both surfaces get one new shared copy.
void DocumentView::documentDidChange(const std::optional<std::filesystem::path>& fileURL) {
    const bool fileChanged = fileURL != fileURL_;
    fileURL_ = fileURL;
    const std::string& current = text();
    const bool textChanged = readerBehind_ || current != readingView_->source();
    readerBehind_ = false;

    if (textChanged) {
        const SharedText shared = text::share(platform::Memory::copy(current));
        readingView_->update(shared, fileURL_);
        editor_->setText(shared);
    } else if (fileChanged) {
        // Only the file moved: the reader keeps its source and learns the new location.
        readingView_->update(readingView_->sharedSource(), fileURL_);
    }
    if (fileChanged) {
        titlebar_->update(fileURL_, titleFor(fileURL_), [this](platform::Window&) { windowResolved(); });
        // Saved as, or moved: the new path is the recent one.
        if (fileURL_) platform::DocumentController::noteNewRecentDocumentURL(*fileURL_);
    }
    refreshChrome();
    // The tab strip follows the document: a title, an edited mark or the text changed.
    DocumentTabs::owner(window_).refresh();
}

// Marks the edit as taken for the editor's change binding, then gives the editor the change itself
// rather than the whole text.
void DocumentView::documentDidEdit(const TextChange& change) {
    editTaken_ = true;
    editor_->applyChange(change);
    // The reader renders the whole text: while the editor shows, it gets it once on leaving.
    if (isEditing_) readerBehind_ = true;
    else readingView_->update(text(), fileURL_, change);
    refreshChrome();
    DocumentTabs::owner(window_).refresh();
}

// Flips the mode, then shows the matching surface, moves the focus, refreshes the header and the
// feedback overlays, and finally moves find's search.
void DocumentView::toggleEditing() {
    isEditing_ = !isEditing_;
    // The reading surface stays in place, transparent and inert, so the page is kept.
    readingView_->set_opacity(isEditing_ ? 0 : 1);
    readingView_->set_can_target(!isEditing_);
    setHiddenFromAccessibility(*readingView_, isEditing_);
    // Catches the reader up with every edit it skipped while the editor showed.
    if (!isEditing_ && readerBehind_) {
        readerBehind_ = false;
        readingView_->update(text(), fileURL_);
    }
    readingView_->setActive(!isEditing_);
    editor_->set_visible(isEditing_);

    if (isEditing_) {
        editor_->setFocused(true);
        // The caret starts at the top of the text, unless find is about to choose a match.
        if (!findController_->isVisible()) {
            // Deferred so it runs after the editor is shown and focused; it does nothing if the
            // view is gone or editing ended first.
            platform::MainQueue::async([weak = std::weak_ptr<DocumentView*>(lifetime_)] {
                const auto alive = weak.lock();
                if (!alive || !(*alive)->isEditing_) return;
                auto& editor = *(*alive)->editor_;
                editor.setSelection({});
                editor.scrollToRange({});
            });
        }
    } else {
        editor_->setFocused(false);
        // Leaving the editor hands the keyboard to the page, for scrolling; the hidden editor
        // would otherwise pass it on to the header's buttons.
        if (!findHasFocus()) focusSurface();
    }
    refreshChrome();
    feedback_->editingDidToggle(isEditing_, isDefaultNoFileView());
    // Find moves its search to the surface now shown.
    findController_->setIsEditing(isEditing_);
}

// Copies the document's text, not the reader's or the editor's, and shows the copy feedback.
void DocumentView::copyAllToClipboard() {
    platform::Pasteboard::setString(text());
    feedback_->textWasCopied();
}

// The untouched new tab: no file and a text the reader counts as blank.
bool DocumentView::isDefaultNoFileView(std::string_view text, const std::optional<std::filesystem::path>& fileURL) {
    return !fileURL && ReadingView::isBlank(text);
}

// A single tab shows no strip: 1 tab gives false even with tabs on.
bool DocumentView::showsDocumentTabs(bool usesTabs, std::size_t tabCount) { return usesTabs && tabCount > 1; }

// A view with a window acts only when that window is key; one without a window acts only while no
// window of either kind is key.
bool DocumentView::isKeyWindowView(const platform::Window* documentWindow, const platform::Window* keyWindow,
                                   bool anyWindowIsKey) {
    if (documentWindow) return keyWindow == documentWindow;
    return !anyWindowIsKey;
}

// The file's last path component, or "New Tab" without a file.
std::string DocumentView::titleFor(const std::optional<std::filesystem::path>& fileURL) {
    return fileURL ? fileURL->filename().string() : std::string("New Tab");
}

bool DocumentView::isDefaultNoFileView() const { return isDefaultNoFileView(text(), fileURL_); }

bool DocumentView::showsDocumentTabs() const {
    return showsDocumentTabs(Settings::usesTabs(), DocumentTabs::owner(window_).items().size());
}

EditModeButton& DocumentView::editModeButton() { return header_->editButton(); }

DocumentTitleMenuButton& DocumentView::titleButton() { return header_->titleButton(); }

// Asks the shared controller's document for this window first and falls back to the window's own
// flag when there is no controller or no document for it.
bool DocumentView::isDocumentEdited() const {
    // Unknown until the window is.
    if (!documentWindow_) return false;
    if (platform::DocumentController::hasShared()) {
        if (auto document = platform::DocumentController::shared().documentForWindow(*documentWindow_))
            return document->isDocumentEdited();
    }
    return documentWindow_->isDocumentEdited();
}
DocumentTabBar& DocumentView::tabStrip() { return header_->tabStrip(); }

bool DocumentView::showsFindBar() const { return findBar_->get_visible(); }

bool DocumentView::showsTitle() const { return header_->state().showsTitle; }

bool DocumentView::showsEditModeButton() const { return header_->state().showsEditButton; }

const DocumentView::HeaderLayout& DocumentView::headerLayout() const { return header_->layout(); }

// Registration is deferred, but the tabs are looked up both now and after registration, so the
// header follows either state.
void DocumentView::windowResolved() {
    documentWindow_ = &window_;
    lookUpTabs();
    // Joining a group may move the window to another frame: not from inside this one's rooting.
    platform::MainQueue::async([weak = std::weak_ptr<DocumentView*>(lifetime_)] {
        const auto alive = weak.lock();
        if (!alive) return;
        auto& view = **alive;
        const WindowOpeningMode mode =
            Settings::usesTabs() ? WindowOpeningMode::tabbed : WindowOpeningMode::separateWindows;
        DocumentTabs::owner(view.window_).registerWindow(view.window_, mode);
        view.lookUpTabs();
    });
}

// Connects to the owner's item changes so the header refreshes on any tab change, points the strip
// at the owner, then refreshes now.
void DocumentView::lookUpTabs() {
    auto& tabs = DocumentTabs::owner(window_);
    tabItemsChanged_ = tabs.signalItemsChanged().connect([this] { refreshChrome(); });
    header_->tabStrip().setTabs(&tabs);
    refreshChrome();
}

// Routes each key to the one part it affects; other keys are ignored.
void DocumentView::settingChanged(const std::string& key) {
    if (key == Settings::kBackgroundStyle) applyBackdrop();
    if (key == Settings::kFontSize || key == Settings::kReadingWidth) applyEditorSettings();
    if (key == Settings::kWindowOpeningMode) refreshChrome();
}

// Removes the opposite class before adding, so once applied exactly one of solid and translucent
// is set.
void DocumentView::applyBackdrop() {
    const bool solid = Settings::isSolidBackdrop();
    backdrop_.remove_css_class(solid ? "translucent" : "solid");
    backdrop_.add_css_class(solid ? "solid" : "translucent");
}

void DocumentView::applyEditorSettings() {
    editor_->setFontSize(Settings::fontSize());
    editor_->setReadingWidth(Settings::readingWidth());
}

// Builds the header's whole state from the document, the settings, the tab owner and the update
// service, then applies it.
void DocumentView::refreshChrome() {
    const bool noFileView = isDefaultNoFileView();
    const bool tabs = showsDocumentTabs();
    // The page runs up under the header only on the untouched new tab without tabs.
    readingView_->set_margin_top(noFileView && !tabs ? 0 : kHeaderHeight);
    readingView_->setShowsDocumentTabs(tabs);

    Header::State state;
    state.title = titleFor(fileURL_);
    state.isEdited = isDocumentEdited();
    state.fileURL = fileURL_;
    state.window = documentWindow_;
    state.showsDocumentTabs = tabs;
    state.tabCount = DocumentTabs::owner(window_).items().size();
    state.updateOffered = AppUpdates::shared().availableVersion().has_value();
    // The title hides while tabs show, since the strip names each tab, and on the untouched new
    // tab while reading; the edit button hides only in the second case.
    state.showsTitle = !tabs && !(noFileView && !isEditing_);
    state.showsEditButton = !(noFileView && !isEditing_);
    state.isEditing = isEditing_;
    state.returnsToNewTab = noFileView;
    header_->apply(state);
}

// Passes a change from the reader on only when the reader is up to date and the replaced range
// reads the same in both texts. Example: both "abc", offset 1 and 1 removed compare "b" with "b",
// so it passes.
void DocumentView::applySourceChange(const TextChange& change) {
    // Only an edit of the text as it still is: the reader holds the document's text.
    const std::string& current = text();
    const std::string& shown = readingView_->source();
    if (readerBehind_ || current.size() != shown.size() || change.offset + change.removed > current.size() ||
        current.compare(change.offset, change.removed, shown, change.offset, change.removed) != 0) {
        return;
    }
    binding_.change(change, {});
}

bool DocumentView::isKeyWindowView() const {
    const platform::Window* key = platform::Window::keyWindow();
    // A key non-document window also counts, so a view without a window stays inactive while one
    // is key.
    const bool anyKey = key || platform::Window::keyNonDocumentWindow();
    return isKeyWindowView(documentWindow_, key, anyKey);
}

const std::string& DocumentView::text() const { return binding_.get().text; }

// The reader, the editor and the bar share one controller; only its visibility changes matter
// here.
void DocumentView::buildFind() {
    readingView_->setFindController(findController_);
    editor_->setFindController(findController_);

    findBar_ = Gtk::make_managed<FindBar>(findController_);
    findBar_->set_halign(Gtk::Align::CENTER);
    findBar_->set_valign(Gtk::Align::END);
    findBar_->set_margin_start(kFindBarInset);
    findBar_->set_margin_end(kFindBarInset);
    findBar_->set_visible(false);
    findBarPresence_ =
        std::make_unique<AnimatedValue>(*findBar_, 0, [this](double progress) { placeFindBar(progress); });
    placeFindBar(0);
    add_overlay(*findBar_);
    findChanged_ = findController_->signalChanged().connect([this](FindController::Property property) {
        if (property != FindController::Property::isVisible) return;
        refreshCommands();
        findVisibilityChanged();
    });

    installCommands();
}

// The commands live under kCommandScope, so the shortcuts below reach them by scope and name.
void DocumentView::installCommands() {
    commands_ = Gio::SimpleActionGroup::create();
    const auto add = [this](const char* name, std::function<void()> perform) {
        auto action = Gio::SimpleAction::create(name);
        action->signal_activate().connect([perform = std::move(perform)](const Glib::VariantBase&) { perform(); });
        commands_->add_action(action);
    };
    add("find", [this] { toggleFind(); });
    add("find-next", [this] { findController_->findNext(); });
    add("find-previous", [this] { findController_->findPrevious(); });
    insert_action_group(kCommandScope, commands_);

    // Anywhere in the window, before the page or the editor sees the keys. A disabled command
    // lets its key go on: a hidden view's, and stepping while the bar is closed.
    auto shortcuts = Gtk::ShortcutController::create();
    // Global and in the capture phase, so the keys work from any focus inside the window, even
    // while the page or the editor would handle them.
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    for (const auto& command : commands()) {
        shortcuts->add_shortcut(Gtk::Shortcut::create(
            Gtk::ShortcutTrigger::parse_string(std::string(command.accelerator)),
            Gtk::NamedAction::create(std::string(kCommandScope) + "." + std::string(command.name))));
    }
    add_controller(shortcuts);
    signal_map().connect([this] { refreshCommands(); });
    signal_unmap().connect([this] { refreshCommands(); });
    // Enablement follows mapping, so of several views only the shown one answers the keys.
    refreshCommands();
}

// Find works while the view is mapped; next and previous also need the bar open. An unmapped view
// disables all three, letting the key reach the shown view's controller.
void DocumentView::refreshCommands() {
    const bool shown = get_mapped();
    const bool stepping = shown && findController_->isVisible();
    for (const auto& [name, enabled] :
         {std::pair{"find", shown}, {"find-next", stepping}, {"find-previous", stepping}}) {
        // Every name here was added as a SimpleAction in installCommands, so the cast finds it.
        std::dynamic_pointer_cast<Gio::SimpleAction>(commands_->lookup_action(name))->set_enabled(enabled);
    }
}

// Names match the actions in installCommands; accelerators use GTK's trigger syntax.
const std::vector<DocumentView::Command>& DocumentView::commands() {
    static const std::vector<Command> table{
        {"find", "<Control>f"},
        {"find-next", "<Control>g"},
        {"find-previous", "<Shift><Control>g"},
    };
    return table;
}

void DocumentView::toggleFind() {
    if (findController_->isVisible()) {
        findController_->close();
        return;
    }
    // Showing moves the keyboard into the bar (findVisibilityChanged).
    findController_->show();
}

void DocumentView::findVisibilityChanged() {
    if (findController_->isVisible()) {
        // Entering also covers a bar still leaving, which springs back from where it is rather
        // than from the bottom.
        const bool entering = !findBar_->get_visible() || findBarLeaving_;
        findBarLeaving_ = false;
        // From hidden, progress restarts at 0 so the spring starts fully faded and offset.
        if (!findBar_->get_visible()) findBarPresence_->jumpTo(0);
        findBar_->set_visible(true);
        if (entering) findBarPresence_->springTo(1, kFindBarSpring);
        findBar_->focusField();
        return;
    }
    // Nothing to do when the bar is already hidden or already leaving.
    if (!findBar_->get_visible() || findBarLeaving_) return;
    // Before the bar hides, which would pass the keyboard on to the header's menu button.
    if (findHasFocus() || !get_root() || !get_root()->get_focus()) focusSurface();
    findBarLeaving_ = true;
    // Hidden only once the fade ends; showing again first clears findBarLeaving_, so a new spring
    // takes over the value.
    findBarPresence_->easeOutTo(0, kFindBarHide, [this] {
        findBarLeaving_ = false;
        findBar_->set_visible(false);
    });
}

// Does nothing while reading if the reader does not exist yet.
void DocumentView::focusSurface() {
    if (isEditing_) {
        editor_->focusInWindow();
    } else if (auto* reader = readingView_->reader()) {
        reader->widget().grab_focus();
    }
}

// A hidden bar never counts as focused.
bool DocumentView::findHasFocus() const { return findBar_->get_visible() && findBar_->isFieldFocused(); }

// Example: entering at 0.5 gives an offset of 5, a bottom margin of 7 and opacity 0.5; leaving at
// 0.25 gives an offset of 6 and a margin of 6. A spring overshoot to 1.05 gives 12.5, rounded to
// 13, with opacity clamped to 1.
void DocumentView::placeFindBar(double progress) {
    const double offset = (findBarLeaving_ ? kFindBarLeaveOffset : kFindBarEnterOffset) * (1 - progress);
    findBar_->set_opacity(std::clamp(progress, 0.0, 1.0));
    findBar_->set_margin_bottom(std::max(0, static_cast<int>(std::lround(kFindBarInset - offset))));
}

}  // namespace quillmere
