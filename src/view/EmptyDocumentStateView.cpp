// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/EmptyDocumentStateView.h"

#include "platform/Application.h"
#include "platform/FilePanel.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "recents/RecentFilesSuggestionsSection.h"
#include "recents/RecentsStyle.h"
#include "tabs/DocumentTabs.h"
#include "view/DropTargetBackground.h"
#include "view/KbdBadge.h"
#include "view/OverlayScrollView.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Panel width is (width − 64) × 0.42, clamped to 300…660: at 1000 px that is 393.12, at 600 px it
// rises to 300, at 2000 px it falls to 660.
constexpr double kPanelMinimum = 300;
constexpr double kPanelMaximum = 660;
constexpr double kPanelShare = 0.42;
constexpr double kPanelOutside = 64;
// The panel reaches this width, and so two columns, only from a view width of about 1302 px (64 +
// 520 / 0.42).
constexpr double kTwoColumnWidth = 520;
constexpr double kRecentsTopInset = 22;
// The document header's band, which holds the window controls.
constexpr double kBandHeight = 52;
// Matches the 8 px `border-top-left-radius` of the `rounded` class in the sheet, so the outline
// follows the clipped corner.
constexpr int kPanelCornerRadius = 8;

// The class names here are the ones added in code (`hovering` by `followHover`, `targeted` by
// `setDropTargeted`, `rounded` by `setShowsDocumentTabs` and `buildNewTab`), so renaming one side
// means renaming the other. The tokens are passed to `RecentsStyle::install` as they stand.
constexpr std::string_view kSheet = R"css(
selector box.quillmere-newtab-panel-fill { background-color: PANELFILL; }
selector overlay.quillmere-newtab-panel.rounded { border-top-left-radius: 8px; }
selector box.quillmere-newtab-divider {
  min-width: 1px; background-color: %sep:0.65%; transition: background-color 150ms ease-out;
}
selector box.quillmere-newtab-divider.targeted { background-color: %fg:DIVIDERTARGETED%; }
selector image.quillmere-newtab-icon { color: %sec:0.5%; }
selector image.quillmere-newtab-icon.targeted { color: %accent%; }
selector label.quillmere-newtab-caption { font-size: 14px; font-weight: 500; color: %sec:1%; }
selector label.quillmere-newtab-caption.targeted { color: %primary:1%; }
selector button.quillmere-newtab-button {
  min-height: 0; padding: 0 14px; border-radius: 8px; border: none;
  background-color: %quat:0.4%; box-shadow: inset 0 0 0 0.5px %sep:0.35%; color: %primary:1%; transition: none;
}
selector button.quillmere-newtab-button.hovering { background-color: %quat:0.85%; }
selector button.quillmere-newtab-button label.quillmere-newtab-button-title { font-size: 13px; font-weight: 500; }
selector button.quillmere-start-writing { padding: 6px 13px; border-radius: 6px; }
selector button.quillmere-start-writing label.quillmere-newtab-button-title { font-size: 12.5px; }
selector image.quillmere-empty-file-icon { color: %sec:0.5%; }
selector label.quillmere-empty-file-name { font-size: 14px; font-weight: 600; color: %primary:1%; }
selector label.quillmere-empty-file-note { font-size: 12.5px; color: %sec:0.85%; }
/* The pulsing background is the drop's only highlight: no frame from the theme. */
box.quillmere-empty-document:drop(active), box.quillmere-empty-document:drop(active):focus { box-shadow: none; outline: none; }
)css";

// The handlers hold a reference to the widget; the widget owns the controller, so the reference
// lasts as long as the handlers do.
void followHover(Gtk::Widget& widget) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([&widget](double, double) { widget.add_css_class("hovering"); });
    motion->signal_leave().connect([&widget] { widget.remove_css_class("hovering"); });
    widget.add_controller(motion);
}

