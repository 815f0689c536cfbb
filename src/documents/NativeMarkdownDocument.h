// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/MarkdownDocument.h"
#include "platform/Document.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// "Native" marks the document as the platform's kind (a platform::Document with its file, saves and
// undo), as against the plain MarkdownDocument value the views read.
//
// The document of every document window: the Markdown source as one string, read and written as
// UTF-8, edited through replaceRange() (replaceText() finds the span of a whole text), and edited
// exactly when the text differs from the saved text.
class NativeMarkdownDocument final : public platform::Document {
public:
    // The runtime class name; also the tabbing identifier of document windows.
    static constexpr const char* kClassName = "QuillmereDocument";

    NativeMarkdownDocument() = default;

    [[nodiscard]] const MarkdownDocument& content() const { return content_; }
    [[nodiscard]] const std::string& savedText() const { return savedIsContent_ ? content_.text : savedText_; }

    // The one way to change the text: undoable under `actionName`, markers kept in step. Every byte
    // change is applied; canonical equivalence decides only whether the document is edited.
    void replaceText(std::string newText, const std::string& actionName);
    // The same for an edit given as its span: costs the span and the lines it touches, not the text.
    // Typing and key deletions join the run of the same kind they continue into one undo step.
    void replaceRange(const TextChange& change, const std::string& actionName, EditOrigin origin = {});
    // A run of typing ends after this long without an edit.
    static constexpr std::int64_t kRunPauseMicroseconds = 1'000'000;
    // The clock that times typing runs (monotonic microseconds); tests set their own.
    static void setClockForTesting(std::int64_t (*clock)());
    // While a replacement publishes its change: the span that changed. Null otherwise.
    [[nodiscard]] const TextChange* publishedChange() const { return publishedChange_; }

    [[nodiscard]] bool isDocumentEdited() const override;
    void setFileURL(std::optional<std::filesystem::path> url) override;
    [[nodiscard]] std::optional<platform::Error> read(std::string bytes, const std::string& type) override;
    [[nodiscard]] std::string data(const std::string& type) override;
    // Nothing of it is saved: edited unless the text is empty.
    [[nodiscard]] std::optional<platform::Error> readUnsaved(const std::string& bytes,
                                                             const std::string& type) override;
    [[nodiscard]] std::any changeCountToken(platform::SaveOperation operation) override;
    void updateChangeCount(const std::any& token, platform::SaveOperation operation) override;
    void updateChangeCount(platform::ChangeKind change) override;
    [[nodiscard]] platform::Window* windowForSheet() override;
    void makeWindowControllers() override;

    static constexpr bool autosavesInPlace() { return false; }

private:
    struct SaveCheckpoint {
        std::any nativeToken;
        std::string text;
        std::optional<text::CanonicalHash> hash;
    };

    void resync();
    // Whether `change` continues the current typing run, which then takes it into its undo step.
    bool joinRun(const TextChange& change, EditOrigin origin, std::int64_t now);
    // Whether the text differs from the saved text: unequal hashes settle it, equal ones are
    // verified by comparing the texts.
    void decideEdited();
    void hashTexts();
    // Keeps the saved text apart before the text first changes after a read.
    void keepSavedText();
    void markWindows();

    MarkdownDocument content_;
    std::string savedText_;
    // The saved text is the text as it stands (just read): savedText_ waits for the first change,
    // so opening a document copies its text no more than needed.
    bool savedIsContent_ = false;
    bool replacing_ = false;
    // Taken on the first edit, so opening a document never hashes it.
    bool hashed_ = false;
    text::CanonicalHash textHash_;
    text::CanonicalHash savedHash_;
    bool edited_ = false;
    const TextChange* publishedChange_ = nullptr;
    // The undo step of the typing or deleting run under way: its inverse grows with the run.
    struct Run {
        std::shared_ptr<TextChange> inverse;
        EditOrigin::Kind kind = EditOrigin::Kind::step;
        std::size_t undoCount = 0;
        std::int64_t lastEdit = 0;
    };
    Run run_;
};

}  // namespace quillmere
