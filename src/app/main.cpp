#include "app/QuillmereApp.h"
#include "platform/Graphics.h"
#include "platform/Memory.h"

int main(int argc, char** argv) {
    quillmere::platform::Memory::configure();
    quillmere::platform::Graphics::configure();
    quillmere::QuillmereApp app;
    return app.run(argc, argv);
}
