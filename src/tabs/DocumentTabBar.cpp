// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/DocumentTabBar.h"

#include "documents/DocumentActionHelper.h"
#include "platform/MainQueue.h"
#include "tabs/CustomTabScrollBar.h"
#include "tabs/DocumentTab.h"
#include "tabs/DocumentTabs.h"
#include "platform/AnimatedValue.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/viewport.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere {

namespace {

// The spring behind every list motion: a tab's presence growing in or shrinking out, and its slide
// to a new slot.
constexpr AnimatedValue::Spring kListSpring{.response = 0.22, .dampingFraction = 0.85};
// How long an edge fade takes to ease in or out when Mask::setFades turns that side on or off.
constexpr std::chrono::milliseconds kFadeChange{220};
// The space above and below the tabs: the row measures the tab height plus twice this.
constexpr double kRowPadding = 2;
// An entering tab is drawn from this scale up to full as its presence goes from 0 to 1. At
// presence 0.5 it is drawn at 0.95 + 0.05 × 0.5 = 0.975.
constexpr double kEnterScale = 0.95;
// A leaving tab shrinks toward this scale as its presence falls to 0. At presence 0.5 it is drawn
// at 0.88 + 0.12 × 0.5 = 0.94, with opacity 0.5.
constexpr double kLeaveScale = 0.88;

// One set of actions for the whole process, built on the first call as a function-local static, so
// every bar reads the same set. Each default entry passes the tab's window and file path to
// DocumentActionHelper.
DocumentTabBar::DocumentActions& documentActions() {
    using Path = std::optional<std::filesystem::path>;
    static DocumentTabBar::DocumentActions actions{
        .renameOrSave = [](platform::Window& window,
                           const Path& url) { DocumentActionHelper::triggerRenameOrSave(&window, url); },
        .duplicate = [](platform::Window& window,
                        const Path& url) { DocumentActionHelper::triggerDuplicate(&window, url); },
        .saveAs = [](platform::Window& window, const Path& url) { DocumentActionHelper::triggerSaveAs(&window, url); },
    };
    return actions;
}

}  // namespace

// Swaps in a new set and returns the old one, so a caller can put it back. Tabs copy these actions
// when itemsChanged runs, so a swap reaches existing tabs only on the next items change.
DocumentTabBar::DocumentActions DocumentTabBar::setDocumentActions(DocumentActions actions) {
    return std::exchange(documentActions(), std::move(actions));
}

// The row of tabs inside the scroller. Tabs that come grow in and fade in; tabs that go shrink
// and fade out in their place; the others slide to their new places on a spring.
class DocumentTabBar::Row final : public Gtk::Widget {
public:
    // One slot of the row. The tab stays in its slot while leaving is set, until drop removes it.
    // placed stays false until the first allocation, which jumps x straight to its slot instead of
    // sliding it in from 0.
    struct Entry {
        std::unique_ptr<DocumentTab> tab;
        std::unique_ptr<AnimatedValue> presence;
        std::unique_ptr<AnimatedValue> x;
        bool leaving = false;
        bool placed = false;
    };

