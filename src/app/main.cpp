#include "app/QuillmereApp.h"
#include "platform/Graphics.h"

int main(int argc, char** argv) {
    quillmere::platform::Graphics::configure();
    quillmere::QuillmereApp app;
    return app.run(argc, argv);
}
