#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {

// What the reader page renders: the whole source and the reading settings.
// The page receives it as one JSON object with the nine keys below.
struct RenderPayload final {
    std::string source;                 // "source"
    std::int64_t version = 0;           // "version"
    bool editable = false;              // "editable"
    std::string identity = "untitled";  // "identity": file URI, or "untitled"
    double fontSize = 16;               // "fontSize", logical pixels
    double width = 740;                 // "width", logical pixels; 0 means no column limit
    std::string bodyFont = "system";    // "bodyFont": "system", "instrumentSerif" or "monospaced"
    std::string headingFont = "system"; // "headingFont"
    bool dark = false;                  // "dark"

    // The identity of a document: the URI of its file, or "untitled" without one.
    [[nodiscard]] static std::string identityFor(const std::optional<std::filesystem::path>& file);

    // The payload as one JSON object text.
    [[nodiscard]] std::string toJson() const;

    friend bool operator==(const RenderPayload&, const RenderPayload&) = default;
};

}  // namespace quillmere