    // Lets a tab drawn past the row's own bounds, such as one scaled about its centre, show
    // without being clipped.
    Row() { set_overflow(Gtk::Overflow::VISIBLE); }
    // Only tabs still parented here are unparented; the unique_ptrs in entries_ then destroy the
    // widgets.
    ~Row() override {
        for (auto& entry : entries_)
            if (entry.tab->get_parent() == this) entry.tab->unparent();
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    std::vector<Entry>& entries() { return entries_; }
    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

    // The bar calls this on every allocation, so only a real change of width queues a resize.
    void setTabWidth(double width) {
        if (width == tabWidth_) return;
        tabWidth_ = width;
        queue_resize();
    }

    // The index is clamped to the list's end, so an index past the end appends. With animate,
    // presence starts at 0 and springs to 1; otherwise the tab starts fully present. Setting
    // listChanged_ makes the next allocation slide the other tabs to their new slots instead of
    // jumping them.
    DocumentTab& add(std::unique_ptr<DocumentTab> tab, std::size_t index, bool animate) {
        Entry entry;
        entry.tab = std::move(tab);
        auto* raw = entry.tab.get();
        entry.presence = std::make_unique<AnimatedValue>(*this, animate ? 0 : 1, [this](double) { queue_draw(); });
        entry.x = std::make_unique<AnimatedValue>(*this, 0, [this](double) { queue_allocate(); });
        raw->set_parent(*this);
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries_.size())),
                        std::move(entry));
        // The entry was moved into the vector, so the local is empty; it is looked up again by its
        // tab pointer.
        if (animate) findEntry(raw)->presence->springTo(1, kListSpring);
        listChanged_ = true;
        queue_resize();
        return *raw;
    }

    // A second remove of a tab already leaving is ignored. Unanimated, or while the row is
    // unmapped and no frames run the spring, the tab goes at once. Otherwise it keeps its slot,
    // shrinking and fading, until the spring reaches 0.
    void remove(DocumentTab& tab, bool animate) {
        auto* entry = findEntry(&tab);
        if (!entry || entry->leaving) return;
        entry->leaving = true;
        listChanged_ = true;
        if (!animate || !get_mapped()) {
            drop(&tab);
            return;
        }
        // The weak copy of lifetime_ lets the queued drop do nothing if the row is destroyed
        // before it runs.
        entry->presence->springTo(0, kListSpring, [this, raw = &tab] {
            // Dropped on a later turn: the animation is still running its last step.
            platform::MainQueue::async([weak = std::weak_ptr<Row*>(lifetime_), raw] {
                if (auto alive = weak.lock()) (*alive)->drop(raw);
            });
        });
    }

    // Counts leaving tabs too, so the content width the bar reports includes tabs that are still
    // fading out.
    [[nodiscard]] std::size_t slots() const { return entries_.size(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    // The height is fixed. The width is the strip's row width for every entry, leaving ones
    // included, rounded up to whole pixels.
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimumBaseline = naturalBaseline = -1;
        if (orientation == Gtk::Orientation::VERTICAL) {
            minimum = natural = static_cast<int>(tabstrip::kTabHeight + 2 * kRowPadding);
            return;
        }
        minimum = natural =
            static_cast<int>(std::ceil(tabstrip::rowWidth(tabWidth_, static_cast<int>(entries_.size()))));
    }

    // Each entry's target is its index × (tab width + spacing). With a tab width of 180 and a
    // spacing of 6, the entry at index 2 goes to 372. The allocation follows x's current value,
    // rounded, so the tab moves with the spring.
    void size_allocate_vfunc(int, int height, int) override {
        const double step = tabWidth_ + tabstrip::TabWidths{}.tabSpacing;
        // The flag is read and cleared once per allocation. Only the allocation after an add or a
        // drop springs the tabs; a width change alone jumps them.
        const bool slide = listChanged_;
        listChanged_ = false;
        for (std::size_t index = 0; index < entries_.size(); ++index) {
            auto& entry = entries_[index];
            const double target = static_cast<double>(index) * step;
            if (!entry.placed) {
                entry.placed = true;
                entry.x->jumpTo(target);
            } else if (entry.x->target() != target) {
                if (slide) entry.x->springTo(target, kListSpring);
                else entry.x->jumpTo(target);
            }
            // Centres the tabs vertically in whatever height the row gets.
            const int y = static_cast<int>((height - tabstrip::kTabHeight) / 2);
            entry.tab->size_allocate(
                Gtk::Allocation(static_cast<int>(std::lround(entry.x->value())), y,
                                static_cast<int>(std::lround(tabWidth_)), static_cast<int>(tabstrip::kTabHeight)),
                -1);
        }
    }

    // A fully present tab that is not leaving is drawn as it is. Any other tab is drawn scaled
    // about its own centre, at an opacity equal to its presence. Presence is clamped to 0 … 1.2
    // for the scale and to 0 … 1 for the opacity.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        auto* s = snapshot->gobj();
        for (auto& entry : entries_) {
            const double presence = std::clamp(entry.presence->value(), 0.0, 1.2);
            if (presence >= 0.999 && !entry.leaving) {
                snapshot_child(*entry.tab, snapshot);
                continue;
            }
            const double from = entry.leaving ? kLeaveScale : kEnterScale;
            const auto scale = static_cast<float>(from + (1 - from) * presence);
            graphene_rect_t bounds;
            // A tab whose bounds can't be placed in the row's coordinates is not drawn in this
            // frame.
            if (!gtk_widget_compute_bounds(entry.tab->gobj(), gobj(), &bounds)) continue;
            const float cx = bounds.origin.x + bounds.size.width / 2;
            const float cy = bounds.origin.y + bounds.size.height / 2;
            // Translate to the centre, scale, then translate back: the tab scales about its own
            // centre rather than the row's origin.
            gtk_snapshot_save(s);
            gtk_snapshot_push_opacity(s, std::clamp(presence, 0.0, 1.0));
            const graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy);
            gtk_snapshot_translate(s, &centre);
            gtk_snapshot_scale(s, scale, scale);
            const graphene_point_t back = GRAPHENE_POINT_INIT(-cx, -cy);
            gtk_snapshot_translate(s, &back);
            snapshot_child(*entry.tab, snapshot);
            gtk_snapshot_pop(s);
            gtk_snapshot_restore(s);
        }
    }

