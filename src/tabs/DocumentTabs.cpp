// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabs/DocumentTabs.h"

#include "documents/DocumentCloseCoordinator.h"
#include "documents/Notifications.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Document.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/WindowController.h"
#include "platform/WindowFrame.h"
#include "tabs/FrameStacking.h"
#include "tabs/RenameCooldown.h"

#include <algorithm>

namespace quillmere {

using platform::Application;
using platform::DocumentController;
using platform::Error;

namespace {

// The process-wide groups. Main thread only.
struct Registry {
    // Created on first use by shared() and never released by the code here; it is not in
    // `additional`, so groupDidBecomeEmpty never removes it.
    std::shared_ptr<DocumentTabs> shared;
    // Groups made by newWindow, in the order they were made. The registry holds the only lasting
    // strong reference to each. newWindow drops a group that ends up with no window, and
    // groupDidBecomeEmpty drops one whose last window left.
    std::vector<std::shared_ptr<DocumentTabs>> additional;
    // Weak, so an emptied group is not kept alive by being last active. It is set by
    // groupDidActivate and cleared by groupDidBecomeEmpty.
    std::weak_ptr<DocumentTabs> lastActive;
    // Set while a group creates a document window (newTab, didOpen). The new window is not yet a
    // member of any group, so current() and owner() answer this group for it.
    std::weak_ptr<DocumentTabs> preparing;
    // The mode the windows were last arranged for, once the stored mode is followed.
    std::optional<WindowOpeningMode> arrangedMode;
    // Files refused by the window limit and not yet told of, and the pending telling.
    int refused = 0;
    // Cancelled and made again for each refusal, so refusals arriving less than kRefusalQuiet
    // apart end in one alert.
    platform::MainQueue::Delay refusedReport;
};

// Refusals that come within this of each other belong to one request (a drop opens its files
// one after the other).
constexpr std::chrono::milliseconds kRefusalQuiet{300};

// A function-local static: built on first use, on the main thread.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Linear search over every live window. It gives nullptr once the id's window is gone, and every
// caller checks for that.
platform::Window* findWindow(TabGroup::WindowId id) {
    for (auto* window : platform::Window::all()) {
        if (window->id() == id) return window;
    }
    return nullptr;
}

// nullptr when the document has no window controllers yet, as before makeWindowControllers has
// run.
platform::Window* firstWindow(const platform::Document& document) {
    const auto& controllers = document.windowControllers();
    return controllers.empty() ? nullptr : controllers.front()->window();
}

void setCascading(const platform::Document& document, bool cascade) {
    for (auto& controller : document.windowControllers()) controller->setShouldCascadeWindows(cascade);
}

// Document windows are recognised by their tabbing identifier. Closed windows are excluded so a
// mode change does not gather them.
bool isDocumentWindow(const platform::Window& window) {
    return window.tabbingIdentifier() == "QuillmereDocument" && !window.isClosed();
}

// A separate window again: cascades like a window opened in window mode.
void standAlone(platform::Window& window) {
    // A delegate that is not a WindowController leaves cascading as it was, but the window still
    // takes its own frame.
    if (auto* controller = dynamic_cast<platform::WindowController*>(window.delegate()))
        controller->setShouldCascadeWindows(true);
    window.takeOwnFrame();
}

}  // namespace

// Both handlers pass every window's id to the model, member or not. The lambdas capture `this`.
// The connections are the last members, so they are destroyed before model_.
DocumentTabs::DocumentTabs(Passkey) {
    closingObserver_ = platform::Window::signalWillClose().connect(
        [this](platform::Window& window) { model_.windowWillClose(window.id()); });
    keyObserver_ = platform::Window::signalDidBecomeKey().connect(
        [this](platform::Window& window) { model_.windowDidBecomeKey(window.id()); });
}

DocumentTabs::~DocumentTabs() = default;

DocumentTabs& DocumentTabs::shared() {
    auto& groups = registry();
    // Passkey is private, so only DocumentTabs' own code can construct a group.
    if (!groups.shared) groups.shared = std::make_shared<DocumentTabs>(Passkey{});
    return *groups.shared;
}

// Raw pointers borrowed from the registry. A group removed by groupDidBecomeEmpty or newWindow
// stops being listed, so callers use the list at once and do not keep it.
std::vector<DocumentTabs*> DocumentTabs::groups() {
    std::vector<DocumentTabs*> all{&shared()};
    for (auto& group : registry().additional) all.push_back(group.get());
    return all;
}

DocumentTabs& DocumentTabs::current() {
    auto& groups = registry();
    // Checked first: a window being prepared is neither a member nor necessarily key, so the
    // key-window lookup would answer another group.
    if (auto preparing = groups.preparing.lock()) return *preparing;
    if (auto* key = platform::Window::keyWindow()) {
        for (auto* group : DocumentTabs::groups()) {
            if (group->contains(*key)) return *group;
        }
    }
    if (auto last = groups.lastActive.lock()) return *last;
    return shared();
}

DocumentTabs& DocumentTabs::owner(const platform::Window& window) {
    for (auto* group : groups()) {
        if (group->contains(window)) return *group;
    }
    // Reached only for a window no group holds, such as one being made by newTab or didOpen.
    if (auto preparing = registry().preparing.lock()) return *preparing;
    return current();
}

std::shared_ptr<platform::Document> DocumentTabs::documentOf(const platform::Window& window) {
    if (auto* controller = dynamic_cast<platform::WindowController*>(window.delegate())) {
        if (auto* document = controller->document()) {
            // weak_from_this is empty when the document is not owned by a shared_ptr; the lookup
            // then falls back to the document controller.
            if (auto owned = document->weak_from_this().lock()) return owned;
        }
    }
    if (DocumentController::hasShared()) return DocumentController::shared().documentForWindow(window);
    return nullptr;
}

std::vector<platform::Window*> DocumentTabs::windows() const {
    std::vector<platform::Window*> members;
    // Ids whose window can no longer be found are skipped, so the result can be shorter than the
    // model's list.
    for (auto id : model_.windows()) {
        if (auto* window = findWindow(id)) members.push_back(window);
    }
    return members;
}

platform::Window* DocumentTabs::selectedWindow() const {
    const auto selected = model_.selectedWindow();
    return selected ? findWindow(*selected) : nullptr;
}

bool DocumentTabs::contains(const platform::Window& window) const { return model_.contains(window.id()); }
bool DocumentTabs::hasClosed(const platform::Window& window) const { return model_.hasClosed(window.id()); }

void DocumentTabs::registerWindow(platform::Window& window, WindowOpeningMode mode) {
    // Window mode never joins. While this group is preparing a document, its own calls are ignored
    // until the window is set up; a window the model records as closed is never joined again.
    if (mode != WindowOpeningMode::tabbed) return;
    const auto id = window.id();
    if (model_.isPreparingDocument() || model_.hasClosed(id)) return;
    // Other groups give the window up only when the join can succeed. A full group leaves it where
    // it was, and the join below is refused (didOpen relies on this).
    if (!model_.contains(id) && !model_.isFull()) {
        for (auto* group : groups()) {
            if (group != this && group->model_.contains(id)) group->model_.leave(id);
        }
    }
    model_.join(id);
}

void DocumentTabs::activateWindow(platform::Window& window) { model_.activate(window.id()); }

void DocumentTabs::refresh() { model_.refresh(); }

void DocumentTabs::select(const Item& item) { model_.select(item.id); }

void DocumentTabs::selectRelative(int offset) { model_.selectRelative(offset); }

void DocumentTabs::close(const Item& item) {
    // Not a member, or its window is gone: nothing happens. Otherwise the tab leaves later,
    // through the window-will-close signal, once the coordinator's review actually closes the
    // window.
    if (!model_.contains(item.id)) return;
    auto* window = findWindow(item.id);
    if (!window) return;
    if (auto document = documentOf(*window)) DocumentCloseCoordinator::shared().close(*document);
}

void DocumentTabs::closeActiveTab() {
    const auto selected = model_.selectedWindow();
    if (!selected) return;
    const auto& items = model_.items();
    auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == *selected; });
    if (found == items.end()) return;
    // Copied, because closing can change the model's items and leave `found` dangling.
    const Item item = *found;
    close(item);
}

