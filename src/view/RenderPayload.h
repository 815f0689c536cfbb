// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// What the reader page renders: the whole source and the reading settings.
// The page receives it as one JSON object with the nine keys below; an edit of the text it holds
// goes as the changed span in place of the source (editJson).
struct RenderPayload final {
    SharedText source = std::make_shared<const std::string>();  // "source"
    std::int64_t version = 0;                                   // "version"
    bool editable = false;                                      // "editable"
    std::string identity = "untitled";                          // "identity": file URI, or "untitled"
    double fontSize = 16;                                       // "fontSize", logical pixels
    double width = 740;                                         // "width", logical pixels; 0 means no column limit
    std::string bodyFont = "system";     // "bodyFont": "system", "instrumentSerif" or "monospaced"
    std::string headingFont = "system";  // "headingFont"
    bool dark = false;                   // "dark"

    // The identity of a document: the URI of its file, or "untitled" without one.
    [[nodiscard]] static std::string identityFor(const std::optional<std::filesystem::path>& file);

    // The payload as one JSON object text. `valid`, when given, tells whether the source was
    // valid UTF-8 (else the page receives it with U+FFFD in place of bad bytes).
    [[nodiscard]] std::string toJson(bool* valid = nullptr) const;
    // The payload with an edit in place of its source: the page's text of version `base` with the
    // `removed` UTF-16 units at UTF-16 offset `from` replaced by `inserted`, under the key "edit".
    [[nodiscard]] std::string editJson(std::int64_t base, std::size_t from, std::size_t removed,
                                       std::string_view inserted) const;
    // The same with only the beginning of the source: up to the last line break within its first
    // `bytes` bytes, or without one the last whole character within them.
    [[nodiscard]] std::string beginningJson(std::size_t bytes) const;

    friend bool operator==(const RenderPayload& a, const RenderPayload& b);

private:
    // Ends the JSON object `json`, which opens with one member, with the settings.
    [[nodiscard]] std::string jsonWith(std::string json) const;
    [[nodiscard]] std::string jsonWithSource(std::string_view text, bool* valid = nullptr) const;
};

}  // namespace quillmere
