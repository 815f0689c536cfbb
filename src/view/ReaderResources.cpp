// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderResources.h"
#include "platform/GObjectPtr.h"

#include "platform/Bundle.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quillmere {

namespace fs = std::filesystem;

struct ReaderResources::Requests {
    std::unordered_map<RequestId, Completion> pending;
    RequestId nextId = 1;
};

namespace {

using GChars = platform::CharPtr;

struct GUriUnref final {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, GUriUnref>;

class FileDescriptor final {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_ = -1;
};

constexpr std::pair<std::string_view, std::string_view> kPageTypes[] = {
    {"js", "application/javascript"}, {"css", "text/css"},   {"html", "text/html"},
    {"woff2", "font/woff2"},          {"woff", "font/woff"}, {"ttf", "font/ttf"},
};

std::string ioDomain() { return g_quark_to_string(G_IO_ERROR); }

// The scheme exactly as written, or empty when the text does not start with one.
std::string_view schemeOf(std::string_view uri) {
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (uri.empty() || !isAlpha(uri.front())) return {};
    for (std::size_t i = 1; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == ':') return uri.substr(0, i);
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// Percent-decoding that refuses malformed escapes and escaped NULs.
std::optional<std::string> unescape(std::string_view text) {
    GChars decoded(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
    if (!decoded) return std::nullopt;
    return std::string(decoded.get());
}

// Standardized, then with symbolic links resolved as far as the path exists.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    auto result = fs::weakly_canonical(path.lexically_normal(), error);
    if (error || result.empty()) return std::nullopt;
    return result;
}

// Whether `file` lies in `folder` or a folder below it (never the folder itself).
bool isBelow(const fs::path& file, const fs::path& folder) {
    std::string prefix = folder.native();
    if (prefix.empty()) return false;
    if (prefix.back() != '/') prefix += '/';
    const std::string& path = file.native();
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Where the open descriptor really is, whatever was renamed or relinked since the check.
bool opensBelow(int fd, const fs::path& folder) {
    std::error_code error;
    const auto actual = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return !error && isBelow(actual, folder);
}

// Reads the whole file into memory, never following a final symbolic link, never waiting on a
// FIFO, and refusing a file that is not below `folder` by the time it is open.
ResourceResult readFile(const fs::path& file, const fs::path& folder, std::string mimeType) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return ResourceError::fromErrno(errno);

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return ResourceError::fromErrno(errno);
    if (S_ISDIR(info.st_mode)) return ResourceError::fromErrno(EISDIR);
    if (!S_ISREG(info.st_mode)) return ResourceError::notRegularFile();
    if (!opensBelow(fd.get(), folder)) return ResourceError::noPermission();
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > ReaderResources::kMaximumSize)
        return ResourceError::tooLarge();

    // One byte of room past the size finds the end without growing; a file that grows meanwhile
    // is still held to the limit.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > ReaderResources::kMaximumSize) return ResourceError::tooLarge();
            bytes.resize(std::min<std::size_t>(filled * 2, ReaderResources::kMaximumSize + 1));
        }
        const auto count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return ResourceError::fromErrno(errno);
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return Resource{std::move(bytes), std::move(mimeType)};
}

ResourceResult readPage(const std::string& uri, const fs::path& root) {
    // Split, not parsed: parsing would drop ".." steps before they can be refused.
    char* rawPath = nullptr;
    if (!g_uri_split(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, &rawPath, nullptr, nullptr,
                     nullptr))
        return ResourceError::noPermission();
    const GChars encodedPath(rawPath);
    const auto path = unescape(encodedPath.get());
    if (!path) return ResourceError::noPermission();

    const auto base = resolved(root);
    if (!base) return ResourceError::noPermission();
    // The URL's path is appended as it is, so an absolute path stays below the base.
    const auto file = resolved(fs::path(base->native() + "/" + *path));
    if (!file || !isBelow(*file, *base)) return ResourceError::noPermission();

    auto extension = file->extension().native();
    if (!extension.empty()) extension.erase(0, 1);
    const auto* type = std::find_if(std::begin(kPageTypes), std::end(kPageTypes),
                                    [&](const auto& entry) { return entry.first == extension; });
    if (type == std::end(kPageTypes)) return ResourceError::noPermission();
    return readFile(*file, *base, std::string(type->second));
}

// The decoded value of the first query item named exactly "path".
std::optional<std::string> pathQueryItem(const std::string& uri) {
    char* rawQuery = nullptr;
    if (!g_uri_split(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, nullptr, &rawQuery, nullptr,
                     nullptr))
        return std::nullopt;
    const GChars query(rawQuery);
    if (!query) return std::nullopt;

    std::string_view rest(query.get());
    for (;;) {
        const auto end = rest.find('&');
        const auto item = rest.substr(0, end);
        const auto equals = item.find('=');
        if (unescape(item.substr(0, equals)) == "path") {
            if (equals == std::string_view::npos) return std::nullopt;
            return unescape(item.substr(equals + 1));
        }
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

ResourceResult readImage(const std::string& uri, const std::optional<fs::path>& documentFile) {
    if (!documentFile || documentFile->empty()) return ResourceError::noPermission();
    const auto reference = pathQueryItem(uri);
    if (!reference) return ResourceError::noPermission();

    std::error_code error;
    const auto document = fs::absolute(*documentFile, error);
    if (error) return ResourceError::noPermission();
    const GChars base(g_filename_to_uri(document.c_str(), nullptr, nullptr));
    if (!base) return ResourceError::noPermission();
    // A relative reference names a file next to the document; an absolute one stands for itself.
    const GChars target(g_uri_resolve_relative(base.get(), reference->c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!target) return ResourceError::noPermission();
    const UriPtr parsed(g_uri_parse(target.get(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed || std::string_view(g_uri_get_scheme(parsed.get())) != "file") return ResourceError::noPermission();
    const auto path = unescape(g_uri_get_path(parsed.get()));
    if (!path || path->empty() || path->front() != '/') return ResourceError::noPermission();

    const auto file = resolved(*path);
    const auto folder = resolved(document.parent_path());
    if (!file || !folder || !isBelow(*file, *folder)) return ResourceError::noPermission();

    gboolean uncertain = FALSE;
    const GChars type(g_content_type_guess(file->filename().c_str(), nullptr, 0, &uncertain));
    if (!type || !g_content_type_is_a(type.get(), "image/*")) return ResourceError::noPermission();
    const GChars mimeType(g_content_type_get_mime_type(type.get()));
    if (!mimeType) return ResourceError::noPermission();
    return readFile(*file, *folder, mimeType.get());
}

// One request on its way through GIO's worker threads and back to the main loop.
struct Job final {
    std::string uri;
    fs::path root;
    std::optional<fs::path> documentFile;
    std::weak_ptr<ReaderResources::Requests> requests;
    ReaderResources::RequestId id = 0;
    std::optional<ResourceResult> result;
};

void readJob(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->result = ReaderResources::readResource(job->uri, job->root, job->documentFile);
    g_task_return_boolean(task, TRUE);
}

// Runs on the main loop; an answer whose request is no longer pending is dropped.
void deliverJob(GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    const auto requests = job->requests.lock();
    if (!requests || !job->result) return;
    const auto entry = requests->pending.find(job->id);
    if (entry == requests->pending.end()) return;
    auto completion = std::move(entry->second);
    requests->pending.erase(entry);
    completion(std::move(*job->result));
}

}  // namespace

ResourceError ResourceError::noPermission() {
    return {ioDomain(), G_IO_ERROR_PERMISSION_DENIED,
            "The file couldn’t be opened because you don’t have permission to view it."};
}

ResourceError ResourceError::tooLarge() {
    return {ioDomain(), G_IO_ERROR_MESSAGE_TOO_LARGE, "The file couldn’t be opened because it is too large."};
}

ResourceError ResourceError::notRegularFile() {
    return {ioDomain(), G_IO_ERROR_NOT_REGULAR_FILE, "The file couldn’t be opened because it is not a regular file."};
}

ResourceError ResourceError::fromErrno(int error) {
    return {ioDomain(), g_io_error_from_errno(error), g_strerror(error)};
}

ReaderResources::ReaderResources() : requests_(std::make_shared<Requests>()) {}

ReaderResources::ReaderResources(std::filesystem::path root)
    : root_(std::move(root)), requests_(std::make_shared<Requests>()) {}

ReaderResources::~ReaderResources() { cancelAll(); }

const std::filesystem::path& ReaderResources::root() {
    if (!root_) root_ = readerFolder();
    return *root_;
}

ReaderResources::RequestId ReaderResources::start(std::string uri, Completion completion) {
    const RequestId id = requests_->nextId++;
    requests_->pending.emplace(id, std::move(completion));
    auto job = std::make_unique<Job>(Job{std::move(uri), root(), documentFile_, requests_, id, std::nullopt});
    // GIO's shared pool bounds how many files are read at once; the answer comes back on the
    // main context, where the task was made.
    GTask* task = g_task_new(nullptr, nullptr, deliverJob, nullptr);
    g_task_set_task_data(task, job.release(),
                         [](gpointer data) { std::unique_ptr<Job> owned(static_cast<Job*>(data)); });
    g_task_run_in_thread(task, readJob);
    g_object_unref(task);
    return id;
}

void ReaderResources::stop(RequestId request) {
    // Destroyed outside the map, in case the completion's destructor starts another request.
    auto entry = requests_->pending.extract(request);
}

void ReaderResources::cancelAll() { auto pending = std::exchange(requests_->pending, {}); }

std::size_t ReaderResources::runningRequestCount() const { return requests_->pending.size(); }

ResourceResult ReaderResources::readResource(const std::string& uri, const std::filesystem::path& root,
                                             const std::optional<std::filesystem::path>& documentFile) {
    if (schemeOf(uri) == kPageScheme) return readPage(uri, root);
    return readImage(uri, documentFile);
}

std::filesystem::path ReaderResources::findReaderFolder(const std::filesystem::path& resourceDirectory,
                                                        const std::filesystem::path& currentDirectory) {
    std::error_code error;
    if (!resourceDirectory.empty() && fs::exists(resourceDirectory / "Reader" / "index.html", error))
        return resourceDirectory / "Reader";
    return currentDirectory / "Resources" / "Reader";
}

std::filesystem::path ReaderResources::readerFolder() {
    std::error_code error;
    return findReaderFolder(platform::Bundle::resourceDirectory(), fs::current_path(error));
}

}  // namespace quillmere