// Title, a flexible space and the key badge.
void makeHeroButton(Gtk::Button& button, const char* title, unsigned keyval) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->add_css_class("quillmere-newtab-button-title");
    label->set_hexpand(true);
    label->set_xalign(0);
    box->append(*label);
    box->append(*Gtk::make_managed<KbdBadge>(KbdBadge::shortcutLabel(keyval, Gdk::ModifierType::CONTROL_MASK)));
    button.set_child(*box);
    button.set_has_frame(false);
    button.add_css_class("quillmere-newtab-button");
    // A fixed minimum of 200 × 34 gives both hero buttons the same size, with the label's hexpand
    // pushing the badge to the trailing edge.
    button.set_size_request(200, 34);
    button.set_halign(Gtk::Align::CENTER);
    button.set_focus_on_click(false);
    followHover(button);
}

// Every view, for the Open key.
std::vector<EmptyDocumentStateView*>& liveViews() {
    // A function-local static: the constructor adds each view and the destructor erases it, so
    // `openFromKeyWindow` only sees views still alive.
    static std::vector<EmptyDocumentStateView*> views;
    return views;
}

// Failures are reported through the application's error presentation; success does nothing more.
void presentIfFailed(const std::optional<platform::Error>& error) {
    if (error) platform::Application::shared().presentError(*error);
}

void openAsDocument(const std::filesystem::path& url) {
    DocumentTabs::current().openDocument(
        url, true, [](auto, bool, std::optional<platform::Error> error) { presentIfFailed(error); });
}

// Whether the window controls sit at the trailing end of the header band, over the panel.
bool controlsAtTrailingEnd() {
    // GTK's decoration layout puts leading buttons before the colon and trailing ones after it.
    // "icon:minimize,close" gives true, "close:" gives false (empty trailing part), and a layout
    // without a colon gives false. So does a missing default settings object.
    auto settings = Gtk::Settings::get_default();
    if (!settings) return false;
    const std::string layout = settings->property_gtk_decoration_layout().get_value();
    const auto colon = layout.find(':');
    if (colon == std::string::npos) return false;
    const auto trailing = layout.substr(colon + 1);
    return trailing.find("close") != std::string::npos || trailing.find("minimize") != std::string::npos ||
           trailing.find("maximize") != std::string::npos;
}

// The recents header sits 22 px down; while the window controls are over the panel (no tab strip
// and the controls at the trailing end) it sits below the header band instead.
double recentsTopInset(bool showsDocumentTabs) {
    // With tabs hidden and controls trailing this is 52, the band height; in every other case it
    // is 22.
    return !showsDocumentTabs && controlsAtTrailingEnd() ? kBandHeight : kRecentsTopInset;
}

}  // namespace

// Lays out the hero, the divider and the recents panel across the width: the panel takes its
// rule's width, the divider one pixel (none beside a tab strip), the hero the rest.
class EmptyDocumentStateView::Columns final : public Gtk::Widget {
public:
    // Columns does not own the three children: it parents them on construction and unparents them
    // in its destructor, so the widgets must stay alive as long as Columns.
    Columns(Gtk::Widget& hero, Gtk::Widget& divider, Gtk::Widget& panel)
        : Glib::ObjectBase("QuillmereNewTabColumns"), hero_(hero), divider_(divider), panel_(panel) {
        set_hexpand(true);
        set_vexpand(true);
        hero_.set_parent(*this);
        divider_.set_parent(*this);
        panel_.set_parent(*this);
    }
    ~Columns() override {
        hero_.unparent();
        divider_.unparent();
        panel_.unparent();
    }
    Columns(const Columns&) = delete;
    Columns& operator=(const Columns&) = delete;