private:
    Entry* findEntry(const DocumentTab* tab) {
        for (auto& entry : entries_)
            if (entry.tab.get() == tab) return &entry;
        return nullptr;
    }

    // Looks the tab up by pointer, so a queued drop for a tab that is already gone does nothing.
    // The tab is unparented before the erase destroys it.
    void drop(DocumentTab* tab) {
        auto found =
            std::find_if(entries_.begin(), entries_.end(), [tab](const Entry& e) { return e.tab.get() == tab; });
        if (found == entries_.end()) return;
        found->tab->unparent();
        entries_.erase(found);
        listChanged_ = true;
        queue_resize();
    }

    std::vector<Entry> entries_;
    double tabWidth_ = 0;
    bool listChanged_ = false;
    // Weak copies of this handle let callbacks queued for later tell whether the row still exists.
    // It dies with the row.
    std::shared_ptr<Row*> lifetime_ = std::make_shared<Row*>(this);
};

// Holds the scroller and fades its edges: the row's opacity runs from clear at a faded edge to
// opaque 24 px in. GTK 4.8 has no mask node, so each fade is drawn as one-pixel slices of the
// row at rising opacity.
class DocumentTabBar::Mask final : public Gtk::Widget {
public:
    // Parents the given widget without owning it. Both fades start off.
    explicit Mask(Gtk::Widget& child)
        : child_(child),
          leading_(*this, 0, [this](double) { queue_draw(); }),
          trailing_(*this, 0, [this](double) { queue_draw(); }) {
        child_.set_parent(*this);
    }
    ~Mask() override {
        if (child_.get_parent() == this) child_.unparent();
    }
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;

