// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere {

// A file-reading error as GIO reports it: the quark's name, a GIOErrorEnum code and one sentence.
struct ResourceError final {
    std::string domain;
    int code = 0;
    std::string description;

    // Outside the allowed folder, or a type the scheme does not serve.
    [[nodiscard]] static ResourceError noPermission();
    // Larger than ReaderResources::kMaximumSize.
    [[nodiscard]] static ResourceError tooLarge();
    // A FIFO, device or socket, which is never opened for reading.
    [[nodiscard]] static ResourceError notRegularFile();
    // What the file system said, from an errno value.
    [[nodiscard]] static ResourceError fromErrno(int error);

    friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

struct Resource final {
    std::string bytes;
    std::string mimeType;
};

using ResourceResult = std::variant<Resource, ResourceError>;

// Reads the files of the reader's two URI schemes, one object per web view: "quillmere-reader"
// serves the reader page's own files, "quillmere-image" the pictures next to the open document.
// Each request is read on a worker thread and answered on the main thread.
class ReaderResources final {
public:
    using RequestId = std::uint64_t;
    using Completion = std::function<void(ResourceResult result)>;

    static constexpr std::string_view kPageScheme = "quillmere-reader";
    static constexpr std::string_view kImageScheme = "quillmere-image";
    static constexpr std::uintmax_t kMaximumSize = 25'000'000;

    // The page folder is found on the first request.
    ReaderResources();
    // Serves the page scheme from `root`.
    explicit ReaderResources(std::filesystem::path root);
    // Drops every pending answer.
    ~ReaderResources();
    ReaderResources(const ReaderResources&) = delete;
    ReaderResources& operator=(const ReaderResources&) = delete;

    // The open document; absent for an untitled one. Requests already started keep the old value.
    void setDocumentFile(std::optional<std::filesystem::path> file) { documentFile_ = std::move(file); }
    [[nodiscard]] const std::optional<std::filesystem::path>& documentFile() const { return documentFile_; }

    // The folder of the reader page, found once and then kept.
    [[nodiscard]] const std::filesystem::path& root();

    // Reads `uri` off the main thread and calls `completion` with the result on the main thread,
    // unless the request is stopped or cancelled first; then the completion is only destroyed.
    RequestId start(std::string uri, Completion completion);
    void stop(RequestId request);
    void cancelAll();
    [[nodiscard]] std::size_t runningRequestCount() const;

    // Reads the file named by `uri` of either scheme. Touches no shared state; runs on any thread.
    [[nodiscard]] static ResourceResult readResource(const std::string& uri, const std::filesystem::path& root,
                                                     const std::optional<std::filesystem::path>& documentFile);

    // <resources>/Reader when it holds "index.html", else Resources/Reader under `currentDirectory`.
    [[nodiscard]] static std::filesystem::path findReaderFolder(const std::filesystem::path& resourceDirectory,
                                                                const std::filesystem::path& currentDirectory);
    // The same for this process's resource folder and current directory.
    [[nodiscard]] static std::filesystem::path readerFolder();

    // The pending requests, shared with the answers on their way to the main loop.
    struct Requests;

private:
    std::optional<std::filesystem::path> root_;
    std::optional<std::filesystem::path> documentFile_;
    // An answer whose entry is gone (stopped, cancelled, or this object destroyed) is dropped.
    std::shared_ptr<Requests> requests_;
};

}  // namespace quillmere
