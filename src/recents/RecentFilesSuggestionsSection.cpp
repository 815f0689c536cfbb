// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RecentFilesSuggestionsSection.h"

#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/Settings.h"
#include "recents/RecentDocumentsStore.h"
#include "recents/RecentsStyle.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/grid.h>

namespace quillmere {

namespace {

// Side margin shared by the header, the empty state and the scrolled content box, so the title,
// the message and the first row start at the same x.
constexpr int kSideInset = 18;
constexpr int kHeaderHeight = 22;
constexpr int kHeaderBottom = 12;
constexpr int kHeaderSpacing = 6;
constexpr int kHeaderGapMinimum = 4;

// The flexible gap between the header's title and its controls: 6 px either side of a space of
// at least 4 px. Where a wide system font leaves no room for that (a 300 px panel with DejaVu
// Sans), it gives up the two 6 px first, so the title and the controls stay whole.
class HeaderGap final : public Gtk::Widget {
public:
    // Expanding horizontally makes the gap take all spare width in the header row, which pushes
    // the controls to the right edge.
    HeaderGap() : Glib::ObjectBase("QuillmereRecentsHeaderGap") { set_hexpand(true); }

protected:
    // Across, the minimum is 4 px and the natural width is 4 + 2 × 6 = 16 px. Vertically both are
    // 0, so the gap never adds height to the 22 px header. Baselines of -1 mean it offers none.
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimumBaseline = naturalBaseline = -1;
        const bool across = orientation == Gtk::Orientation::HORIZONTAL;
        minimum = across ? kHeaderGapMinimum : 0;
        natural = across ? kHeaderGapMinimum + 2 * kHeaderSpacing : 0;
    }
};

// Marks the pointer being over the widget with a "hovering" CSS class: enter adds it and leave
// removes it. The stylesheet's hover rules select on that class.
void followHover(Gtk::Widget& widget) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([&widget](double, double) { widget.add_css_class("hovering"); });
    motion->signal_leave().connect([&widget] { widget.remove_css_class("hovering"); });
    widget.add_controller(motion);
}

// Builds a managed icon image at a fixed pixel size; the parent it is appended to then owns it. A
// null styleClass adds no class.
Gtk::Image* symbol(const char* name, int size, const char* styleClass) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    image->set_pixel_size(size);
    if (styleClass) image->add_css_class(styleClass);
    return image;
}

}  // namespace

// Uses the shared store. The second constructor takes any store, which is borrowed and must
// outlive the section.
RecentFilesSuggestionsSection::RecentFilesSuggestionsSection(int columnCount, double topInset, Actions actions)
    : RecentFilesSuggestionsSection(columnCount, topInset, std::move(actions), RecentDocumentsStore::shared()) {}

// The column count is raised to at least 1 because rebuild places card i at column i %
// columnCount_ and row i / columnCount_.
RecentFilesSuggestionsSection::RecentFilesSuggestionsSection(int columnCount, double topInset, Actions actions,
                                                             RecentDocumentsStore& store)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      store_(store),
      columnCount_(std::max(1, columnCount)),
      actions_(std::move(actions)),
      header_(Gtk::Orientation::HORIZONTAL, 0),
      controls_(Gtk::Orientation::HORIZONTAL, 5),
      modeSwitch_(Gtk::Orientation::HORIZONTAL, 2),
      emptyState_(Gtk::Orientation::VERTICAL, 8) {
    // The sheet goes in first. followScheme then gives this widget ".light" or ".dark", the class
    // every rule of the sheet is scoped under.
    RecentsStyle::ensureInstalled();
    add_css_class("quillmere-recents");
    RecentsStyle::followScheme(*this);
    set_hexpand(true);
    set_vexpand(true);

    // The inset is truncated toward zero, so 12.7 gives a 12 px top margin.
    header_.set_margin_top(static_cast<int>(topInset));
    buildHeader();
    append(header_);

    scroller_.set_hexpand(true);
    scroller_.set_vexpand(true);
    // There is no horizontal scrolling: the content is sized to the scroller's width, and only the
    // height scrolls when the rows or cards run past it.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The hook is called once, before the scroller is added. Rebuilds replace only the scroller's
    // child, so whatever it sets on the scroller persists.
    if (actions_.configureScroller) actions_.configureScroller(scroller_);
    append(scroller_);

    // The empty state, centred in what is left.
    emptyState_.set_vexpand(true);
    emptyState_.set_hexpand(true);
    emptyState_.set_valign(Gtk::Align::CENTER);
    emptyState_.set_margin_start(kSideInset);
    emptyState_.set_margin_end(kSideInset);
    // The bottom margin shifts the centred block 18 px above the middle of the free space.
    emptyState_.set_margin_bottom(36);
    auto* clock = symbol("document-open-recent-symbolic", 26, "quillmere-recents-empty-icon");
    clock->set_margin_bottom(2);
    auto* title = Gtk::make_managed<Gtk::Label>("No Recent Documents");
    title->add_css_class("quillmere-recents-empty-title");
    auto* note = Gtk::make_managed<Gtk::Label>("Documents you open will appear here for quick access");
    note->add_css_class("quillmere-recents-empty-note");
    // Wrapped, centred and held to about 40 characters, the note breaks into several short lines
    // instead of one long one.
    note->set_wrap(true);
    note->set_justify(Gtk::Justification::CENTER);
    note->set_margin_start(24);
    note->set_margin_end(24);
    note->set_max_width_chars(40);
    emptyState_.append(*clock);
    emptyState_.append(*title);
    emptyState_.append(*note);
    append(emptyState_);

    // Store changes are deferred through scheduleRebuild, since they can come from a click inside
    // a row that a rebuild would destroy. A settings change rebuilds at once, but only for the
    // display mode key and only when the mode differs from the one shown, so writing "list" while
    // the list is shown does nothing. The mode buttons live in the header, which rebuild keeps.
    storeChanged_ = store_.signalChanged().connect([this] { scheduleRebuild(); });
    settingsChanged_ = platform::UserDefaults::standard().signalChanged().connect([this](const std::string& key) {
        if (key == Settings::kRecentDocumentsDisplayMode && showsGrid() != shownGrid_) rebuild();
    });
    // The first build fills the scroller or shows the empty state, and sets the mode buttons'
    // classes.
    rebuild();
}

// Members are destroyed in reverse order, so lifetime_ goes first and any rebuild still queued by
// scheduleRebuild finds its weak pointer expired. The two connections are dropped next, before any
// widget.
RecentFilesSuggestionsSection::~RecentFilesSuggestionsSection() = default;

// Focus-on-click is off, so pressing a mode button leaves keyboard focus where it was.
void RecentFilesSuggestionsSection::makeModeButton(Gtk::Button& button, const char* icon, int size,
                                                   const char* tooltip) {
    button.set_has_frame(false);
    button.add_css_class("quillmere-recents-mode");
    button.set_child(*symbol(icon, size, nullptr));
    button.set_tooltip_text(tooltip);
    button.set_focus_on_click(false);
    button.set_valign(Gtk::Align::CENTER);
    followHover(button);
}

void RecentFilesSuggestionsSection::buildHeader() {
    // The header's size and margins are set once here; later rebuilds only change the controls'
    // visibility and the mode buttons' classes.
    header_.set_size_request(-1, kHeaderHeight);
    header_.set_margin_start(kSideInset);
    header_.set_margin_end(kSideInset);
    header_.set_margin_bottom(kHeaderBottom);

    // Header children, left to right: this title box, the expanding HeaderGap, then the controls
    // box holding the mode switch and Clear.
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    title->set_valign(Gtk::Align::CENTER);
    title->append(*symbol("document-open-recent-symbolic", 11, "quillmere-recents-title-icon"));
    auto* label = Gtk::make_managed<Gtk::Label>("Recent Documents");
    label->add_css_class("quillmere-recents-title");
    label->set_single_line_mode(true);
    title->append(*label);
    header_.append(*title);

    header_.append(*Gtk::make_managed<HeaderGap>());

    makeModeButton(listButton_, "view-list-bullet-symbolic", 10, "List View");
    makeModeButton(gridButton_, "view-grid-symbolic", 10, "Grid View (Shows Content Previews)");
    // The buttons only write the setting. The settings signal connected in the constructor then
    // rebuilds this section and any other section listening for the same key, so one click
    // switches them all.
    listButton_.signal_clicked().connect(
        [] { platform::UserDefaults::standard().set(Settings::kRecentDocumentsDisplayMode, "list"); });
    gridButton_.signal_clicked().connect(
        [] { platform::UserDefaults::standard().set(Settings::kRecentDocumentsDisplayMode, "grid"); });
    modeSwitch_.add_css_class("quillmere-recents-switch");
    modeSwitch_.set_valign(Gtk::Align::CENTER);
    modeSwitch_.append(listButton_);
    modeSwitch_.append(gridButton_);

    auto* clearLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
    clearLabel->append(*symbol("window-close-symbolic", 8, nullptr));
    auto* clearText = Gtk::make_managed<Gtk::Label>("Clear");
    clearText->set_single_line_mode(true);
    clearLabel->append(*clearText);
    clearButton_.set_child(*clearLabel);
    clearButton_.set_has_frame(false);
    clearButton_.add_css_class("quillmere-recents-clear");
    clearButton_.set_tooltip_text("Clear recent document suggestions");
    clearButton_.set_focus_on_click(false);
    clearButton_.set_valign(Gtk::Align::CENTER);
    followHover(clearButton_);
    // Clear acts only on the store. The view changes when the store's change signal reaches
    // scheduleRebuild.
    clearButton_.signal_clicked().connect([this] { store_.clear(); });

    controls_.set_valign(Gtk::Align::CENTER);
    controls_.append(modeSwitch_);
    controls_.append(clearButton_);
    header_.append(controls_);
}

// Reads the setting afresh on each call, whereas shownGrid_ records the mode of the last rebuild;
// comparing the two tells whether the view is stale.
bool RecentFilesSuggestionsSection::showsGrid() const { return Settings::showsRecentDocumentsAsGrid(); }

