#pragma once

#include "app/QuillmereDocumentController.h"
#include "platform/Application.h"

namespace quillmere {

// Launch, open requests, the untitled-window policy, reopen and the quit review.
class AppDelegate final : public platform::ApplicationDelegate {
public:
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments) override;
    void applicationOpenFiles(const std::vector<std::filesystem::path>& files) override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    platform::TerminateReply applicationShouldTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;

private:
    void open(const std::filesystem::path& file);

    QuillmereDocumentController documentController_;
    bool hasOpenedFile_ = false;
    bool reviewingQuit_ = false;
};

}  // namespace quillmere
