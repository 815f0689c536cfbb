#include "app/QuillmereApp.h"
#include "platform/Graphics.h"
#include "platform/LaunchLog.h"
#include "platform/Memory.h"
#include "updatekit/Installation.h"

int main(int argc, char** argv) {
    quillmere::platform::LaunchLog::step("main");
    // The hand-over to a freshly installed version runs before anything else starts.
    if (auto status = quillmere::updatekit::Relauncher::runIfAsked(argc, argv)) return *status;
    quillmere::platform::Memory::configure();
    quillmere::platform::Graphics::configure();
    quillmere::QuillmereApp app;
    return app.run(argc, argv);
}