void DocumentTabs::openDocument(const std::filesystem::path& url, bool display, OpenCompletion done) {
    const auto key = DocumentController::canonicalURL(url);
    // Only displayed opens in tab mode are limited. A refused file is not passed to the document
    // controller at all.
    if (display && Settings::usesTabs() && refusesNewWindowFor(key)) {
        // Never read: a file refused by the limit is not open anywhere, nor recent.
        beep();
        noteRefused();
        // Answered on a later turn, never inside this call, with no document, alreadyOpen false
        // and no error.
        platform::MainQueue::async([done = std::move(done)] {
            if (done) done(nullptr, false, std::nullopt);
        });
        return;
    }
    // operator[] creates the empty list for a new key, so the first request leaves one handler in
    // it.
    auto& waiting = pendingOpens_[key];
    waiting.push_back(std::move(done));
    // The running open answers this request too.
    if (waiting.size() > 1) return;
    // Held by the completion, so the group outlives the open even if the registry drops it
    // meanwhile.
    auto self = shared_from_this();
    // Not displayed by the controller: the group places the window itself.
    DocumentController::shared().openDocument(key, false,
                                              [self, key, display](std::shared_ptr<platform::Document> document,
                                                                   bool alreadyOpen, std::optional<Error> error) {
                                                  self->didOpen(key, display, std::move(document), alreadyOpen,
                                                                std::move(error));
                                              });
}

void DocumentTabs::didOpen(const std::filesystem::path& key, bool display, std::shared_ptr<platform::Document> document,
                           bool alreadyOpen, std::optional<Error> error) {
    if (document && !error && display) {
        // While set, this group's registerWindow calls are ignored and owner() answers this group
        // for the unjoined window.
        model_.setPreparingDocument(true);
        registry().preparing = weak_from_this();
        if (document->windowControllers().empty()) document->makeWindowControllers();
        const bool tabs = Settings::usesTabs();
        setCascading(*document, !tabs);
        auto* window = firstWindow(*document);
        if (!window) {
            // A document with no window counts as a failed open: every waiting completion gets
            // this error along with the document.
            error = Error{Error::kFileDomain, Error::kFileReadUnknown, "The file couldn\u2019t be opened."};
            finishPreparing();
        } else {
            model_.setPreparingDocument(false);
            if (tabs) {
                // The registry still names this group as preparing, so owner() answers another
                // group only when that group already holds the window.
                auto& group = owner(*window);
                if (&group != this) {
                    // Already open in a tab of another group: that group brings it forward.
                    group.activateWindow(*window);
                } else if (contains(*window)) {
                    activateWindow(*window);
                } else {
                    registerWindow(*window, WindowOpeningMode::tabbed);
                    if (!contains(*window) && !hasClosed(*window)) {
                        // Refused by the window limit (it beeped): never left open out of sight.
                        if (alreadyOpen) {
                            window->makeKeyAndOrderFront();
                        } else {
                            document->close();
                            document.reset();
                            noteRefused();
                        }
                    }
                }
            } else {
                document->showWindows();
                window->makeKeyAndOrderFront();
            }
            finishPreparing();
        }
    }
    // Taken out first, so a handler that opens the same file again starts a new open.
    auto waiting = pendingOpens_.extract(key);
    if (waiting.empty()) return;
    for (auto& handler : waiting.mapped()) {
        if (handler) handler(document, alreadyOpen, error);
    }
}

void DocumentTabs::finishPreparing() {
    model_.setPreparingDocument(false);
    registry().preparing.reset();
}

bool DocumentTabs::refusesNewWindowFor(const std::filesystem::path& key) const {
    // A file already opening is answered by that open and never refused by a second request.
    if (pendingOpens_.contains(key) || !DocumentController::hasShared()) return false;
    auto& controller = DocumentController::shared();
    // Brought forward where it is open.
    if (controller.documentForURL(key)) return false;
    // Opens still running that will each add a window.
    std::size_t coming = 0;
    // Every other running open whose file is not open yet is counted as a future window. For
    // example, with kMaxWindows − 2 members and two such opens, 2 + (kMaxWindows − 2) reaches the
    // limit and a third file is refused.
    for (const auto& [pending, handlers] : pendingOpens_) {
        if (!controller.documentForURL(pending)) ++coming;
    }
    return model_.windows().size() + coming >= kMaxWindows;
}

void DocumentTabs::noteRefused() {
    ++registry().refused;
    scheduleRefusalReport();
}

void DocumentTabs::scheduleRefusalReport() {
    auto& groups = registry();
    // Each refusal restarts the quiet period, so the alert waits for the last refusal of a burst.
    groups.refusedReport.cancel();
    groups.refusedReport = platform::MainQueue::after(kRefusalQuiet, [] {
        // Told once the request's other files are answered.
        for (auto* group : DocumentTabs::groups()) {
            // While any group still has opens running, the report is pushed back another quiet
            // period instead of shown.
            if (!group->pendingOpens().empty()) {
                scheduleRefusalReport();
                return;
            }
        }
        // Reset before the alert, so refusals after this point build a new report. Three refusals
        // read "3 files were not opened".
        const int count = std::exchange(registry().refused, 0);
        if (count <= 0) return;
        platform::AlertRequest request;
        request.heading =
            count == 1 ? std::string("1 file was not opened") : std::to_string(count) + " files were not opened";
        request.body = "A window holds at most " + std::to_string(kMaxWindows) +
                       " tabs. Close some tabs, or open the files in a new window.";
        // One button serves as both default and cancel; the reply is ignored.
        request.buttons = {{"ok", "OK", platform::AlertRequest::Button::Style::suggested}};
        request.defaultId = "ok";
        request.cancelId = "ok";
        platform::Alert::show(nullptr, std::move(request), [](const std::string&) {});
    });
}

platform::ScopedConnection DocumentTabs::followStoredMode() {
    // Setting arrangedMode turns the following on: changeMode updates it only once it is set, and
    // the handler returns while it is empty.
    registry().arrangedMode = Settings::windowOpeningMode();
    return platform::UserDefaults::standard().signalChanged().connect([](const std::string& key) {
        if (key != Settings::kWindowOpeningMode) return;
        // The settings window queues its own switch as it writes the key; looked at after that.
        platform::MainQueue::async([] {
            // Looked at two turns later. If the settings window's own switch already ran
            // changeMode, arrangedMode equals the stored mode and nothing is rearranged twice.
            platform::MainQueue::async([] {
                auto& groups = registry();
                const auto stored = Settings::windowOpeningMode();
                if (!groups.arrangedMode || *groups.arrangedMode == stored) return;
                DocumentTabs::current().changeMode(stored);
            });
        });
    });
}

void DocumentTabs::changeMode(WindowOpeningMode mode) {
    if (auto& groups = registry(); groups.arrangedMode) groups.arrangedMode = mode;
    // Only a non-document key window (settings) keeps its place in front.
    Gtk::Window* keyNonDocument = platform::Window::keyNonDocumentWindow();
    if (mode == WindowOpeningMode::separateWindows) {
        // Window mode frees every group. Tab mode gathers only into this group; the stored-mode
        // handler calls it on current().
        for (auto* group : groups()) group->applyMode(mode, keyNonDocument);
    } else {
        applyMode(mode, keyNonDocument);
    }
    platform::NotificationCenter::defaultCenter().post(notifications::kDocumentTabGroupsDidChange);
    if (!keyNonDocument) return;
    keyNonDocument->present();
    // Again once this turn's window changes have settled; held, as it may close meanwhile.
    auto* held = GTK_WINDOW(g_object_ref(keyNonDocument->gobj()));
    platform::MainQueue::async([held] {
        if (gtk_widget_get_visible(GTK_WIDGET(held))) gtk_window_present(held);
        g_object_unref(held);
    });
}

void DocumentTabs::applyMode(WindowOpeningMode mode, Gtk::Window* activeNonDocWindow) {
    // The window to end up in front. It is the selection, else the first member, else the first
    // unminimized document window anywhere.
    platform::Window* anchor = selectedWindow();
    if (!anchor) {
        const auto members = windows();
        if (!members.empty()) anchor = members.front();
    }
    if (!anchor) {
        for (auto* window : platform::Window::all()) {
            if (isDocumentWindow(*window) && !window->isMiniaturized()) {
                anchor = window;
                break;
            }
        }
    }

    // Each released window is raised in turn, and the anchor is handled last so it ends up key, or
    // just below the settings window.
    if (mode == WindowOpeningMode::separateWindows) {
        // The group stays where it is, only empty. Positions are the window manager's; each
        // window keeps its size.
        const auto released = model_.releaseAll();
        for (auto id : released) {
            auto* window = findWindow(id);
            if (!window || window == anchor) continue;
            standAlone(*window);
            if (activeNonDocWindow) {
                window->orderBelow(*activeNonDocWindow);
            } else {
                window->makeKeyAndOrderFront();
            }
        }
        if (anchor) {
            standAlone(*anchor);
            if (activeNonDocWindow) {
                anchor->orderBelow(*activeNonDocWindow);
                // The window being read stays in front of the others.
                if (anchor->frame()) orderJustBelow(*anchor->frame(), *activeNonDocWindow);
            } else {
                anchor->makeKeyAndOrderFront();
            }
        }
        if (activeNonDocWindow) activeNonDocWindow->present();
        return;
    }

    // Copied: joining moves windows between frames, which may touch the list.
    const auto all = platform::Window::all();
    std::vector<TabGroup::WindowId> candidates;
    for (auto* window : all) {
        if (isDocumentWindow(*window) && !window->isMiniaturized()) candidates.push_back(window->id());
    }
    // Ids are looked up again one by one, so a window gone during an earlier join is skipped.
    // Joining takes a window out of its other group, unless this one is full.
    for (auto id : candidates) {
        auto* window = findWindow(id);
        if (window && !model_.contains(id)) registerWindow(*window, WindowOpeningMode::tabbed);
    }
    if (anchor && model_.contains(anchor->id())) model_.select(anchor->id());
}

bool DocumentTabs::openFileInEmptyTab(const std::filesystem::path& url, platform::Window& window) {
    auto document = documentOf(window);
    // False only for a window without an untitled, unedited document; the caller then opens the
    // file some other way.
    if (!document || document->fileURL() || document->isDocumentEdited()) return false;
    auto& controller = DocumentController::shared();
    const auto key = DocumentController::canonicalURL(url);

    if (auto other = controller.documentForURL(key); other && other != document) {
        if (auto* shown = firstWindow(*other)) {
            if (model_.contains(shown->id())) {
                model_.select(shown->id());
            } else if (Settings::usesTabs()) {
                auto& group = owner(*shown);
                if (group.contains(*shown)) {
                    group.activateWindow(*shown);
                } else {
                    // A group selects only its own members: the window joins it.
                    group.registerWindow(*shown, WindowOpeningMode::tabbed);
                    if (!group.contains(*shown)) shown->makeKeyAndOrderFront();
                }
            } else {
                shown->makeKeyAndOrderFront();
            }
            controller.noteNewRecentDocumentURL(key);
            // The empty tab goes; its window's closing takes it out of its group.
            document->close();
            // Closing it may select its neighbour in its own frame, and the panel that chose the
            // file hands the keyboard back to that frame as it goes: the file's window comes
            // forward again after both.
            bringForwardLater(shown->id());
            return true;
        }
    }

    // typeForContents may set the error; reading is tried only if it did not. Either failure is
    // shown and still returns true.
    std::optional<Error> error;
    const auto type = controller.typeForContents(key, &error);
    if (!error) error = document->readFromURL(key, type);
    if (error) {
        Application::shared().presentError(*error);
        return true;
    }
    document->setFileType(type);
    document->setFileURL(key);
    // Cleared so the freshly read file reads as unedited. The window takes the file name as its
    // title, so a path ending in notes.txt gives "notes.txt". refresh then lets the tab show it.
    document->updateChangeCount(platform::ChangeKind::cleared);
    window.setRepresentedFile(key);
    window.setTitle(key.filename().string());
    controller.noteNewRecentDocumentURL(key);
    refresh();
    return true;
}