    // An unchanged request leaves any running ease alone. A change eases each side toward 1 or 0
    // over kFadeChange.
    void setFades(tabstrip::Fades fades) {
        if (fades == fades_) return;
        fades_ = fades;
        leading_.easeOutTo(fades.leading ? 1 : 0, kFadeChange);
        trailing_.easeOutTo(fades.trailing ? 1 : 0, kFadeChange);
    }
    [[nodiscard]] tabstrip::Fades fades() const { return fades_; }

protected:
    // Reports no horizontal minimum, so the strip can be narrower than the row; the scroller shows
    // only part of it.
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        child_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
        if (orientation == Gtk::Orientation::HORIZONTAL) minimum = 0;
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        child_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    }
    // With both fades nearly off, the child is drawn directly. Otherwise the child is rendered
    // once into a node. That node is appended under clips: one-pixel slices across each active
    // fade zone, at maskOpacity for each slice's centre, and a single full-opacity slice between
    // the zones.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double lead = std::clamp(leading_.value(), 0.0, 1.0);
        const double trail = std::clamp(trailing_.value(), 0.0, 1.0);
        if (lead <= 0.001 && trail <= 0.001) {
            snapshot_child(child_, snapshot);
            return;
        }
        // The row drawn once; its node is reused for every slice.
        GtkSnapshot* own = gtk_snapshot_new();
        gtk_widget_snapshot_child(gobj(), child_.gobj(), own);
        GskRenderNode* node = gtk_snapshot_free_to_node(own);
        if (!node) return;
        auto* s = snapshot->gobj();
        const double width = get_width();
        const double height = get_height();
        const auto slice = [&](double x0, double x1, double opacity) {
            if (x1 <= x0 || opacity <= 0.001) return;
            const graphene_rect_t clip =
                GRAPHENE_RECT_INIT(static_cast<float>(x0), 0, static_cast<float>(x1 - x0), static_cast<float>(height));
            gtk_snapshot_push_clip(s, &clip);
            if (opacity < 0.999) gtk_snapshot_push_opacity(s, opacity);
            gtk_snapshot_append_node(s, node);
            if (opacity < 0.999) gtk_snapshot_pop(s);
            gtk_snapshot_pop(s);
        };
        // The zone is capped at half the width so the two zones never overlap. On a 30 px mask
        // each zone is at most 15 px.
        const double fade = std::min(tabstrip::kFadeWidth, width / 2);
        // An inactive side gets a zone of zero width, so the middle slice runs right to that edge.
        const double leadEnd = lead > 0.001 ? fade : 0;
        const double trailStart = trail > 0.001 ? width - fade : width;
        for (double x = 0; x < leadEnd; x += 1)
            slice(x, std::min(x + 1, leadEnd), tabstrip::maskOpacity(x + 0.5, width, lead, 0));
        slice(leadEnd, trailStart, 1);
        for (double x = trailStart; x < width; x += 1)
            slice(x, std::min(x + 1, width), tabstrip::maskOpacity(x + 0.5, width, 0, trail));
        // Releases the node's reference from gtk_snapshot_free_to_node; gtk_snapshot_append_node
        // takes its own.
        gsk_render_node_unref(node);
    }

private:
    Gtk::Widget& child_;
    AnimatedValue leading_;
    AnimatedValue trailing_;
    // The last requested fades, compared in setFades. leading_ and trailing_ hold the animated
    // amounts that are drawn.
    tabstrip::Fades fades_;
};

// The scroller's horizontal adjustment as the controller sees it.
class DocumentTabBar::Surface final : public TabScrollController::Surface {
public:
    explicit Surface(Gtk::ScrolledWindow& scroller) : scroller_(scroller) {}
    [[nodiscard]] double offset() const override { return scroller_.get_hadjustment()->get_value(); }
    // Falls back to the scroller's width while the adjustment has no page size yet.
    [[nodiscard]] double viewportWidth() const override {
        const double page = scroller_.get_hadjustment()->get_page_size();
        return page > 0 ? page : scroller_.get_width();
    }
    // Gives no document width while the adjustment's upper bound is 0 or less.
    [[nodiscard]] std::optional<double> documentWidth() const override {
        const double upper = scroller_.get_hadjustment()->get_upper();
        if (upper <= 0) return std::nullopt;
        return upper;
    }
    void scrollTo(double offset) override { scroller_.get_hadjustment()->set_value(offset); }

private:
    Gtk::ScrolledWindow& scroller_;
};

