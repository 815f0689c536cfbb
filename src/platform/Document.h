// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Error.h"
#include "platform/ScopedConnection.h"
#include "platform/UndoManager.h"

#include <sigc++/signal.h>

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::platform {

class Window;
class WindowController;

enum class SaveOperation {
    save = 0,
    saveAs = 1,
    saveTo = 2,
    autosaveElsewhere = 3,
    autosaveInPlace = 4,
    autosaveAsDuplicate = 5
};
enum class ChangeKind { done, undone, redone, cleared };

// The base of documents: a file, its type, a change count with save tokens, an undo manager,
// window controllers, saving (one save at a time, atomic), and the can-close review.
class Document : public std::enable_shared_from_this<Document> {
public:
    using Completion = std::function<void(std::optional<Error>)>;

    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    [[nodiscard]] const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    virtual void setFileURL(std::optional<std::filesystem::path> url);
    [[nodiscard]] const std::string& fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }
    // The file name, or the untitled name ("Untitled", "Untitled 2", ...).
    [[nodiscard]] std::string displayName() const;
    void setUntitledName(std::string name) { untitledName_ = std::move(name); }

    [[nodiscard]] virtual bool isDocumentEdited() const { return changeCount_ != 0; }
    [[nodiscard]] UndoManager& undoManager() { return undoManager_; }

    // Reads the file's bytes (a regular file within the size limit) and hands them to read().
    [[nodiscard]] std::optional<Error> readFromURL(const std::filesystem::path& url, const std::string& type);
    // Takes the bytes: a long text is not copied.
    [[nodiscard]] virtual std::optional<Error> read(std::string bytes, const std::string& type) = 0;
    [[nodiscard]] virtual std::string data(const std::string& type) = 0;

    // The change count and its save tokens.
    [[nodiscard]] virtual std::any changeCountToken(SaveOperation operation);
    virtual void updateChangeCount(const std::any& token, SaveOperation operation);
    virtual void updateChangeCount(ChangeKind change);
    [[nodiscard]] int changeCount() const { return changeCount_; }

    virtual void makeWindowControllers() = 0;
    [[nodiscard]] const std::vector<std::unique_ptr<WindowController>>& windowControllers() const {
        return controllers_;
    }
    void addWindowController(std::unique_ptr<WindowController> controller);
    // The window sheets attach to.
    [[nodiscard]] virtual Window* windowForSheet();
    void showWindows();

    // Save (Save As when untitled), Save As (a panel), Save To (a copy; the document keeps its file).
    void saveDocument(Completion done = {});
    void saveDocumentAs(Completion done = {});
    void saveToURL(const std::filesystem::path& url, SaveOperation operation, Completion done);
    [[nodiscard]] bool isSaving() const { return saving_; }
    // Moves the document's file to `url` (replacing what is there) and points the document at
    // it; text, edited state and undo are kept. Waits for a running save, and no save starts
    // while the file moves. Fails, changing nothing, for an untitled document and onto a file
    // another document has open (as Save As and Save To do).
    void moveToURL(const std::filesystem::path& url, Completion done);

    // A new untitled document of the same type holding this one's contents as unsaved changes,
    // added to the document controller but not shown; none when none can be made.
    [[nodiscard]] virtual std::shared_ptr<Document> duplicate(std::optional<Error>* error);
    // Reads contents that are not the document's saved file (a duplicate's): the document is
    // edited afterwards.
    [[nodiscard]] virtual std::optional<Error> readUnsaved(const std::string& bytes, const std::string& type);

    // The review of unsaved changes: answers at once when not edited, else asks with a sheet.
    void canClose(std::function<void(bool shouldClose)> done);
    // Closes the windows and leaves the document controller.
    virtual void close();
    [[nodiscard]] bool isClosed() const { return closed_; }

    // Observers re-read the document (text, file, change count).
    sigc::signal<void()>& signalChanged() { return changed_; }

protected:
    void publishChange() { changed_.emit(); }

private:
    void runSavePanel(Completion done);
    void finishSave(const std::any& token, SaveOperation operation, const std::filesystem::path& url,
                    const std::optional<Error>& error, const Completion& done);
    void startNextWaitingSave();
    // Two windows never hold one file: a save or move onto a file another document has open is
    // refused with this error.
    [[nodiscard]] std::optional<Error> refusalOfWriteTo(const std::filesystem::path& url,
                                                        const std::optional<std::filesystem::path>& movedFrom) const;

    std::optional<std::filesystem::path> fileURL_;
    std::string fileType_ = "text/markdown";
    std::string untitledName_ = "Untitled";
    int changeCount_ = 0;
    UndoManager undoManager_;
    ScopedConnection undoConnection_;
    std::vector<std::unique_ptr<WindowController>> controllers_;
    bool saving_ = false;
    std::vector<std::function<void()>> waitingSaves_;
    bool closed_ = false;
    sigc::signal<void()> changed_;
};

}  // namespace quillmere::platform
