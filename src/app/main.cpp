#include "app/QuillmereApp.h"

int main(int argc, char** argv) {
    quillmere::QuillmereApp app;
    return app.run(argc, argv);
}
