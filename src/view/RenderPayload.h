#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// What the reader page renders: the whole source and the reading settings.
// The page receives it as one JSON object with the nine keys below.
struct RenderPayload final {
    std::string source;                  // "source"
    std::int64_t version = 0;            // "version"
    bool editable = false;               // "editable"
    std::string identity = "untitled";   // "identity": file URI, or "untitled"
    double fontSize = 16;                // "fontSize", logical pixels
    double width = 740;                  // "width", logical pixels; 0 means no column limit
    std::string bodyFont = "system";     // "bodyFont": "system", "instrumentSerif" or "monospaced"
    std::string headingFont = "system";  // "headingFont"
    bool dark = false;                   // "dark"

    // The identity of a document: the URI of its file, or "untitled" without one.
    [[nodiscard]] static std::string identityFor(const std::optional<std::filesystem::path>& file);

    // The payload as one JSON object text.
    [[nodiscard]] std::string toJson() const;
    // The same with only the beginning of the source: up to the last line break within its first
    // `bytes` bytes, or without one the last whole character within them.
    [[nodiscard]] std::string beginningJson(std::size_t bytes) const;

    friend bool operator==(const RenderPayload&, const RenderPayload&) = default;

private:
    [[nodiscard]] std::string jsonWithSource(std::string_view text) const;
};

}  // namespace quillmere