void DocumentTabs::bringForwardLater(TabGroup::WindowId id) {
    // Each run does nothing if the window is gone or closed, if a non-document window such as
    // settings is key, or if the window is already key in an active frame. The second run is
    // usually a no-op.
    const auto bring = [id] {
        auto* window = findWindow(id);
        if (!window || window->isClosed() || platform::Window::keyNonDocumentWindow()) return;
        if (window->isKeyWindow() && window->frame() && window->frame()->is_active()) return;
        auto& group = owner(*window);
        if (group.contains(*window)) {
            group.activateWindow(*window);
        } else {
            window->makeKeyAndOrderFront();
        }
    };
    platform::MainQueue::async(bring);
    // A window manager hands the focus back once the panel has gone from the screen.
    platform::MainQueue::after(std::chrono::milliseconds(150), bring);
}

bool DocumentTabs::isReadyNewTab(const platform::Window& window) {
    if (auto document = documentOf(window)) {
        // With a document, both the document and the window must be unedited. Without one, the
        // window's represented file and edited flag decide.
        return !document->fileURL() && !document->isDocumentEdited() && !window.isDocumentEdited();
    }
    return !window.representedFile() && !window.isDocumentEdited();
}

platform::Window* DocumentTabs::readyNewTab() const {
    for (auto* window : windows()) {
        if (isReadyNewTab(*window)) return window;
    }
    return nullptr;
}

std::shared_ptr<platform::Document> DocumentTabs::newTab() {
    if (auto* ready = readyNewTab()) {
        // Already selected: only brought forward. Otherwise activation switches the group to it.
        // The result can be null if documentOf finds no document.
        if (ready == selectedWindow()) {
            ready->makeKeyAndOrderFront();
        } else {
            activateWindow(*ready);
        }
        return documentOf(*ready);
    }
    if (model_.isFull()) {
        beep();
        return nullptr;
    }
    auto self = shared_from_this();
    // Both flags are set because the controller makes the window before it is a member. current()
    // and owner() then answer this group meanwhile.
    model_.setPreparingDocument(true);
    registry().preparing = self;

    std::optional<Error> error;
    // Not displayed by the controller; the group places the window itself.
    auto document = DocumentController::shared().openUntitledDocumentAndDisplay(false, &error);
    if (!document) {
        Application::shared().presentError(
            error.value_or(Error::application("The new document window could not be created.")));
        finishPreparing();
        return nullptr;
    }
    if (document->windowControllers().empty()) document->makeWindowControllers();
    setCascading(*document, false);
    auto* window = firstWindow(*document);
    if (!window) {
        document->close();
        Application::shared().presentError(Error::application("The new document window could not be created."));
        finishPreparing();
        return nullptr;
    }
    // Cleared before the join, which registerWindow would otherwise ignore. The registry entry is
    // reset only after the join.
    model_.setPreparingDocument(false);
    if (Settings::usesTabs()) {
        registerWindow(*window, WindowOpeningMode::tabbed);
    } else {
        window->makeKeyAndOrderFront();
    }
    registry().preparing.reset();
    return document;
}

void DocumentTabs::newWindow() {
    auto group = std::make_shared<DocumentTabs>(Passkey{});
    auto& groups = registry();
    // Registered before newTab so the group is listed by groups() while its first window joins.
    groups.additional.push_back(group);
    group->newTab();
    // Window mode shows the new window on its own; the limit or a failure leaves none.
    if (group->model_.windows().empty()) std::erase(groups.additional, group);
}

std::optional<TabGroup::WindowInfo> DocumentTabs::describe(TabGroup::WindowId id) const {
    auto* window = findWindow(id);
    if (!window) return std::nullopt;
    auto document = documentOf(*window);
    // An untitled document's window is titled by the document's name ("Untitled 2"), the name
    // its save and close reviews use; the view's header reads "New Tab" for it.
    std::string title = document && !document->fileURL() ? document->displayName() : window->title();
    // The edited mark comes from the document when there is one, else from the window.
    return TabGroup::WindowInfo{window, std::move(title),
                                document ? document->isDocumentEdited() : window->isDocumentEdited(),
                                window->representedFile()};
}

