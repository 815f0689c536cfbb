// SPDX-License-Identifier: GPL-3.0-or-later
// Open panels and alerts leave nothing on the terminal and fit their contents.
#include "platform/Alert.h"
#include "platform/FilePanel.h"
#include "platform/MainQueue.h"
#include "support/TestSupport.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

using namespace quillmere;
using namespace std::chrono_literals;
using quillmere::test::spinFor;
using quillmere::test::spinUntil;

namespace {

// Collects what would reach the terminal while it lives: GTK logs through the structured
// writer, which is installed once for the process and passes everything on.
class LogWatch final {
public:
    // GLib accepts a log writer only once per process, so the function-local static runs the
    // install on the first construction only. Every later watch just makes itself the current one.
    LogWatch() {
        static const bool installed = [] {
            g_log_set_writer_func(&LogWatch::write, nullptr, nullptr);
            return true;
        }();
        (void)installed;
        // Only the newest watch records. The destructor empties the slot, so lines logged while no
        // watch is current reach only the default writer.
        current() = this;
    }
    ~LogWatch() { current() = nullptr; }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    [[nodiscard]] std::string all() const {
        std::string text;
        for (const auto& line : lines_) text += line + "\n";
        return text;
    }

private:
    // A function-local static gives the static writer a slot it can reach without any user data,
    // and the slot exists before the first watch does.
    static LogWatch*& current() {
        static LogWatch* watch = nullptr;
        return watch;
    }
    // Each record is passed on to GLib's default writer whatever the level, so the terminal output
    // is unchanged. Only levels above info are copied into the watch.
    static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
        // Debug and info lines are not shown on a terminal.
        if (auto* watch = current(); watch && !(level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO))) {
            std::string domain, message;
            for (gsize i = 0; i < count; ++i) {
                const std::string key = fields[i].key;
                const auto* value = static_cast<const char*>(fields[i].value);
                // Only NUL-terminated string fields are read. A length of -1 marks such a field,
                // while a length of zero or more means a binary value of that size.
                if (fields[i].length >= 0 || !value) continue;
                if (key == "GLIB_DOMAIN") domain = value;
                if (key == "MESSAGE") message = value;
            }
            // A record is kept even when neither field was found; it is then stored as ": ".
            watch->lines_.push_back(domain + ": " + message);
        }
        return g_log_writer_default(level, fields, count, data);
    }

    std::vector<std::string> lines_;
};

template <typename Type>
GtkWindow* shownToplevel(GType type) {
    // The toplevel model is owned by GTK and is not unreferenced here. Each item fetched from it
    // carries a reference, which is dropped at once. The pointer returned relies on GTK still
    // holding the window.
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        // Hidden windows are skipped, so a dialog that is hidden but not yet destroyed no longer
        // counts as shown.
        if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
        g_object_unref(window);
    }
    return found;
}

}  // namespace

TEST(DialogConsole, OpenAndSavePanelsCloseWithoutACritical) {
    QUILLMERE_REQUIRE_DISPLAY();
    // Each panel gets its own fresh watch, so lines from the open panel are never charged to the
    // save panel.
    for (const bool save : {false, true}) {
        LogWatch log;
        bool answered = false;
        if (save) {
            platform::FilePanel::save(nullptr, {},
                                      [&](const std::optional<std::filesystem::path>&) { answered = true; });
        } else {
            platform::FilePanel::open(nullptr, {}, [&](const std::vector<std::filesystem::path>&) { answered = true; });
        }
        GtkWindow* dialog = nullptr;
        // The assignment inside the predicate keeps the window found, so it can be used once the
        // wait ends.
        ASSERT_TRUE(spinUntil(
            [&] { return (dialog = shownToplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }, 5s));
        // The pause lets whatever work the panel started when it was shown run while the watch is
        // live.
        spinFor(200ms);
        // The response is sent through the dialog itself, as a Cancel button would send it, and
        // the panel's callback must still run.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(spinUntil([&] { return answered; }, 5s));
        // Destroyed on a later turn.
        spinUntil([] { return shownToplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; }, 2s);
        spinFor(200ms);
        // The prefix names the panel that produced the lines.
        EXPECT_TRUE(log.lines().empty()) << (save ? "save: " : "open: ") << log.all();
    }
}

TEST(DialogConsole, AnAlertWithNoWindowShownStandsOverOneAndFitsItsText) {
    QUILLMERE_REQUIRE_DISPLAY();
    LogWatch log;
    std::optional<std::string> answer;
    platform::AlertRequest request;
    // The heading is long enough to wrap, so the alert's height depends on its width.
    request.heading =
        "The file \u201cbad.md\u201d couldn\u2019t be opened because the text encoding of its contents "
        "can\u2019t be determined.";
    request.buttons = {{"ok", "OK"}};
    request.defaultId = "ok";
    // No parent window is given, yet the alert is expected to become transient for some window.
    platform::Alert::show(nullptr, request, [&](const std::string& id) { answer = id; });
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            dialog = shownToplevel<AdwMessageDialog>(ADW_TYPE_MESSAGE_DIALOG);
            // The height must be above zero as well as the window being mapped, because a window
            // can be mapped before it has its first size.
            return dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog)) && gtk_widget_get_height(GTK_WIDGET(dialog)) > 0;
        },
        5s));
    // The extra time lets the window settle at its final size before it is measured.
    spinFor(300ms);
    EXPECT_NE(gtk_window_get_transient_for(dialog), nullptr);
    // No band under the buttons: the alert is as high as its contents ask for at its width.
    int minimum = 0, natural = 0;
    // Measuring at the current width gives the natural height for that wrapping. The real height
    // may exceed it by at most 2 pixels: a natural height of 180 allows 182.
    gtk_widget_measure(GTK_WIDGET(dialog), GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(GTK_WIDGET(dialog)), &minimum,
                       &natural, nullptr, nullptr);
    EXPECT_LE(gtk_widget_get_height(GTK_WIDGET(dialog)), natural + 2);
    // Answering with the button's id must run the callback with that same id.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "ok");
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_EQ(*answer, "ok");
    spinFor(200ms);
    EXPECT_TRUE(log.lines().empty()) << log.all();
}
