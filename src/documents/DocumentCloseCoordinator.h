// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>

namespace quillmere::platform {
class Document;
}

namespace quillmere {

// The one place documents are reviewed and closed: never two reviews at once for one document,
// and none while the document's sheet window shows a sheet.
class DocumentCloseCoordinator final {
public:
    static DocumentCloseCoordinator& shared();

    void close(platform::Document& document);
    // Documents whose review is running.
    [[nodiscard]] const std::set<const platform::Document*>& pending() const { return pending_; }

private:
    void didReview(platform::Document& document, bool shouldClose);
    std::set<const platform::Document*> pending_;
};

}  // namespace quillmere