bool DocumentTabs::nonDocumentWindowIsKey() const { return platform::Window::keyNonDocumentWindow() != nullptr; }

void DocumentTabs::prepareForTab(TabGroup::WindowId id) {
    // Tabs open and close without animation; GTK windows animate only as the desktop does.
    auto* window = findWindow(id);
    if (!window) return;
    // A window becoming a tab must not be offset by cascading.
    if (auto* controller = dynamic_cast<platform::WindowController*>(window->delegate()))
        controller->setShouldCascadeWindows(false);
}

void DocumentTabs::takeFrame(TabGroup::WindowId id, TabGroup::WindowId from) {
    auto* window = findWindow(id);
    auto* other = findWindow(from);
    // Needs both windows; the first moves into the second's frame.
    if (window && other) window->takeFrameOf(*other);
}

void DocumentTabs::leaveSharedFrame(TabGroup::WindowId id) {
    auto* window = findWindow(id);
    if (!window || !window->frame()) return;
    // The window takes its own frame only if it shares its frame with a window outside this group.
    // For example, member A sharing a frame with non-member B takes its own; a frame of members
    // only is kept.
    for (auto* other : window->frame()->windows()) {
        if (other != window && !model_.contains(other->id())) {
            window->takeOwnFrame();
            return;
        }
    }
}

void DocumentTabs::makeKeyAndOrderFront(TabGroup::WindowId id) {
    if (auto* window = findWindow(id)) window->makeKeyAndOrderFront();
}

void DocumentTabs::orderBelowKey(TabGroup::WindowId id) {
    auto* window = findWindow(id);
    if (!window) return;
    // With a non-document window key, the window and its frame go just below it. Otherwise the
    // window comes to the front as key.
    if (auto* key = platform::Window::keyNonDocumentWindow()) {
        window->orderBelow(*key);
        if (window->frame()) orderJustBelow(*window->frame(), *key);
    } else {
        window->makeKeyAndOrderFront();
    }
}

void DocumentTabs::orderOut(TabGroup::WindowId id) {
    if (auto* window = findWindow(id)) window->orderOut();
}

void DocumentTabs::beep() { Application::shared().beep(); }

void DocumentTabs::groupDidActivate() { registry().lastActive = weak_from_this(); }

void DocumentTabs::groupDidBecomeEmpty() {
    auto& groups = registry();
    // A last-active pointer that names this group is cleared. The shared group is not in
    // `additional`, so it stays.
    if (groups.lastActive.lock().get() == this) groups.lastActive.reset();
    auto found = std::find_if(groups.additional.begin(), groups.additional.end(),
                              [this](const auto& group) { return group.get() == this; });
    if (found == groups.additional.end()) return;
    // Released on a later turn: this runs inside the group's own handlers.
    auto keep = std::move(*found);
    groups.additional.erase(found);
    platform::MainQueue::async([keep] {});
}

void DocumentTabs::itemsDidChange() {
    // A member that becomes selected starts its rename cooldown, whichever strip shows it.
    std::optional<TabGroup::WindowId> selection;
    std::unordered_set<TabGroup::WindowId> members;
    for (const auto& item : model_.items()) {
        members.insert(item.id);
        // The first selected item counts; with none, the selection is empty.
        if (item.isSelected && !selection) selection = item.id;
    }
    if (selection != publishedSelection_) {
        if (publishedSelection_) RenameCooldown::cancel(*publishedSelection_);
        // The previous selection's cooldown is cancelled. A new one starts only for a window that
        // was already a member at the last publish, so a tab that joins and is selected in the
        // same change starts none.
        if (selection && publishedMembers_.contains(*selection)) RenameCooldown::start(*selection);
    }
    publishedSelection_ = selection;
    publishedMembers_ = std::move(members);
    // Emitted after the published state is updated, so listeners that query the group see the new
    // items.
    itemsChanged_.emit();
}

}  // namespace quillmere
