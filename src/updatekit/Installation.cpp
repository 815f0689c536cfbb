#include "updatekit/Installation.h"

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillmere::updatekit {

namespace fs = std::filesystem;
using platform::Error;

namespace {

constexpr std::uint64_t kMaximumUnpackedBytes = 2ull * 1024 * 1024 * 1024;

struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

Error updateError(const std::string& sentence) { return Error::application(sentence); }

// A relative path that stays inside its folder: no root, no "..", not empty.
bool staysInside(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
    const auto normal = relative.lexically_normal();
    if (normal.empty() || normal == ".") return false;
    return *normal.begin() != "..";
}

fs::path entryPath(const char* name) {
    std::string text = name ? name : "";
    while (text.rfind("./", 0) == 0) text.erase(0, 2);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return fs::path(text);
}

bool hasDotDot(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..") return true;
    return false;
}

}  // namespace

Installation Installation::detect(const fs::path& executable) {
    Installation installation;
    installation.reason_ = "Updates for this copy of Quillmere come with the system\u2019s packages.";
    std::error_code error;
    const auto exe = fs::canonical(executable, error);
    if (error) return installation;
    const auto versionDirectory = exe.parent_path().parent_path();
    const auto versions = versionDirectory.parent_path();
    if (exe.filename() != "quillmere" || exe.parent_path().filename() != "bin" || versions.filename() != "versions")
        return installation;
    const auto root = versions.parent_path();
    const auto current = root / "current";
    if (!fs::is_symlink(current, error)) return installation;
    if (fs::canonical(current, error) != versionDirectory || error) return installation;
    if (::access(root.c_str(), W_OK) != 0 || ::access(versions.c_str(), W_OK) != 0) {
        installation.reason_ =
            "This copy of Quillmere is in a folder you can\u2019t change, so it can\u2019t update itself.";
        return installation;
    }
    installation.updatable_ = true;
    installation.reason_.clear();
    installation.root_ = root;
    installation.versionDirectory_ = versionDirectory;
    return installation;
}

std::optional<Error> Installation::extract(const fs::path& archivePath, const std::string& build,
                                           const std::function<void(double)>& progress) const {
    if (!updatable_) return updateError(reason_);
    if (build.empty() || !staysInside(build) || build.find('/') != std::string::npos || build.front() == '.')
        return updateError("The update has an invalid version.");
    std::error_code error;
    const auto total = fs::file_size(archivePath, error);
    if (error) return updateError("The update could not be read.");

    const auto staging = versionsDirectory() / (".incoming-" + build + "-" + std::to_string(::getpid()));
    fs::remove_all(staging, error);
    if (!fs::create_directory(staging, error)) return updateError("The update could not be unpacked.");
    auto fail = [&](const std::string& sentence) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return updateError(sentence);
    };

    std::unique_ptr<archive, ArchiveReadFree> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fail("The update archive could not be opened.");
    std::unique_ptr<archive, ArchiveWriteFree> writer(archive_write_disk_new());
    // Entries are written under the absolute staging path, checked above to stay inside it; the
    // library refuses writing through links and "..", in case a check here were ever wrong.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    std::uint64_t unpacked = 0;
    bool hasExecutable = false;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return fail("The update archive is damaged.");
        const char* rawName = archive_entry_pathname(entry);
        const auto relative = entryPath(rawName);
        if (relative.empty()) continue;  // the archive's own "./"
        if (rawName[0] == '/' || hasDotDot(relative) || !staysInside(relative))
            return fail("The update archive holds a file outside its folder.");
        if (archive_entry_hardlink(entry)) return fail("The update archive holds a file outside its folder.");
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || target[0] == '/' || !staysInside(relative.parent_path() / target))
                return fail("The update archive holds a link outside its folder.");
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail("The update archive holds a special file.");
        }
        if (type == AE_IFREG) {
            unpacked += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (unpacked > kMaximumUnpackedBytes) return fail("The update archive is too large.");
            if (relative == fs::path("bin") / "quillmere") hasExecutable = true;
        }
        const auto destination = staging / relative;
        archive_entry_set_pathname(entry, destination.c_str());
        archive_entry_set_uid(entry, ::getuid());
        archive_entry_set_gid(entry, ::getgid());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return fail("The update could not be unpacked.");
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return fail("The update archive is damaged.");
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return fail("The update could not be unpacked.");
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return fail("The update could not be unpacked.");
        if (progress && total > 0)
            progress(std::min(
                1.0, static_cast<double>(archive_filter_bytes(reader.get(), -1)) / static_cast<double>(total)));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail("The update could not be unpacked.");
    if (!hasExecutable) return fail("The update archive is not a build of Quillmere.");

    const auto target = versionsDirectory() / build;
    if (fs::exists(target, error) && fs::equivalent(target, versionDirectory_, error))
        return fail("The update is the version already running.");
    fs::remove_all(target, error);
    fs::rename(staging, target, error);
    if (error) return fail("The update could not be unpacked.");
    if (progress) progress(1.0);
    return std::nullopt;
}

