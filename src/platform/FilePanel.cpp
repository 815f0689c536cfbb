// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FilePanel.h"

#include "platform/Alert.h"
#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/filefilter.h>

#include <memory>

namespace quillmere::platform {

namespace {

std::function<FilePanel::TestAnswer(bool)>& testResponder() {
    static std::function<FilePanel::TestAnswer(bool)> responder;
    return responder;
}

FilePanel::SaveOptions& lastSave() {
    static FilePanel::SaveOptions options;
    return options;
}

// The local paths of the chosen files. The items are GFiles of types gtkmm has no wrapper
// for (GLocalFile), so they are read through the C interface rather than wrapped.
std::vector<std::filesystem::path> localPaths(GListModel* files) {
    std::vector<std::filesystem::path> paths;
    if (!files) return paths;
    const guint count = g_list_model_get_n_items(files);
    for (guint i = 0; i < count; ++i) {
        auto* item = g_list_model_get_item(files, i);
        if (G_IS_FILE(item)) {
            if (char* path = g_file_get_path(G_FILE(item))) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        if (item) g_object_unref(item);
    }
    return paths;
}

// Makes the dialog over the frame `parent` (if any), keeps it until it answers, then hands
// the keyboard back to the frame and destroys the dialog on a later turn. The dialog is GTK's
// own type: one derived by gtkmm has no template of its own, and disposing it logs a critical.
Gtk::FileChooserDialog* makeDialog(const std::string& title, Gtk::FileChooser::Action action, const char* acceptLabel,
                                   WindowFrame* parent,
                                   std::function<void(Gtk::FileChooserDialog&, bool accepted)> handler) {
    GtkWidget* widget =
        gtk_file_chooser_dialog_new(title.c_str(), parent ? GTK_WINDOW(parent->gobj()) : Alert::standInParent(),
                                    static_cast<GtkFileChooserAction>(action), "_Cancel", GTK_RESPONSE_CANCEL,
                                    acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
    auto* dialog = Glib::wrap(GTK_FILE_CHOOSER_DIALOG(widget));
    dialog->set_default_response(Gtk::ResponseType::ACCEPT);
    dialog->signal_response().connect([dialog, parent, handler = std::move(handler)](int response) {
        dialog->set_visible(false);
        handler(*dialog, response == static_cast<int>(Gtk::ResponseType::ACCEPT));
        Window::dialogDidEnd(parent);
        MainQueue::async([widget = GTK_WINDOW(dialog->gobj())] { gtk_window_destroy(widget); });
    });
    return dialog;
}

}  // namespace

void FilePanel::open(Window* sheetOf, OpenOptions options, OpenResult done) {
    if (auto& responder = testResponder()) {
        auto answer = responder(false);
        MainQueue::async([done, files = answer.files] { done(files); });
        return;
    }
    // A free-standing panel still stands over the key window's frame.
    auto* parent = Window::frameForDialog(sheetOf);
    const bool isSheet = sheetOf && sheetOf->frame();
    if (isSheet) {
        sheetOf->beginPanel();
        done = [sheetOf, done](const std::vector<std::filesystem::path>& files) {
            sheetOf->endPanel();
            done(files);
        };
    }
    auto* dialog = makeDialog(options.title, Gtk::FileChooser::Action::OPEN, "_Open", parent,
                              [done](Gtk::FileChooserDialog& chooser, bool accepted) {
                                  std::vector<std::filesystem::path> files;
                                  if (accepted) {
                                      auto list = chooser.get_files();
                                      files = localPaths(list ? G_LIST_MODEL(list->gobj()) : nullptr);
                                  }
                                  done(files);
                              });
    dialog->set_modal(isSheet);
    dialog->set_select_multiple(options.multiple);
    if (!options.mimeTypes.empty() || !options.patterns.empty()) {
        auto filter = Gtk::FileFilter::create();
        filter->set_name("Text Documents");
        for (auto& type : options.mimeTypes) filter->add_mime_type(type);
        for (auto& pattern : options.patterns) filter->add_pattern(pattern);
        dialog->add_filter(filter);
    }
    dialog->present();
}

void FilePanel::save(Window* sheetOf, SaveOptions options, SaveResult done) {
    if (auto& responder = testResponder()) {
        lastSave() = options;
        auto answer = responder(true);
        MainQueue::async([done, file = answer.file] { done(file); });
        return;
    }
    if (sheetOf) sheetOf->beginPanel();
    // The window outlives its panels: a document closes only when no sheet is up.
    done = [sheetOf, done](const std::optional<std::filesystem::path>& file) {
        if (sheetOf) sheetOf->endPanel();
        done(file);
    };
    auto* dialog = makeDialog(options.title, Gtk::FileChooser::Action::SAVE, options.acceptLabel.c_str(),
                              Window::frameForDialog(sheetOf), [done](Gtk::FileChooserDialog& chooser, bool accepted) {
                                  std::optional<std::filesystem::path> file;
                                  GFile* chosen =
                                      accepted ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser.gobj())) : nullptr;
                                  if (chosen) {
                                      if (char* path = g_file_get_path(chosen)) {
                                          file = path;
                                          g_free(path);
                                      }
                                      g_object_unref(chosen);
                                  }
                                  done(file);
                              });
    dialog->set_modal(true);
    dialog->set_create_folders(options.createFolders);
    // The folder first: setting it clears the name field. Saving over a file is confirmed by the
    // chooser itself before it answers.
    if (options.folder) dialog->set_current_folder(Gio::File::create_for_path(options.folder->string()));
    if (!options.suggestedName.empty()) dialog->set_current_name(options.suggestedName);
    dialog->present();
}

const FilePanel::SaveOptions& FilePanel::lastSaveOptions() { return lastSave(); }

void FilePanel::setTestResponder(std::function<TestAnswer(bool)> responder) { testResponder() = std::move(responder); }

}  // namespace quillmere::platform
