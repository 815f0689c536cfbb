#include "app/AppDelegate.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
    quillmere::AppDelegate delegate;
    return quillmere::platform::Application::shared().run(argc, argv, delegate);
}
