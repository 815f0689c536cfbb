// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The faces the reader page sets its "system" and monospaced text in, resolved to families
// installed here. A web process looks up every family of a CSS font list that it passes over,
// at every size and weight the page uses, so naming an installed face first saves that work.
struct ReaderFaces final {
    // The desktop's interface face, as fontconfig resolves it.
    std::string sans;
    // The first installed of the page's preferred monospaced faces, else fontconfig's monospace.
    std::string mono;

    // Resolved once, on first use.
    [[nodiscard]] static const ReaderFaces& desktop();

    // A style sheet naming the faces to the page (custom properties of the root element); an
    // empty face is left out.
    [[nodiscard]] std::string styleSheet() const;
};

// `text` as a quoted CSS string.
[[nodiscard]] std::string cssString(std::string_view text);

}  // namespace quillmere