    void setPanelWidthChanged(std::function<void(double)> handler) { panelWidthChanged_ = std::move(handler); }

protected:
    // Constant size: `measure_vfunc` ignores the for-size argument, and the horizontal answer
    // never depends on height.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    // Vertically this is the tallest visible child. Horizontally the children's widths are ignored
    // and the answer is always 301 (panel minimum plus the divider), so the view can shrink to
    // that width even when the hero asks for more.
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimumBaseline = naturalBaseline = -1;
        minimum = natural = 0;
        for (const Gtk::Widget* child : {&hero_, &divider_, &panel_}) {
            if (!child->get_visible()) continue;
            int childMinimum = 0;
            int childNatural = 0;
            int ignored = 0;
            child->measure(orientation, -1, childMinimum, childNatural, ignored, ignored);
            if (orientation == Gtk::Orientation::VERTICAL) {
                minimum = std::max(minimum, childMinimum);
                natural = std::max(natural, childNatural);
            }
        }
        if (orientation == Gtk::Orientation::HORIZONTAL) minimum = natural = static_cast<int>(kPanelMinimum) + 1;
    }

    void size_allocate_vfunc(int width, int height, int) override {
        // The panel takes its rule's width, capped at the full width; the hero takes what is left,
        // never below 0. At 1000 px with the divider this gives panel 393, divider at 606, hero
        // 606.
        const int panel = std::min(width, static_cast<int>(std::lround(recentsPanelWidth(width))));
        const int divider = divider_.get_visible() ? 1 : 0;
        const int hero = std::max(0, width - panel - divider);
        hero_.size_allocate(Gtk::Allocation(0, 0, hero, height), -1);
        if (divider) divider_.size_allocate(Gtk::Allocation(hero, 0, divider, height), -1);
        panel_.size_allocate(Gtk::Allocation(hero + divider, 0, panel, height), -1);
        // `lastPanel_` starts at -1, so the first allocation always reports; after that only real
        // width changes do, which keeps the column count from being reset on every layout.
        if (panelWidthChanged_ && panel != lastPanel_) {
            lastPanel_ = panel;
            panelWidthChanged_(panel);
        }
    }

private:
    Gtk::Widget& hero_;
    Gtk::Widget& divider_;
    Gtk::Widget& panel_;
    std::function<void(double)> panelWidthChanged_;
    int lastPanel_ = -1;
};

EmptyDocumentStateView::EmptyDocumentStateView()
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      heroStack_(Gtk::Orientation::VERTICAL, 20),
      divider_(Gtk::Orientation::VERTICAL, 0),
      panelFill_(Gtk::Orientation::VERTICAL, 0),
      emptyFile_(Gtk::Orientation::VERTICAL, 16) {
    // The sheet and the scheme tracking are set up before any child is built, so both faces pick
    // up the styles from the start.
    RecentsStyle::install(kSheet);
    add_css_class("quillmere-empty-document");
    RecentsStyle::followScheme(*this);
    set_hexpand(true);
    set_vexpand(true);
    // The drop target sits on the whole view and is built once, whichever face `update` later
    // shows.
    buildDropTarget();
    liveViews().push_back(this);
    // GTK gives the focus to the first button when the view comes forward, and shows its ring
    // when a key brought the view (Ctrl+T, Ctrl+N): the ring waits for keyboard navigation.
    signal_map().connect([this] {
        // Deferred to the main queue so it runs after GTK has assigned focus on mapping; the weak
        // pointer to `alive_` lets the callback return at once when the view is destroyed first.
        platform::MainQueue::async([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired() || !get_mapped()) return;
            auto* window = dynamic_cast<Gtk::Window*>(get_root());
            auto* focus = window ? window->get_focus() : nullptr;
            // The ring is hidden only when the focus lies inside this view, so focus elsewhere in
            // the window keeps its ring.
            if (focus && (focus == this || focus->is_ancestor(*this))) window->set_focus_visible(false);
        });
    });
}

// A drop being opened goes on without the view: the opener holds itself until it is done.
EmptyDocumentStateView::~EmptyDocumentStateView() { std::erase(liveViews(), this); }

