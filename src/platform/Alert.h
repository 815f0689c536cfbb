// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace quillmere::platform {

class Window;

// A message alert with buttons, shown as a sheet of a window or on its own. Texts are plain.
struct AlertRequest final {
    struct Button {
        std::string id;
        std::string label;
        enum class Style { normal, suggested, destructive } style = Style::normal;
    };
    std::string heading;
    std::string body;
    std::vector<Button> buttons;
    std::string defaultId;
    std::string cancelId;
    // A small borderless button below the texts that acts without closing the alert.
    struct Accessory {
        std::string label;
        std::function<void()> action;
        int width = 0;
        int height = 0;
    };
    std::optional<Accessory> accessory;
};

class Alert final {
public:
    // What a dialog stands over while no document window is shown: the application's active
    // window (settings), else a window that is never shown. A dialog without a parent logs that
    // it has none and lays itself out for no window.
    [[nodiscard]] static GtkWindow* standInParent();

    using Response = std::function<void(const std::string& buttonId)>;

    // As a sheet of `window` when given (recorded as its attached sheet), else application-modal.
    static void show(Window* window, AlertRequest request, Response response);

    // Tests answer alerts here instead of showing them: return a button id to answer at once
    // (on a later main-loop turn), or nothing to leave the alert up until answerPending().
    using Responder = std::function<std::optional<std::string>(const AlertRequest&)>;
    static void setResponder(Responder responder);
    static void answerPending(const std::string& buttonId);
    [[nodiscard]] static std::size_t pendingCount();
    [[nodiscard]] static const std::vector<AlertRequest>& shown();
    static void clearShown();
};

}  // namespace quillmere::platform