// Nesting: the row sits inside the scroller, which sits inside the fading mask. The bar draws its
// own scroll bar, and a label takes the row's place when there are no items. The controller reads
// and moves the scroller through Surface.
DocumentTabBar::DocumentTabBar(std::string fallbackTitle) : fallbackTitle_(std::move(fallbackTitle)) {
    add_css_class("quillmere-tab-bar");
    set_hexpand(true);
    row_ = std::make_unique<Row>();
    // The scroller's own bars never show and take no room; the strip draws its own.
    scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    scroller_.set_has_frame(false);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_child(*row_);
    // Keeps the viewport from scrolling when a tab takes focus, so focus changes do not move the
    // row.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) viewport->set_scroll_to_focus(false);
    mask_ = std::make_unique<Mask>(scroller_);
    mask_->set_parent(*this);

    bar_ = std::make_unique<CustomTabScrollBar>(scrollController_, tabstrip::kBarHeight);
    bar_->set_parent(*this);

    fallback_.set_text(fallbackTitle_);
    fallback_.add_css_class("quillmere-tab-fallback");
    fallback_.set_xalign(0);
    fallback_.set_margin_start(14);
    fallback_.set_margin_end(14);
    fallback_.set_ellipsize(Pango::EllipsizeMode::END);
    fallback_.set_opacity(0.55);
    fallback_.set_parent(*this);

    surface_ = std::make_unique<Surface>(scroller_);
    auto adjustment = scroller_.get_hadjustment();
    // value_changed covers scrolling. changed covers a new page size or new bounds. Both refresh
    // the controller's metrics.
    adjustment->signal_value_changed().connect([this] { scrollController_.updateMetrics(); });
    adjustment->signal_changed().connect([this] { scrollController_.updateMetrics(); });
    scrollController_.attach(surface_.get());
    metricsConnection_ = scrollController_.signalChanged().connect([this] { metricsChanged(); });

    // A mouse wheel has no sideways motion: its vertical turns scroll the row. A touchpad's
    // sideways scroll reaches the scroller as it is.
    auto wheel = Gtk::EventControllerScroll::create();
    wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Handles only wheel units with purely vertical motion; anything else returns false and
    // reaches the scroller unchanged. A notch moves the row by the page width to the power 2/3: a
    // 1000 px viewport moves 100 px per unit of dy, in the direction of dy's sign.
    wheel->signal_scroll().connect(
        [this, controller = wheel.get()](double dx, double dy) {
            if (controller->get_unit() != Gdk::ScrollUnit::WHEEL || dy == 0 || dx != 0) return false;
            const double page = std::max(1.0, surface_->viewportWidth());
            const double step = std::pow(page, 2.0 / 3.0);
            scrollController_.scrollTo(scrollController_.scrollOffset() + dy * step);
            return true;
        },
        false);
    scroller_.add_controller(wheel);

    signal_map().connect([this] {
        // The row where the group's other strips left it.
        adoptOffset_ = true;
        // Caught up as the next frame begins, before its layout: a tab passed over on the way
        // (documents opened together) builds nothing.
        if (itemsStale_ && !catchUpTick_)
            catchUpTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                // The id is cleared before returning false, which removes the tick, so a later map
                // can add a new one.
                catchUpTick_ = 0;
                if (itemsStale_) itemsChanged();
                return false;
            });
        queueReveal();
    });
    // A pending catch-up is dropped while hidden. itemsStale_ stays set, so the next map schedules
    // the catch-up again.
    signal_unmap().connect([this] {
        if (catchUpTick_) remove_tick_callback(catchUpTick_);
        catchUpTick_ = 0;
    });
}

// The window-wide hover controller is taken off the root, since it captures this bar.
DocumentTabBar::~DocumentTabBar() {
    if (hoverRoot_ && hoverController_) hoverRoot_->remove_controller(hoverController_);
    for (Gtk::Widget* child : {static_cast<Gtk::Widget*>(mask_.get()), static_cast<Gtk::Widget*>(bar_.get()),
                               static_cast<Gtk::Widget*>(&fallback_)}) {
        if (child && child->get_parent() == this) child->unparent();
    }
    // The mask holds the scroller, which is destroyed before it: let it go first.
    mask_.reset();
}

