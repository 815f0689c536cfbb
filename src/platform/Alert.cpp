// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Alert.h"

#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"

#include <adwaita.h>
#include <gtkmm/application.h>
#include <gtkmm/button.h>

namespace quillmere::platform {

namespace {

// With a responder set, each alert is recorded in shown. It is then either answered or queued in
// pending, oldest first.
struct TestState {
    Alert::Responder responder;
    std::vector<std::pair<AlertRequest, Alert::Response>> pending;
    std::vector<AlertRequest> shown;
};

TestState& testState() {
    static TestState state;
    return state;
}

struct Shown {
    Alert::Response response;
};

}  // namespace

// The test path never builds a dialog. An answered alert still responds on a later main-loop turn,
// never inside show().
void Alert::show(Window* window, AlertRequest request, Response response) {
    auto& test = testState();
    if (test.responder) {
        test.shown.push_back(request);
        auto answer = test.responder(request);
        if (answer) {
            MainQueue::async([response, id = *answer] { response(id); });
        } else {
            test.pending.emplace_back(std::move(request), std::move(response));
        }
        return;
    }

    // Over its window's frame, else the key window's: a dialog always has a parent when a
    // document window is shown.
    WindowFrame* frame = Window::frameForDialog(window);
    GtkWindow* parent = frame ? GTK_WINDOW(frame->gobj()) : standInParent();
    // Plain text: neither heading nor body is markup.
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, request.heading.c_str(), nullptr));
    if (!request.body.empty()) adw_message_dialog_set_body(dialog, request.body.c_str());
    for (auto& button : request.buttons) {
        adw_message_dialog_add_response(dialog, button.id.c_str(), button.label.c_str());
        // Normal buttons keep the default appearance.
        if (button.style == AlertRequest::Button::Style::suggested)
            adw_message_dialog_set_response_appearance(dialog, button.id.c_str(), ADW_RESPONSE_SUGGESTED);
        else if (button.style == AlertRequest::Button::Style::destructive)
            adw_message_dialog_set_response_appearance(dialog, button.id.c_str(), ADW_RESPONSE_DESTRUCTIVE);
    }
    // The accessory's click runs its own action and gives no response, so the alert stays up. The
    // action is copied into the handler.
    if (request.accessory) {
        auto* button = Gtk::make_managed<Gtk::Button>(request.accessory->label);
        button->set_has_frame(false);
        button->add_css_class("caption");
        button->add_css_class("dim-label");
        button->set_halign(Gtk::Align::CENTER);
        button->set_size_request(request.accessory->width, request.accessory->height);
        button->signal_clicked().connect([action = request.accessory->action] {
            if (action) action();
        });
        adw_message_dialog_set_extra_child(dialog, GTK_WIDGET(button->gobj()));
    }
    // Empty ids leave the default and close responses unset, so no button is chosen for Enter or
    // for closing.
    if (!request.defaultId.empty()) adw_message_dialog_set_default_response(dialog, request.defaultId.c_str());
    if (!request.cancelId.empty()) adw_message_dialog_set_close_response(dialog, request.cancelId.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A dialog is recorded as a sheet only when a window was given.
    if (window) window->beginSheet(*Glib::wrap(GTK_WINDOW(dialog)));

    // The response lives on the heap for as long as the signal handler does. The destroy notifier
    // deletes it when the handler is disconnected.
    auto* shown = new Shown{std::move(response)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* id, gpointer data) {
            auto* state = static_cast<Shown*>(data);
            // Answer after the dialog is gone, so the answer may open another sheet.
            MainQueue::async([response = state->response, answer = std::string(id)] { response(answer); });
        }),
        shown, [](gpointer data, GClosure*) { delete static_cast<Shown*>(data); }, GConnectFlags(0));
    // Once it is off screen, not at its answer: the keyboard goes back to the frame after that.
    g_signal_connect(
        dialog, "unmap",
        G_CALLBACK(+[](GtkWidget*, gpointer frame) { Window::dialogDidEnd(static_cast<WindowFrame*>(frame)); }), frame);
    gtk_window_present(GTK_WINDOW(dialog));
}

// Prefers the application's active window when it is visible. Otherwise it returns one window,
// made once and ref-sunk so it lives for the whole process and is never presented.
GtkWindow* Alert::standInParent() {
    if (auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default()))
        if (auto* active = application->get_active_window(); active && active->get_visible()) return active->gobj();
    static GtkWindow* unseen = [] {
        auto* window = GTK_WINDOW(gtk_window_new());
        g_object_ref_sink(window);
        return window;
    }();
    return unseen;
}

// An empty responder brings real dialogs back. Queued alerts are dropped, but shown is kept until
// clearShown().
void Alert::setResponder(Responder responder) {
    auto& test = testState();
    test.responder = std::move(responder);
    test.pending.clear();
}

// Answers the oldest queued alert and does nothing when none is queued. The entry is removed
// before its response runs, so a response that shows another alert queues it behind the rest.
void Alert::answerPending(const std::string& buttonId) {
    auto& test = testState();
    if (test.pending.empty()) return;
    auto entry = std::move(test.pending.front());
    test.pending.erase(test.pending.begin());
    entry.second(buttonId);
}

std::size_t Alert::pendingCount() { return testState().pending.size(); }
const std::vector<AlertRequest>& Alert::shown() { return testState().shown; }
void Alert::clearShown() { testState().shown.clear(); }

}  // namespace quillmere::platform