// The first live view that is a new tab, has been built, is drawable and sits in the key window or
// an active window shows the open panel. It returns false when no view matches, so the caller
// knows the key went unused.
bool EmptyDocumentStateView::openFromKeyWindow() {
    auto* key = platform::Window::keyWindow();
    for (auto* view : liveViews()) {
        if (!view->isNewTab() || !view->columns_ || !view->is_drawable()) continue;
        auto* frame = dynamic_cast<Gtk::Window*>(view->get_root());
        if (view->documentWindow_ == key || (frame && frame->is_active())) {
            view->showOpenPanel();
            return true;
        }
    }
    return false;
}

double EmptyDocumentStateView::recentsPanelWidth(double width) {
    // NaN would pass through min and max, so it falls back to the minimum; an infinite width
    // clamps to 660.
    const double share = (width - kPanelOutside) * kPanelShare;
    if (std::isnan(share)) return kPanelMinimum;
    return std::min(kPanelMaximum, std::max(kPanelMinimum, share));
}

// The boundary belongs to two columns: 519.9 gives 1, 520 gives 2.
int EmptyDocumentStateView::recentsColumnCount(double panelWidth) { return panelWidth >= kTwoColumnWidth ? 2 : 1; }

std::vector<std::string> EmptyDocumentStateView::openPanelContentTypes() {
    std::vector<std::string> types;
    for (const char* extension : {"md", "markdown", "mdown", "mkd"}) {
        const std::string name = std::string("file.") + extension;
        gboolean uncertain = FALSE;
        gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
        gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
        std::string type = mime && !uncertain ? mime : "text/plain";
        // A type the system does not know for the extension is plain text.
        if (type == "application/octet-stream") type = "text/plain";
        types.push_back(type);
        g_free(mime);
        g_free(guessed);
    }
    types.emplace_back("text/plain");
    types.emplace_back("text/*");
    return types;
}

// File lists become one URI item per file that yields a URI; strings go through
// `DropOpener::itemsOfString`; a null value or any other type gives an empty list. `g_slist_free`
// frees the list cells only, not the files they point to.
std::vector<DropOpener::Item> EmptyDocumentStateView::itemsOfValue(const GValue* value) {
    std::vector<DropOpener::Item> items;
    if (!value) return items;
    if (G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
        GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
        for (GSList* entry = files; entry; entry = entry->next) {
            gchar* uri = g_file_get_uri(G_FILE(entry->data));
            if (uri) items.push_back({DropOpener::Item::Kind::uri, uri});
            g_free(uri);
        }
        g_slist_free(files);
    } else if (G_VALUE_HOLDS_STRING(value)) {
        if (const char* text = g_value_get_string(value)) items = DropOpener::itemsOfString(text);
    }
    return items;
}