// For the same source with a live connection, this only refreshes. Otherwise it connects to the
// new source. A null source leaves an empty list, which shows the fallback label.
void DocumentTabBar::setTabs(DocumentTabs* tabs) {
    if (tabs == tabs_ && itemsConnection_.connected()) {
        itemsChanged();
        return;
    }
    tabs_ = tabs;
    itemsConnection_ = tabs ? tabs->signalItemsChanged().connect([this] { itemsChanged(); }) : sigc::connection{};
    itemsChanged();
}

void DocumentTabBar::setFallbackTitle(const std::string& title) {
    fallbackTitle_ = title;
    fallback_.set_text(title);
}

tabstrip::Fades DocumentTabBar::fades() const { return mask_->fades(); }

// Leaving tabs are left out: to callers they are already gone.
std::vector<DocumentTab*> DocumentTabBar::tabWidgets() const {
    std::vector<DocumentTab*> tabs;
    for (const auto& entry : row_->entries())
        if (!entry.leaving) tabs.push_back(entry.tab.get());
    return tabs;
}

DocumentTab* DocumentTabBar::tabFor(TabGroup::WindowId id) const {
    for (const auto& entry : row_->entries())
        if (!entry.leaving && entry.tab->item().id == id) return entry.tab.get();
    return nullptr;
}

// Animates only when mapped and the last update was not skipped. The first update after a stale
// period applies without animation. While unmapped, it only marks the items stale.
void DocumentTabBar::itemsChanged() {
    // A bar out of sight (the header of an unselected tab) catches up, unanimated, when it shows.
    const bool animate = get_mapped() && !itemsStale_;
    itemsStale_ = !get_mapped();
    if (itemsStale_) return;
    items_ = tabs_ ? tabs_->items() : std::vector<TabGroup::Item>{};
    // Tabs whose window left the group.
    for (auto* tab : tabWidgets()) {
        const auto id = tab->item().id;
        if (std::none_of(items_.begin(), items_.end(), [id](const auto& item) { return item.id == id; }))
            row_->remove(*tab, animate);
    }
    // Before the first allocation tabWidth_ is 0, so tabs start at the strip's maximum tab width.
    const double width = tabWidth_ > 0 ? tabWidth_ : tabstrip::TabWidths{}.maxTabWidth;
    std::size_t slot = 0;
    std::optional<TabGroup::WindowId> selected;
    for (const auto& item : items_) {
        if (item.isSelected && !selected) selected = item.id;
        // The row's slot for this item: leaving tabs keep theirs until they are gone.
        while (slot < row_->entries().size() && row_->entries()[slot].leaving) ++slot;
        DocumentTab* tab = tabFor(item.id);
        if (tab) {
            tab->update(item, width);
        } else {
            // A new tab starts with no actions; it gets them below, as every tab does.
            DocumentTab::Actions actions;
            tab = &row_->add(std::make_unique<DocumentTab>(item, width, actions), slot, animate);
        }
        const auto id = item.id;
        DocumentTab::Actions actions;
        // Looks the id up in the source's current list when clicked, not in the list of this
        // update. A copy of the item is passed and the loop stops right after, so the call does
        // not depend on the list staying as it was.
        actions.select = [this, id] {
            if (!tabs_) return;
            for (const auto& current : tabs_->items())
                if (current.id == id) {
                    const auto copy = current;
                    tabs_->select(copy);
                    break;
                }
            // Brings the newly selected tab into view after the next layout.
            queueReveal();
        };
        actions.close = [this, id] {
            if (!tabs_) return;
            for (const auto& current : tabs_->items())
                if (current.id == id) {
                    const auto copy = current;
                    tabs_->close(copy);
                    break;
                }
        };
        // An unset shared action gives an empty function. The bound call keeps the window and file
        // path from this update, and does nothing if the item had no window.
        const auto bind = [&item](const DocumentActions::Action& action) -> std::function<void()> {
            if (!action) return {};
            return [action, window = item.window, url = item.fileURL] {
                if (window) action(*window, url);
            };
        };
        actions.renameOrSave = bind(documentActions().renameOrSave);
        actions.duplicate = bind(documentActions().duplicate);
        actions.saveAs = bind(documentActions().saveAs);
        tab->setActions(std::move(actions));
        ++slot;
    }
    // The fallback label shows only when there are no items.
    fallback_.set_visible(items_.empty());
    // Reveals only when the selection moved to another tab. selectedId_ keeps the last selection
    // while no item is selected.
    if (selected && selected != selectedId_) queueReveal();
    if (selected) selectedId_ = selected;
    queue_allocate();
}

