// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

// The whole Markdown source of a document, as views see it through their binding.
struct MarkdownDocument final {
    std::string text;
};

// A text several holders read without copying it; a holder that changes it makes its own.
using SharedText = std::shared_ptr<const std::string>;

// One edit of a text: the `removed` bytes at byte `offset` give way to `inserted`. Both ends lie
// on UTF-8 character boundaries.
struct TextChange final {
    std::size_t offset = 0;
    std::size_t removed = 0;
    std::string inserted;

    friend bool operator==(const TextChange&, const TextChange&) = default;
};

// Where an edit comes from, as undo groups it: typed characters and key deletions join the run
// before them into one step, anything else (paste, cut, drop, a task toggle) is a step of its own.
struct EditOrigin final {
    enum class Kind { step, typing, deleting };
    Kind kind = Kind::step;
    // False when the caret moved since the editor's last edit: a new run begins.
    bool followsLastEdit = false;
};

namespace text {
// Equality under Unicode canonical equivalence (composed and decomposed forms compare equal).
// Compares bytes first and normalizes only the lines that differ.
[[nodiscard]] bool canonicallyEqual(const std::string& a, const std::string& b);
// Strict UTF-8 without NUL characters: text the editor can show and save back unchanged.
[[nodiscard]] bool isDocumentText(const std::string& bytes);
// A text made shared.
[[nodiscard]] inline SharedText share(std::string text) { return std::make_shared<const std::string>(std::move(text)); }
// Whether two shared texts hold the same bytes (no text counts as the empty one).
[[nodiscard]] inline bool same(const SharedText& a, const SharedText& b) {
    if (a == b) return true;
    const std::string_view x = a ? std::string_view(*a) : std::string_view();
    const std::string_view y = b ? std::string_view(*b) : std::string_view();
    return x == y;
}
// Length of the longest common byte prefix.
[[nodiscard]] std::size_t commonPrefix(std::string_view a, std::string_view b);
// The span in which two texts differ, as the change that turns `before` into `after`; its ends
// lie on UTF-8 character boundaries of both.
[[nodiscard]] TextChange changedSpan(std::string_view before, std::string_view after);
// `change` applied to `text`, clamped to the text.
void apply(std::string& text, const TextChange& change);

// A hash of a text under canonical equivalence, kept up to date edit by edit: the sum, over the
// lines of the text, of each line's hash (of its decomposed form) mixed with the hash of the line
// before it. Equivalent texts have equal hashes; unequal hashes prove the texts differ. An edit
// costs the lines it touches, not the text.
class CanonicalHash final {
public:
    CanonicalHash() = default;
    explicit CanonicalHash(std::string_view text);

    // Follows `change` as it is applied to `before`, the text as it still is.
    void apply(std::string_view before, const TextChange& change);
    [[nodiscard]] std::uint64_t value() const { return sum_; }
    friend bool operator==(const CanonicalHash&, const CanonicalHash&) = default;

private:
    // Adds (sign 1) or takes away (sign -1) the terms of the lines of `lines`, the line before
    // them hashing to `previous`.
    void add(std::string_view lines, std::uint64_t previous, int sign, std::uint64_t* last = nullptr);

    std::uint64_t sum_ = 0;
};
}  // namespace text

}  // namespace quillmere

#include <functional>

namespace quillmere {

// A read-write view of a document's content, as handed to the document view: edits go as spans.
struct MarkdownDocumentBinding final {
    std::function<const MarkdownDocument&()> get;
    std::function<void(const TextChange&, EditOrigin)> change;
};

}  // namespace quillmere