void EmptyDocumentStateView::update(const std::optional<std::filesystem::path>& fileURL) {
    // A face change is the first call, or a flip between having a file and not having one.
    // Visibility is only set then, so repeated calls for the same face leave it alone.
    const bool wasBuilt = columns_ || emptyFile_.get_first_child();
    const bool changedFace = !wasBuilt || fileURL.has_value() != fileURL_.has_value();
    fileURL_ = fileURL;
    if (fileURL_) {
        // The empty-file face is built on first need; the name and accessible label are refreshed
        // on every call, so a renamed file shows its new name without a face change.
        if (!emptyFile_.get_first_child()) buildEmptyFile();
        fileName_.set_text(fileURL_->filename().string());
        const std::string label = fileURL_->filename().string() + " is empty. Choose Start Writing (Control-E).";
        gtk_accessible_update_property(GTK_ACCESSIBLE(emptyFile_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                       -1);
    } else if (!columns_) {
        buildNewTab();
    }
    if (!changedFace) return;
    if (columns_) columns_->set_visible(!fileURL_);
    emptyFile_.set_visible(fileURL_.has_value());
}

// Beside a tab strip the divider disappears and the corner is rounded and outlined. Reallocating
// is needed because the divider's pixel is handed back to the hero.
void EmptyDocumentStateView::setShowsDocumentTabs(bool shows) {
    if (shows == showsDocumentTabs_) return;
    showsDocumentTabs_ = shows;
    divider_.set_visible(!shows);
    if (shows) {
        panel_.add_css_class("rounded");
    } else {
        panel_.remove_css_class("rounded");
    }
    if (cornerBorder_) cornerBorder_->set_visible(shows);
    if (recents_) recents_->setTopInset(recentsTopInset(shows));
    if (columns_) columns_->queue_allocate();
}

void EmptyDocumentStateView::buildNewTab() {
    // Hero: the drop target's face, a little above the centre, on the glow.
    background_ = Gtk::make_managed<PulsatingDropBackgroundView>();
    hero_.set_child(*background_);
    heroStack_.set_halign(Gtk::Align::CENTER);
    heroStack_.set_valign(Gtk::Align::CENTER);
    heroStack_.set_margin_start(36);
    heroStack_.set_margin_end(36);
    heroStack_.set_margin_top(32);
    // The extra 16 px at the bottom lifts the centred stack a little above the middle.
    heroStack_.set_margin_bottom(32 + 16);
    gtk_accessible_update_property(
        GTK_ACCESSIBLE(heroStack_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
        "Drop a file to open, press Control-O to open a file, or Control-E to start writing.", -1);

    heroIcon_.set_from_icon_name("text-x-generic-symbolic");
    heroIcon_.set_pixel_size(46);
    heroIcon_.set_size_request(52, 52);
    heroIcon_.add_css_class("quillmere-newtab-icon");
    caption_.set_text("Drop a file to open");
    caption_.add_css_class("quillmere-newtab-caption");
    caption_.set_size_request(-1, 20);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    buttons->set_halign(Gtk::Align::CENTER);
    makeHeroButton(openButton_, "Open\u2026", GDK_KEY_o);
    makeHeroButton(writeButton_, "Write", GDK_KEY_e);
    openButton_.signal_clicked().connect([this] { showOpenPanel(); });
    writeButton_.signal_clicked().connect([this] { startWriting(); });
    buttons->append(openButton_);
    buttons->append(writeButton_);
    heroStack_.append(heroIcon_);
    heroStack_.append(caption_);
    heroStack_.append(*buttons);
    hero_.add_overlay(heroStack_);
    hero_.set_hexpand(true);
    hero_.set_vexpand(true);

    divider_.add_css_class("quillmere-newtab-divider");
    divider_.set_visible(!showsDocumentTabs_);

    // The recents panel: its fill, the section, and beside a tab strip the outlined corner.
    panel_.add_css_class("quillmere-newtab-panel");
    // Hidden overflow clips the fill and recents to the rounded corner. The outline overlay is
    // left unclipped further down so its stroke along the edge is not cut off.
    panel_.set_overflow(Gtk::Overflow::HIDDEN);
    if (showsDocumentTabs_) panel_.add_css_class("rounded");
    panelFill_.add_css_class("quillmere-newtab-panel-fill");
    panelFill_.set_hexpand(true);
    panelFill_.set_vexpand(true);
    panel_.set_child(panelFill_);
    RecentFilesSuggestionsSection::Actions actions;
    actions.openFile = [this](const std::filesystem::path& url) { openRecentFile(url); };
    actions.openInSeparateWindow = [](const std::filesystem::path& url) {
        DocumentTabs::current().openDocument(url, true, [](auto, bool, std::optional<platform::Error>) {});
    };
    actions.configureScroller = [](Gtk::ScrolledWindow& scroller) { OverlayScrollView::configure(scroller); };
    recents_ =
        Gtk::make_managed<RecentFilesSuggestionsSection>(1, recentsTopInset(showsDocumentTabs_), std::move(actions));
    panel_.add_overlay(*recents_);
    cornerBorder_ = Gtk::make_managed<TopLeadingCornerBorder>(kPanelCornerRadius);
    cornerBorder_->set_visible(showsDocumentTabs_);
    panel_.add_overlay(*cornerBorder_);
    panel_.set_clip_overlay(*cornerBorder_, false);

    // Columns is created last, once its three children are configured; prepend keeps it before
    // `emptyFile_` when that face was built earlier.
    columns_ = std::make_unique<Columns>(hero_, divider_, panel_);
    // `recents_` is assigned above, before this callback can first run during allocation.
    columns_->setPanelWidthChanged([this](double width) { recents_->setColumnCount(recentsColumnCount(width)); });
    prepend(*columns_);
}

void EmptyDocumentStateView::buildEmptyFile() {
    emptyFile_.set_halign(Gtk::Align::CENTER);
    emptyFile_.set_valign(Gtk::Align::CENTER);
    emptyFile_.set_vexpand(true);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("text-x-generic-symbolic");
    icon->set_pixel_size(40);
    icon->set_margin_bottom(2);
    icon->add_css_class("quillmere-empty-file-icon");
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    fileName_.add_css_class("quillmere-empty-file-name");
    fileName_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    auto* note = Gtk::make_managed<Gtk::Label>("Document is empty");
    note->add_css_class("quillmere-empty-file-note");
    texts->append(fileName_);
    texts->append(*note);

    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* title = Gtk::make_managed<Gtk::Label>("Start Writing");
    title->add_css_class("quillmere-newtab-button-title");
    label->append(*title);
    label->append(*Gtk::make_managed<KbdBadge>(KbdBadge::shortcutLabel(GDK_KEY_e, Gdk::ModifierType::CONTROL_MASK)));
    startWritingButton_.set_child(*label);
    startWritingButton_.set_has_frame(false);
    startWritingButton_.add_css_class("quillmere-newtab-button");
    startWritingButton_.add_css_class("quillmere-start-writing");
    startWritingButton_.set_halign(Gtk::Align::CENTER);
    startWritingButton_.set_margin_top(2);
    startWritingButton_.set_focus_on_click(false);
    followHover(startWritingButton_);
    startWritingButton_.signal_clicked().connect([this] { startWriting(); });

    emptyFile_.append(*icon);
    emptyFile_.append(*texts);
    emptyFile_.append(startWritingButton_);
    append(emptyFile_);
}

void EmptyDocumentStateView::buildDropTarget() {
    // Created with no type and then given two, so both dragged file lists and dragged text are
    // accepted.
    dropTarget_ = Gtk::DropTarget::create(G_TYPE_INVALID, Gdk::DragAction::COPY);
    dropTarget_->set_gtypes({GDK_TYPE_FILE_LIST, G_TYPE_STRING});
    // The value is read while the drag is over the view, so a drag offering no file shows as refused.
    dropTarget_->set_preload(true);
    dropTarget_->signal_enter().connect(
        [this](double, double) {
            setDropTargeted(true);
            return Gdk::DragAction::COPY;
        },
        false);
    dropTarget_->signal_motion().connect(
        [this](double, double) {
            // Until the preload finishes the value is null and the drag keeps COPY with its
            // current highlight. After that it is refused when no item offers a file or an earlier
            // drop is still opening.
            const GValue* value = gtk_drop_target_get_value(dropTarget_->gobj());
            if (value) {
                auto items = itemsOfValue(value);
                const bool acceptable = std::any_of(items.begin(), items.end(),
                                                    [](const auto& item) { return DropOpener::offersFile(item); });
                setDropTargeted(acceptable && !opener_->isOpeningDrop());
                if (!acceptable || opener_->isOpeningDrop()) return static_cast<Gdk::DragAction>(0);
            }
            return Gdk::DragAction::COPY;
        },
        false);
    // Leaving always clears the highlight, whatever motion decided.
    dropTarget_->signal_leave().connect([this] { setDropTargeted(false); });
    dropTarget_->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double) {
            // The highlight is cleared before handling; the opener's result tells GTK whether the
            // drop was taken.
            setDropTargeted(false);
            return handleDrop(itemsOfValue(value.gobj()));
        },
        false);
    add_controller(dropTarget_);
}