// Folds repeated requests into one queued call, run once the current turn has done its layout. The
// weak copy of lifetime_ skips it if the bar is gone.
void DocumentTabBar::queueReveal() {
    if (revealQueued_) return;
    revealQueued_ = true;
    // After the layout that gives the tabs their places.
    platform::MainQueue::async([weak = std::weak_ptr<DocumentTabBar*>(lifetime_)] {
        auto alive = weak.lock();
        if (!alive) return;
        (*alive)->revealQueued_ = false;
        (*alive)->revealSelected();
    });
}

// The selected tab's left edge is its position in items_ × step. The scroll range is the larger of
// the computed row width and the adjustment's upper bound. Offsets within 0.01 of the current one
// are not applied.
void DocumentTabBar::revealSelected() {
    if (!selectedId_) return;
    const auto found =
        std::find_if(items_.begin(), items_.end(), [this](const auto& item) { return item.id == *selectedId_; });
    if (found == items_.end()) return;
    const auto index = static_cast<double>(found - items_.begin());
    const double step = tabWidth_ + tabstrip::TabWidths{}.tabSpacing;
    const double content = tabstrip::rowWidth(tabWidth_, static_cast<int>(items_.size()));
    scrollController_.updateMetrics();
    const double target =
        tabstrip::scrollToReveal(scrollController_.scrollOffset(), surface_->viewportWidth(), index * step, tabWidth_,
                                 std::max(content, surface_->documentWidth().value_or(0)));
    if (std::abs(target - scrollController_.scrollOffset()) > 0.01) scrollController_.scrollTo(target);
}

// Shares this strip's offset with the group, except before the group's offset is adopted, so an
// unadopted 0 doesn't overwrite it. The fades then follow the visible width, offset and content
// width.
void DocumentTabBar::metricsChanged() {
    if (tabs_ && get_mapped() && !adoptOffset_) tabs_->setStripScrollOffset(scrollController_.scrollOffset());
    mask_->setFades(
        tabstrip::fadesFor(availableWidth_, scrollController_.scrollOffset(), scrollController_.contentWidth()));
}

// The point arrives in the root's coordinates. The bar counts as hovered inside its width and the
// top kHoverAreaHeight, and only while mapped.
void DocumentTabBar::pointerMoved(double x, double y) {
    graphene_point_t inRoot = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t here;
    if (!hoverRoot_ || !gtk_widget_compute_point(hoverRoot_->gobj(), gobj(), &inRoot, &here)) return;
    setTabBarHovered(here.x >= 0 && here.x < get_width() && here.y >= 0 && here.y < tabstrip::kHoverAreaHeight &&
                     get_mapped());
}

void DocumentTabBar::setTabBarHovered(bool hovered) {
    if (hovered == isTabBarHovered_) return;
    isTabBarHovered_ = hovered;
    bar_->setTabBarHovered(hovered);
}

