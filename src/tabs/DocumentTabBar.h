// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScopedConnection.h"
#include "tabs/TabGroup.h"
#include "tabs/TabScrollController.h"
#include "tabs/TabStripGeometry.h"

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {

class CustomTabScrollBar;
class DocumentTab;
class DocumentTabs;

// The strip of tabs in a document window's header, for its tab group: the tabs share the row's
// width between a narrowest and a widest size and otherwise scroll sideways; the edges fade
// where more tabs lie beyond them; the selected tab is kept in view; a thin bar along the
// bottom shows and moves the scroll. Hovering 90 px down from its top counts as hovering it.
class DocumentTabBar final : public Gtk::Widget {
public:
    // From the header's own leading buttons, which sit before the strip, to the first tab.
    static constexpr double kLeadingInset = 6;

    // The document actions of a tab's menu and of the selected title, given the tab's window and
    // file: the document actions unless replaced (tests); items with no action are left out.
    struct DocumentActions final {
        using Action = std::function<void(platform::Window& window, const std::optional<std::filesystem::path>& url)>;
        Action renameOrSave;
        Action duplicate;
        Action saveAs;
    };
    // Returns the ones it replaces.
    static DocumentActions setDocumentActions(DocumentActions actions);

    explicit DocumentTabBar(std::string fallbackTitle);
    ~DocumentTabBar() override;
    DocumentTabBar(const DocumentTabBar&) = delete;
    DocumentTabBar& operator=(const DocumentTabBar&) = delete;

    // The group whose tabs are shown; looked up again by the view when groups change.
    void setTabs(DocumentTabs* tabs);
    void setFallbackTitle(const std::string& title);

    [[nodiscard]] TabScrollController& scrollController() { return scrollController_; }
    [[nodiscard]] CustomTabScrollBar& scrollBar() { return *bar_; }
    [[nodiscard]] bool isTabBarHovered() const { return isTabBarHovered_; }
    [[nodiscard]] double tabWidth() const { return tabWidth_; }
    [[nodiscard]] double availableWidth() const { return availableWidth_; }
    [[nodiscard]] tabstrip::Fades fades() const;
    // The tab widgets in order, leaving ones excluded.
    [[nodiscard]] std::vector<DocumentTab*> tabWidgets() const;
    // Scrolls the selected tab into view by the smallest scroll.
    void revealSelected();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void root_vfunc() override;
    void unroot_vfunc() override;

private:
    class Row;
    class Mask;
    class Surface;

    void itemsChanged();
    void pointerMoved(double x, double y);
    void setTabBarHovered(bool hovered);
    void metricsChanged();
    void queueReveal();
    [[nodiscard]] DocumentTab* tabFor(TabGroup::WindowId id) const;

    // Child widgets
    std::unique_ptr<Mask> mask_;
    Gtk::ScrolledWindow scroller_;
    std::unique_ptr<Row> row_;
    std::unique_ptr<CustomTabScrollBar> bar_;
    Gtk::Label fallback_;

    // Borrowed
    DocumentTabs* tabs_ = nullptr;
    Gtk::Widget* hoverRoot_ = nullptr;
    Glib::RefPtr<Gtk::EventController> hoverController_;

    // Owned
    TabScrollController scrollController_;
    std::unique_ptr<Surface> surface_;
    std::string fallbackTitle_;
    std::vector<TabGroup::Item> items_;
    std::optional<TabGroup::WindowId> selectedId_;
    bool isTabBarHovered_ = false;
    double tabWidth_ = 0;
    double availableWidth_ = -1;
    bool revealQueued_ = false;
    // The tab list changed while the bar was not mapped.
    bool itemsStale_ = true;
    // Just shown: takes the group's scroll position at the next layout.
    bool adoptOffset_ = false;
    guint catchUpTick_ = 0;
    platform::ScopedConnection itemsConnection_;
    platform::ScopedConnection metricsConnection_;
    std::shared_ptr<DocumentTabBar*> lifetime_ = std::make_shared<DocumentTabBar*>(this);
};

}  // namespace quillmere
