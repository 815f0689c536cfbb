// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MainQueue.h"
#include "tabs/TabGroup.h"
#include "tabs/TabStripGeometry.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>

#include <functional>
#include <memory>

namespace quillmere {

class AnimatedValue;

// One tab of the strip: a rounded box with the document's icon, title and unsaved dot, and a
// close button. Clicking an unselected tab selects it. The selected tab of a saved document is
// its title button (rename or move), except for 2 s after it became selected, so the click that
// selected it is not taken for a second one. A right click opens the tab's menu.
class DocumentTab final : public Gtk::Widget {
public:
    using Item = TabGroup::Item;
    using PathItem = tabstrip::PathItem;

    static constexpr std::chrono::milliseconds kRenameCooldown{2000};

    // What the tab's title and menu do; the strip and the application fill them in.
    struct Actions final {
        std::function<void()> select;
        std::function<void()> close;
        // Rename or move a saved document, save an untitled one.
        std::function<void()> renameOrSave;
        std::function<void()> duplicate;
        std::function<void()> saveAs;
    };

    DocumentTab(const Item& item, double width, Actions actions);
    ~DocumentTab() override;
    DocumentTab(const DocumentTab&) = delete;
    DocumentTab& operator=(const DocumentTab&) = delete;

    void update(const Item& item, double width);
    void setActions(Actions actions);

    // Starts (or restarts) the rename cooldown.
    void startCooldown();

    [[nodiscard]] const Item& item() const { return item_; }
    [[nodiscard]] double width() const { return width_; }
    [[nodiscard]] bool isRenameCooldownActive() const { return isRenameCooldownActive_; }
    [[nodiscard]] bool isTitleHovering() const { return isTitleHovering_; }
    [[nodiscard]] bool isTabHovering() const { return isTabHovering_; }
    // The close button's opacity: full for the selected or hovered tab, else 0.35.
    [[nodiscard]] double closeButtonOpacity() const;
    // The menu as it would open now, for tests: labels, "" for a divider.
    [[nodiscard]] std::vector<std::string> menuLabels();
    [[nodiscard]] static std::optional<std::vector<PathItem>> pathHierarchy(
        const std::optional<std::filesystem::path>& url) {
        return tabstrip::pathHierarchy(url);
    }
    // Opens the tab's menu at the point, in the tab's coordinates.
    void openMenu(double x, double y);
    [[nodiscard]] bool isMenuShown() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    class TitleButton;
    class CloseButton;

    void build();
    void applyItem(const Item* previous);
    void runCooldown(std::chrono::milliseconds duration, bool fresh);
    [[nodiscard]] static bool pointerIsInside(Gtk::Widget& widget);
    void titleClicked();
    void setTitleHovering(bool hovering);
    void setTabHovering(bool hovering);
    void setCloseHovering(bool hovering);
    void applyLook();
    void buildMenu();
    void installActions();
    void paintTitle(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double width, double height) const;

    // Child widgets
    std::unique_ptr<TitleButton> title_;
    std::unique_ptr<CloseButton> closeButton_;
    std::unique_ptr<Gtk::PopoverMenu> menu_;

    // Owned
    Item item_;
    double width_;
    Actions actions_;
    tabstrip::TabSizes sizes_;
    bool isTabHovering_ = false;
    bool isTitleHovering_ = false;
    bool isCloseHovering_ = false;
    bool isRenameCooldownActive_ = false;
    bool isCursorInsideTitle_ = false;
    platform::MainQueue::Delay cooldownTask_;
    std::unique_ptr<AnimatedValue> hover_;
    // The title's highlight and chevron, 0 … 1.
    std::unique_ptr<AnimatedValue> titleHighlight_;
    std::vector<std::string> menuLabels_;
    // The menu is built when it is first wanted after a change: a list change touches every tab.
    bool menuStale_ = true;
    // Tooltips wait while the menu is open.
    bool menuShown_ = false;
    // Given when asked for (setting a tooltip asks the display where the pointer is).
    std::string tabTooltip_;
    std::string titleTooltip_;
    std::string closeTooltip_;
};

}  // namespace quillmere
