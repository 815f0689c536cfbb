// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DocumentController.h"

namespace quillmere {

// The application's document controller: makes Markdown documents and runs the Open… panel.
class QuillmereDocumentController final : public platform::DocumentController {
public:
    void openDocumentAction() override;

protected:
    [[nodiscard]] std::shared_ptr<platform::Document> makeDocument(const std::string& type) override;
};

}  // namespace quillmere