// `openInEmptyTab` captures the window id rather than the pointer and looks it up again when
// called, so a window closed in the meantime is never dereferenced. Without a document window that
// action is left empty.
bool EmptyDocumentStateView::handleDrop(std::vector<DropOpener::Item> items) {
    DropOpener::Actions actions;
    if (documentWindow_) {
        actions.openInEmptyTab = [windowId = documentWindow_->id()](const std::filesystem::path& url) {
            for (auto* window : platform::Window::all()) {
                if (window->id() == windowId) return DocumentTabs::current().openFileInEmptyTab(url, *window);
            }
            return false;
        };
    }
    actions.openDocument = [](const std::filesystem::path& url, DropOpener::DocumentCompletion done) {
        DocumentTabs::current().openDocument(
            url, true, [done = std::move(done)](auto, bool, std::optional<platform::Error> error) { done(error); });
    };
    actions.presentError = [](const platform::Error& error) { platform::Application::shared().presentError(error); };
    return opener_->drop(std::move(items), std::move(actions));
}

void EmptyDocumentStateView::setDropTargeted(bool targeted) {
    // Repeated calls with the same value, as motion events make, return here and do not reset the
    // background or the classes.
    if (targeted == isDropTargeted_) return;
    isDropTargeted_ = targeted;
    if (background_) background_->setTargeted(targeted);
    // Caption, icon and divider get the `targeted` class that the sheet styles.
    caption_.set_text(targeted ? "Release to open" : "Drop a file to open");
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&caption_), static_cast<Gtk::Widget*>(&heroIcon_),
                                static_cast<Gtk::Widget*>(&divider_)}) {
        if (targeted) {
            widget->add_css_class("targeted");
        } else {
            widget->remove_css_class("targeted");
        }
    }
}

