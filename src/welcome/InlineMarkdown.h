// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// Inline Markdown of one line of interface text as Pango markup: `code`, **strong**, *emphasis*
// and _emphasis_, ~~strikethrough~~, and [links](address) shown as their text. Everything else,
// markup characters included, stays literal text.
class InlineMarkdown final {
public:
    InlineMarkdown() = delete;
    [[nodiscard]] static std::string toPangoMarkup(std::string_view text);
};

}  // namespace quillmere