// Each time the bar joins a window, it adds a capture-phase motion controller to that window's
// root widget.
void DocumentTabBar::root_vfunc() {
    Gtk::Widget::root_vfunc();
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    if (!root) return;
    // Watches the pointer over the whole window without taking any event: hovering just below
    // the strip, over the document, still counts as hovering it.
    auto motion = Gtk::EventControllerMotion::create();
    motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    motion->signal_motion().connect([this](double x, double y) { pointerMoved(x, y); });
    motion->signal_enter().connect([this](double x, double y) { pointerMoved(x, y); });
    motion->signal_leave().connect([this] { setTabBarHovered(false); });
    root->add_controller(motion);
    hoverRoot_ = root;
    hoverController_ = motion;
}

// Takes the controller off the old root and clears the hover, so the bar doesn't stay marked
// hovered.
void DocumentTabBar::unroot_vfunc() {
    if (hoverRoot_ && hoverController_) hoverRoot_->remove_controller(hoverController_);
    hoverRoot_ = nullptr;
    hoverController_.reset();
    setTabBarHovered(false);
    Gtk::Widget::unroot_vfunc();
}

Gtk::SizeRequestMode DocumentTabBar::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

// Fixed height. Horizontally it needs nothing but may take its two insets.
void DocumentTabBar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        minimum = natural = static_cast<int>(tabstrip::kStripHeight);
        return;
    }
    minimum = 0;
    natural = static_cast<int>(kLeadingInset + tabstrip::kTrailingInset);
}

// Order matters here. The tab width comes from the space between the insets and the item count. It
// then goes to the tabs and the row, and the content width is reported. The mask is allocated, and
// only then is the group's offset adopted. The fallback and the bar follow, then the fades, and a
// reveal if the width changed.
void DocumentTabBar::size_allocate_vfunc(int width, int height, int) {
    const double available = std::max(0.0, width - kLeadingInset - tabstrip::kTrailingInset);
    const int count = static_cast<int>(items_.size());
    const double tabWidth = tabstrip::computeTabWidth(available, count);
    const bool widthChanged = available != availableWidth_;
    availableWidth_ = available;
    if (tabWidth != tabWidth_) {
        tabWidth_ = tabWidth;
        // Leaving tabs get the new width too, so they shrink at the same size as the others.
        for (auto& entry : row_->entries()) entry.tab->update(entry.tab->item(), tabWidth);
    }
    row_->setTabWidth(tabWidth_);
    // Counts the row's slots, leaving tabs included, so the scroll range doesn't shrink until they
    // are dropped.
    scrollController_.reportContentWidth(tabstrip::rowWidth(tabWidth_, static_cast<int>(row_->slots())));

    const int x = static_cast<int>(kLeadingInset);
    const int rowWidth = static_cast<int>(available);
    const int rowY = static_cast<int>((height - tabstrip::kRowHeight) / 2);
    mask_->size_allocate(Gtk::Allocation(x, rowY, rowWidth, static_cast<int>(tabstrip::kRowHeight)), -1);
    // Once the row has its width, so the offset is not cut short.
    if (adoptOffset_ && tabs_ && !itemsStale_) {
        adoptOffset_ = false;
        scrollController_.scrollTo(tabs_->stripScrollOffset());
    }
    fallback_.size_allocate(Gtk::Allocation(x, rowY, rowWidth, static_cast<int>(tabstrip::kRowHeight)), -1);
    // The scroll bar sits along the bottom edge, 1 px above it.
    const int barY = height - static_cast<int>(tabstrip::kBarFrameHeight) - 1;
    bar_->size_allocate(Gtk::Allocation(x, barY, rowWidth, static_cast<int>(tabstrip::kBarFrameHeight)), -1);
    metricsChanged();
    if (widthChanged) queueReveal();
}

// The fallback label is drawn first, under the row, and the scroll bar is drawn last, on top.
void DocumentTabBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (fallback_.get_visible()) snapshot_child(fallback_, snapshot);
    snapshot_child(*mask_, snapshot);
    snapshot_child(*bar_, snapshot);
}

}  // namespace quillmere