// The stored pointer is returned only while it is still among the open windows, otherwise null.
platform::Window* EmptyDocumentStateView::liveWindow() const {
    if (!documentWindow_) return nullptr;
    for (auto* window : platform::Window::all()) {
        if (window == documentWindow_) return window;
    }
    return nullptr;
}

// Does nothing when no handler is set.
void EmptyDocumentStateView::startWriting() {
    if (onStartWriting_) onStartWriting_();
}

// The callback captures only the window id, with 0 for no window, and never touches the view. The
// first file tries that window's empty tab; the others, or the first when that fails, open as
// documents. With three files and an empty tab, one goes in the tab and two open separately.
void EmptyDocumentStateView::showOpenPanel() {
    platform::FilePanel::OpenOptions options;
    options.title = kOpenPanelMessage;
    options.mimeTypes = openPanelContentTypes();
    options.patterns = {"*.md", "*.markdown", "*.mdown", "*.mkd"};
    options.multiple = true;
    const std::uint64_t windowId = documentWindow_ ? documentWindow_->id() : 0;
    // Free-standing; the view may be gone when it answers.
    platform::FilePanel::open(nullptr, options, [windowId](const std::vector<std::filesystem::path>& files) {
        platform::Window* window = nullptr;
        for (auto* candidate : platform::Window::all()) {
            if (windowId != 0 && candidate->id() == windowId) window = candidate;
        }
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (index == 0 && window && DocumentTabs::current().openFileInEmptyTab(files[index], *window)) continue;
            openAsDocument(files[index]);
        }
    });
}

void EmptyDocumentStateView::openRecentFile(const std::filesystem::path& url) {
    // Same fallback as the open panel: the window's empty tab first, otherwise a separate
    // document.
    if (auto* window = liveWindow(); window && DocumentTabs::current().openFileInEmptyTab(url, *window)) return;
    openAsDocument(url);
}

}  // namespace quillmere
