#include "documents/MarkdownWindow.h"

#include "documents/DocumentCloseCoordinator.h"
#include "documents/NativeMarkdownDocument.h"
#include "platform/Document.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>

namespace quillmere {

std::unique_ptr<platform::Window> MarkdownWindow::make() {
    auto window = std::make_unique<platform::Window>(NativeMarkdownDocument::kClassName);
    window->setContentSize(kWidth, kHeight);
    window->setMinSize(kMinWidth, kMinHeight);
    auto* raw = window.get();
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [raw](guint keyval, guint, Gdk::ModifierType state) { return performKeyEquivalent(*raw, keyval, state); },
        false);
    window->page().add_controller(keys);
    return window;
}

bool MarkdownWindow::performKeyEquivalent(platform::Window& window, unsigned keyval, Gdk::ModifierType modifiers) {
    const auto relevant = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                              Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                              Gdk::ModifierType::META_MASK;
    if ((modifiers & relevant) != Gdk::ModifierType::CONTROL_MASK) return false;
    if (gdk_keyval_to_lower(keyval) != GDK_KEY_w) return false;
    if (window.hasAttachedSheet()) return false;
    window.performClose();
    return true;
}

bool MarkdownWindowController::windowShouldClose(platform::Window&) {
    if (!document()) return true;
    DocumentCloseCoordinator::shared().close(*document());
    return false;
}

}  // namespace quillmere
