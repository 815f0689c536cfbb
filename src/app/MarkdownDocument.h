#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The whole Markdown source of a document, as views see it through their binding.
struct MarkdownDocument final {
    std::string text;
};

namespace text {
// Equality under Unicode canonical equivalence (composed and decomposed forms compare equal).
// Compares bytes first and normalizes only the lines that differ.
[[nodiscard]] bool canonicallyEqual(const std::string& a, const std::string& b);
// Strict UTF-8 without NUL characters: text the editor can show and save back unchanged.
[[nodiscard]] bool isDocumentText(const std::string& bytes);
// Length of the longest common byte prefix.
[[nodiscard]] std::size_t commonPrefix(std::string_view a, std::string_view b);
}  // namespace text

}  // namespace quillmere

#include <functional>

namespace quillmere {

// A read-write view of a document's content, as handed to the document view.
struct MarkdownDocumentBinding final {
    std::function<const MarkdownDocument&()> get;
    std::function<void(MarkdownDocument)> set;
};

}  // namespace quillmere
