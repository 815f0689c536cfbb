#include "platform/FilePanel.h"

#include "platform/MainQueue.h"
#include "platform/Window.h"
#include "platform/WindowFrame.h"

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>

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

Gtk::Window* parentOf(Window* window) {
    if (window && window->frame()) return window->frame();
    return nullptr;
}

// Keeps the native dialog alive until it answers.
void keepUntilResponse(const Glib::RefPtr<Gtk::FileChooserNative>& chooser, std::function<void(int)> handler) {
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([holder, handler](int response) {
        handler(response);
        MainQueue::async([holder] { holder->reset(); });
    });
}

}  // namespace

void FilePanel::open(Window* sheetOf, OpenOptions options, OpenResult done) {
    if (auto& responder = testResponder()) {
        auto answer = responder(false);
        MainQueue::async([done, files = answer.files] { done(files); });
        return;
    }
    auto chooser = Gtk::FileChooserNative::create(options.title, Gtk::FileChooser::Action::OPEN, "_Open", "_Cancel");
    if (auto* parent = parentOf(sheetOf)) {
        chooser->set_transient_for(*parent);
        chooser->set_modal(true);
        sheetOf->beginPanel();
        done = [sheetOf, done](const std::vector<std::filesystem::path>& files) {
            sheetOf->endPanel();
            done(files);
        };
    } else {
        chooser->set_modal(false);
    }
    chooser->set_select_multiple(options.multiple);
    if (!options.mimeTypes.empty() || !options.patterns.empty()) {
        auto filter = Gtk::FileFilter::create();
        filter->set_name("Text Documents");
        for (auto& type : options.mimeTypes) filter->add_mime_type(type);
        for (auto& pattern : options.patterns) filter->add_pattern(pattern);
        chooser->add_filter(filter);
    }
    keepUntilResponse(chooser, [chooser = chooser.get(), done](int response) {
        std::vector<std::filesystem::path> files;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            auto list = chooser->get_files();
            for (guint i = 0; i < list->get_n_items(); ++i) {
                auto file = std::dynamic_pointer_cast<Gio::File>(list->get_object(i));
                if (file && !file->get_path().empty()) files.emplace_back(file->get_path());
            }
        }
        done(files);
    });
    chooser->show();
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
    if (options.ownDialog) {
        saveInDialog(parentOf(sheetOf), options, std::move(done));
        return;
    }
    auto chooser =
        Gtk::FileChooserNative::create(options.title, Gtk::FileChooser::Action::SAVE, options.acceptLabel, "_Cancel");
    if (auto* parent = parentOf(sheetOf)) chooser->set_transient_for(*parent);
    chooser->set_create_folders(options.createFolders);
    chooser->set_modal(true);
    if (!options.suggestedName.empty()) chooser->set_current_name(options.suggestedName);
    if (options.folder) chooser->set_current_folder(Gio::File::create_for_path(options.folder->string()));
    keepUntilResponse(chooser, [chooser = chooser.get(), done](int response) {
        std::optional<std::filesystem::path> file;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            if (auto chosen = chooser->get_file(); chosen && !chosen->get_path().empty()) file = chosen->get_path();
        }
        done(file);
    });
    chooser->show();
}

void FilePanel::saveInDialog(Gtk::Window* parent, const SaveOptions& options, SaveResult done) {
    auto dialog = std::make_shared<Gtk::FileChooserDialog>(options.title, Gtk::FileChooser::Action::SAVE);
    if (parent) dialog->set_transient_for(*parent);
    dialog->set_modal(true);
    dialog->add_button("_Cancel", Gtk::ResponseType::CANCEL);
    dialog->add_button(options.acceptLabel, Gtk::ResponseType::ACCEPT);
    dialog->set_default_response(Gtk::ResponseType::ACCEPT);
    dialog->set_create_folders(options.createFolders);
    // The folder first: setting it clears the name field.
    if (options.folder) dialog->set_current_folder(Gio::File::create_for_path(options.folder->string()));
    if (!options.suggestedName.empty()) dialog->set_current_name(options.suggestedName);
    // Saving over a file is confirmed by the chooser itself before it answers.
    auto holder = std::make_shared<std::shared_ptr<Gtk::FileChooserDialog>>(dialog);
    dialog->signal_response().connect([holder, done](int response) {
        auto& chooser = **holder;
        std::optional<std::filesystem::path> file;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
            if (auto chosen = chooser.get_file(); chosen && !chosen->get_path().empty()) file = chosen->get_path();
        }
        chooser.hide();
        // Released on a later turn: this handler runs inside the dialog.
        MainQueue::async([holder] { holder->reset(); });
        done(file);
    });
    dialog->present();
}

const FilePanel::SaveOptions& FilePanel::lastSaveOptions() { return lastSave(); }

void FilePanel::setTestResponder(std::function<TestAnswer(bool)> responder) { testResponder() = std::move(responder); }

}  // namespace quillmere::platform
