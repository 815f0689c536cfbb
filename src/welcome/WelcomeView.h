// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MainQueue.h"

#include <giomm/filemonitor.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _AdwAnimation AdwAnimation;

namespace quillmere {

class WelcomeAura;
class WelcomeTitle;

// The content of the welcome panel. With the introduction (first launch) it fades in with the
// application icon, its growing aura and the product name; after a moment the name gives way to
// the offer to become the default Markdown application, or, when there is nothing to offer, the
// whole sheet fades out and dismisses itself. Without the introduction (About tab) it shows the
// offer, or the confirmation that the application already is the default, straight away.
class WelcomeView final : public Gtk::Box {
public:
    WelcomeView(bool showIntro, std::function<void()> dismiss);
    ~WelcomeView() override;

    static constexpr int kWidth = 390;
    static constexpr int kHeight = 310;
    static constexpr std::chrono::milliseconds kIntroDuration{3000};
    static constexpr std::chrono::milliseconds kReducedIntroDuration{500};
    static constexpr std::chrono::milliseconds kFadeOutDuration{400};

    // The system's setting to reduce motion: GTK's animations turned off.
    [[nodiscard]] static bool reduceMotion();

    // Return and Escape, as the sheet binds them; false when the key has nothing to do.
    bool activateDefault();
    bool activateCancel();

    // The state the sheet is drawn from.
    [[nodiscard]] bool showsIntro() const { return intro_; }
    [[nodiscard]] bool isContentVisible() const { return visible_; }
    [[nodiscard]] bool isAuraExpanded() const { return auraExpanded_; }
    [[nodiscard]] bool isWorking() const { return working_; }
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
    [[nodiscard]] std::string titleText() const { return title_.get_text(); }
    // The detail line as shown (formatting removed) and as Pango markup.
    [[nodiscard]] std::string detailText() const { return detail_.get_text(); }
    [[nodiscard]] std::string detailMarkup() const { return detail_.get_label(); }
    // The buttons on show, null when absent.
    [[nodiscard]] Gtk::Button* notNowButton();
    [[nodiscard]] Gtk::Button* makeDefaultButton();
    [[nodiscard]] Gtk::Button* continueButton();

private:
    void appear();
    void introDidEnd();
    void refresh();
    // Refreshes when the desktop's default changed since the last refresh; true when it did.
    bool refreshIfDefaultChanged();
    void makeDefault();
    void animate(AdwAnimation*& slot, double from, double to, unsigned milliseconds, bool easeInOut,
                 std::function<void(double)> apply);

    // Given.
    bool showIntro_;
    std::function<void()> dismiss_;

    // State.
    bool intro_ = true;
    bool visible_ = false;
    bool auraExpanded_ = false;
    bool working_ = false;
    bool appeared_ = false;
    bool cancelled_ = false;
    bool showsDefault_ = false;
    std::optional<std::string> error_;

    // Child widgets.
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Overlay iconArea_;
    WelcomeAura* aura_ = nullptr;
    Gtk::Stack content_;
    WelcomeTitle* name_ = nullptr;
    Gtk::Box offer_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label title_;
    Gtk::Label detail_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Button notNow_{"Not Now"};
    Gtk::Button makeDefault_;
    Gtk::Button continue_{"Continue"};

    // Owned: the running animations and the pending step of the appearance sequence.
    AdwAnimation* fade_ = nullptr;
    AdwAnimation* auraAnimation_ = nullptr;
    AdwAnimation* swap_ = nullptr;
    platform::MainQueue::Delay step_;
    Glib::RefPtr<Gio::FileMonitor> defaultsMonitor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere
