// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuillmereApp.h"
#include "platform/Graphics.h"
#include "platform/LaunchLog.h"
#include "platform/Memory.h"
#include "updatekit/Installation.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace {

// The desktop entry's name: launchers tie windows to the entry by it (StartupWMClass on X11, the
// application id on Wayland).
constexpr const char* kProgramName = "app.quillmere.Quillmere";

// Windows report the entry's name as both parts of their X11 class (GDK would otherwise give the
// class the program name with its first letter capitalised).
void nameWindowsAfterTheDesktopEntry() {
    g_set_prgname(kProgramName);
#ifdef GDK_WINDOWING_X11
    g_signal_connect(gdk_display_manager_get(), "display-opened",
                     G_CALLBACK(+[](GdkDisplayManager*, GdkDisplay* display) {
                         if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, kProgramName);
                     }),
                     nullptr);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    quillmere::platform::LaunchLog::step("main");
    // The hand-over to a freshly installed version runs before anything else starts.
    if (auto status = quillmere::updatekit::Relauncher::runIfAsked(argc, argv)) return *status;
    quillmere::platform::Memory::configure();
    quillmere::platform::Graphics::configure();
    nameWindowsAfterTheDesktopEntry();
    quillmere::QuillmereApp app;
    return app.run(argc, argv);
}