std::optional<Error> Installation::switchTo(const std::string& build) const { return switchToFolder(build); }

std::optional<Error> Installation::switchToFolder(const std::string& folderName) const {
    if (!updatable_) return updateError(reason_);
    std::error_code error;
    if (!fs::is_directory(versionsDirectory() / folderName, error))
        return updateError("The update could not be installed.");
    const auto temporary = root_ / (".current-" + std::to_string(::getpid()));
    fs::remove(temporary, error);
    fs::create_directory_symlink(fs::path("versions") / folderName, temporary, error);
    if (error) return updateError("The update could not be installed.");
    fs::rename(temporary, currentLink(), error);
    if (error) {
        fs::remove(temporary, error);
        return updateError("The update could not be installed.");
    }
    return std::nullopt;
}

fs::path Installation::startedMarker(const std::string& folderName) const {
    return versionsDirectory() / folderName / ".started";
}

void Installation::confirmStarted() const {
    if (!updatable_) return;
    std::ofstream(startedMarker(versionDirectory_.filename().string())).put('\n');
}

namespace {

std::optional<pid_t> spawn(const fs::path& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> strings{executable.string()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    return pid;
}

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::optional<Error> Relauncher::spawnWatcher(const Installation& installation, const std::string& newFolder,
                                              const std::vector<std::string>& files) {
    if (!installation.isUpdatable()) return updateError(installation.reason());
    std::vector<std::string> arguments{
        kFlag,     installation.root().string(), installation.versionDirectory().filename().string(),
        newFolder, std::to_string(::getpid()),   "--"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    if (!spawn(installation.versionDirectory() / "bin" / "quillmere", arguments))
        return updateError("The new version could not be started.");
    return std::nullopt;
}

std::optional<int> Relauncher::runIfAsked(int argc, char** argv) {
    if (argc < 7 || std::strcmp(argv[1], kFlag) != 0 || std::strcmp(argv[6], "--") != 0) return std::nullopt;
    const fs::path root = argv[2];
    const std::string oldFolder = argv[3];
    const std::string newFolder = argv[4];
    const pid_t parent = static_cast<pid_t>(std::atol(argv[5]));
    std::vector<std::string> files(argv + 7, argv + argc);
    const auto versions = root / "versions";
    if (!staysInside(oldFolder) || !staysInside(newFolder) || oldFolder.find('/') != std::string::npos ||
        newFolder.find('/') != std::string::npos)
        return 2;

    using namespace std::chrono_literals;
    // The old copy must be gone before the new one can take the application's name.
    for (auto waited = 0ms; parent > 0 && processAlive(parent) && waited < 60s; waited += 50ms)
        std::this_thread::sleep_for(50ms);

    const auto marker = versions / newFolder / ".started";
    std::error_code error;
    fs::remove(marker, error);
    auto rollBack = [&] {
        const auto temporary = root / (".current-" + std::to_string(::getpid()));
        fs::remove(temporary, error);
        fs::create_directory_symlink(fs::path("versions") / oldFolder, temporary, error);
        fs::rename(temporary, root / "current", error);
        (void)spawn(versions / oldFolder / "bin" / "quillmere", files);
        return 1;
    };
    const auto child = spawn(versions / newFolder / "bin" / "quillmere", files);
    if (!child) return rollBack();
    const auto timeout = std::getenv("QUILLMERE_UPDATE_START_TIMEOUT_MS")
                             ? std::chrono::milliseconds(std::atol(std::getenv("QUILLMERE_UPDATE_START_TIMEOUT_MS")))
                             : std::chrono::milliseconds(30s);
    for (auto waited = 0ms; waited < timeout; waited += 50ms) {
        if (fs::exists(marker, error)) {
            fs::remove_all(versions / oldFolder, error);
            return 0;
        }
        int status = 0;
        if (::waitpid(*child, &status, WNOHANG) == *child) {
            // Ended before it reported itself started (a started copy that quits at once has
            // written its marker first).
            if (fs::exists(marker, error)) {
                fs::remove_all(versions / oldFolder, error);
                return 0;
            }
            return rollBack();
        }
        std::this_thread::sleep_for(50ms);
    }
    ::kill(*child, SIGTERM);
    return rollBack();
}

}  // namespace quillmere::updatekit
