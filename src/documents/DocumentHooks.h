// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

namespace quillmere::platform {
class Window;
}

namespace quillmere {

class NativeMarkdownDocument;

// What a document window needs of the layers above it: its content and its tab group. The
// composition root fills these in at start-up; until then a window stays empty and alone.
struct DocumentHooks final {
    // Builds the content of a new document window.
    std::function<void(platform::Window&, const std::shared_ptr<NativeMarkdownDocument>&)> installContent;
    // The window of `window`'s tab group that shows, or null.
    std::function<platform::Window*(platform::Window&)> selectedWindowOfGroup;

    static DocumentHooks& shared();
};

}  // namespace quillmere