// Clamped like the constructor's value. An unchanged count costs nothing, and in list mode only
// the stored value changes, to be used at the next grid build.
void RecentFilesSuggestionsSection::setColumnCount(int columnCount) {
    columnCount = std::max(1, columnCount);
    if (columnCount == columnCount_) return;
    columnCount_ = columnCount;
    // Told while the panel is being allocated: rebuilding then would leave it unallocated.
    if (shownGrid_) scheduleRebuild();
}

// Negative insets become 0. Only the header margin moves, so no rebuild is needed.
void RecentFilesSuggestionsSection::setTopInset(double topInset) {
    header_.set_margin_top(static_cast<int>(std::max(0.0, topInset)));
}

// rebuildScheduled_ folds any number of changes into one rebuild until the queued task runs. The
// task holds a weak pointer to lifetime_, so it does nothing if the section has been destroyed by
// then. The flag is cleared before rebuilding, so a change raised during the rebuild queues
// another.
void RecentFilesSuggestionsSection::scheduleRebuild() {
    // The change may come from a row's own click: that row goes on a later turn.
    if (rebuildScheduled_) return;
    rebuildScheduled_ = true;
    platform::MainQueue::async([weak = std::weak_ptr<RecentFilesSuggestionsSection*>(lifetime_)] {
        if (const auto alive = weak.lock()) {
            (*alive)->rebuildScheduled_ = false;
            (*alive)->rebuild();
        }
    });
}

// Each button keeps exactly one of "selected" and "unselected": the class for the other state is
// removed, then the one for the current state is added. With the grid shown, the list button goes
// from "selected" to "unselected" and the grid button the other way.
void RecentFilesSuggestionsSection::updateModeButtons() {
    listButton_.remove_css_class(shownGrid_ ? "selected" : "unselected");
    listButton_.add_css_class(shownGrid_ ? "unselected" : "selected");
    gridButton_.remove_css_class(shownGrid_ ? "unselected" : "selected");
    gridButton_.add_css_class(shownGrid_ ? "selected" : "unselected");
}

void RecentFilesSuggestionsSection::rebuild() {
    const auto& items = store_.recentItems();
    shownGrid_ = showsGrid();
    updateModeButtons();
    // views_ is emptied before unset_child lets go of the old content, so it never points at rows
    // or cards of a build that is gone.
    views_.clear();
    scroller_.unset_child();
    content_ = nullptr;

    // With no items there is nothing to switch or clear, so the controls and the scroller hide and
    // only the empty state shows. The rebuild then stops with content_ left null.
    const bool empty = items.empty();
    controls_.set_visible(!empty);
    scroller_.set_visible(!empty);
    emptyState_.set_visible(empty);
    if (empty) return;

    // The content box's side margins match the header's inset, and valign START keeps a short list
    // at the top of the scroller.
    auto* padded = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    padded->set_margin_start(kSideInset);
    padded->set_margin_end(kSideInset);
    padded->set_margin_top(4);
    padded->set_margin_bottom(28);
    padded->set_valign(Gtk::Align::START);
    padded->set_hexpand(true);

    // Each view gets its own callbacks. open copies the item's path into the lambda, so it does
    // not depend on the item after a later rebuild. It checks openFile when clicked and does
    // nothing if none was given. openInSeparateWindow is passed through as given, even when empty.
    const auto makeActions = [this](const RecentFileItem& item) {
        RecentFileActions actions;
        actions.open = [this, url = item.url] {
            if (actions_.openFile) actions_.openFile(url);
        };
        actions.openInSeparateWindow = actions_.openInSeparateWindow;
        return actions;
    };
    if (shownGrid_) {
        auto* grid = Gtk::make_managed<Gtk::Grid>();
        // Homogeneous columns give each card the same width: the row's width, less 10 px between
        // columns, divided by the count.
        grid->set_column_homogeneous(true);
        grid->set_column_spacing(10);
        grid->set_row_spacing(10);
        grid->set_hexpand(true);
        int index = 0;
        for (const auto& item : items) {
            auto* card = Gtk::make_managed<RecentFileCardView>(item, makeActions(item));
            // Cards fill row by row: with 3 columns, the sixth card (index 5) goes to column 2 of
            // row 1.
            grid->attach(*card, index % columnCount_, index / columnCount_);
            views_.push_back(card);
            ++index;
        }
        // A lone card of a short row keeps its column's width.
        for (int column = index; column < columnCount_; ++column) {
            auto* filler = Gtk::make_managed<Gtk::Box>();
            filler->set_hexpand(true);
            grid->attach(*filler, column, 0);
        }
        padded->append(*grid);
    } else {
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        list->set_hexpand(true);
        for (const auto& item : items) {
            auto* row = Gtk::make_managed<RecentFileListRowView>(item, makeActions(item));
            list->append(*row);
            views_.push_back(row);
        }
        padded->append(*list);
    }
    // content_ and views_ now describe this build; both are replaced on the next rebuild.
    content_ = padded;
    scroller_.set_child(*padded);
}

}  // namespace quillmere
