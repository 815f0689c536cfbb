// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/Installation.h"

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment is handed unchanged to every child started by spawn, so settings such as
// the start timeout reach the watcher.
extern char** environ;

namespace quillmere::updatekit {

namespace fs = std::filesystem;
using platform::Error;

namespace {

// Cap on the sum of regular-file sizes declared in the archive headers, 2 GiB, checked before each
// file's data is written.
constexpr std::uint64_t kMaximumUnpackedBytes = 2ull * 1024 * 1024 * 1024;

// Deleters that let unique_ptr free the libarchive reader and disk writer on every early return.
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

Error updateError(const std::string& sentence) { return Error::application(sentence); }

// A relative path that stays inside its folder: no root, no "..", not empty.
bool staysInside(const fs::path& relative) {
    // Normalising folds "a/../b" to "b" and "a/../.." to "..", which the last test refuses; a bare
    // "." is refused too.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
    const auto normal = relative.lexically_normal();
    if (normal.empty() || normal == ".") return false;
    return *normal.begin() != "..";
}

// Strips every leading "./" and trailing "/", so "./bin/" gives "bin" and the archive's root entry
// "./" gives an empty path, which extract skips.
fs::path entryPath(const char* name) {
    std::string text = name ? name : "";
    while (text.rfind("./", 0) == 0) text.erase(0, 2);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Looks at the raw components, so "a/../b" counts even though its normal form would stay inside.
bool hasDotDot(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..") return true;
    return false;
}

// A link may only point down from its own folder: relative, without "..". Every link then
// resolves inside the version folder, however links are chained.
bool isSafeLinkTarget(const char* target) {
    // A null, empty or absolute target is refused before its components are checked.
    if (!target || !*target || target[0] == '/') return false;
    return !hasDotDot(fs::path(target));
}

// Files are 0755 when the archive marks them executable, else 0644; folders 0755. Never
// setuid, setgid, sticky or writable by others, whatever the archive says.
mode_t normalMode(mode_t type, mode_t archived) {
    // Any execute bit selects 0755: 0700 gives 0755, 0600 gives 0644, and 04755 loses its setuid
    // bit.
    if (type == AE_IFDIR) return 0755;
    return (archived & 0111) ? 0755 : 0644;
}

// Sets the modes of everything unpacked, the folders libarchive made on its own included.
bool normaliseModes(const fs::path& folder) {
    // Uses lstat and skips links, because chmod would follow a link to its target; any stat, chmod
    // or iteration error fails the whole pass.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0) return false;
        if (S_ISLNK(status.st_mode)) continue;
        const mode_t mode = S_ISDIR(status.st_mode) ? 0755 : normalMode(AE_IFREG, status.st_mode);
        if (::chmod(it->path().c_str(), mode) != 0) return false;
    }
    // The iterator does not visit the folder itself, so it is set here.
    return !error && ::chmod(folder.c_str(), 0755) == 0;
}

std::string readSmallFile(const fs::path& file) {
    // Only the first line is read; a missing file gives an empty string.
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

// Written beside and renamed over, so a reader never sees half of it.
void writeSmallFile(const fs::path& file, const std::string& text) {
    // The temporary name sits beside the target, so the rename stays on one file system and
    // replaces the old file in one step.
    const auto temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text << '\n';
        if (!out) return;
    }
    std::error_code ignored;
    fs::rename(temporary, file, ignored);
}

// Marker files kept in the root and shared between the running copy and the watcher in runIfAsked.
constexpr const char* kFeedSequenceFile = ".feed-sequence";
constexpr const char* kFailedBuildFile = ".failed-build";
constexpr const char* kRolledBackFile = ".rolled-back";

}  // namespace

Installation Installation::detect(const fs::path& executable) {
    // Starts as not updatable with the package reason; each failed layout check below returns it
    // as it stands.
    Installation installation;
    installation.reason_ = "Updates for this copy of Quillmere come with the system\u2019s packages.";
    std::error_code error;
    const auto exe = fs::canonical(executable, error);
    if (error) return installation;
    const auto versionDirectory = exe.parent_path().parent_path();
    const auto versions = versionDirectory.parent_path();
    // The executable must be <root>/versions/<build>/bin/quillmere, so root sits two levels above
    // the version folder.
    if (exe.filename() != "quillmere" || exe.parent_path().filename() != "bin" || versions.filename() != "versions")
        return installation;
    const auto root = versions.parent_path();
    const auto current = root / "current";
    if (!fs::is_symlink(current, error)) return installation;
    // current must resolve to the folder this executable runs from; a copy started from another
    // version folder is not updatable.
    if (fs::canonical(current, error) != versionDirectory || error) return installation;
    // Both folders must be writable: root for renaming current and writing the marker files,
    // versions for new and staging folders.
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
    const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return updateError("The update could not be read.");
    // Hands the file to the descriptor overload without a stop token. That overload only borrows
    // the descriptor, so it is closed here.
    auto result = extract(fd, build, progress);
    ::close(fd);
    return result;
}

std::optional<Error> Installation::extract(int fd, const std::string& build,
                                           const std::function<void(double)>& progress, std::stop_token stop) const {
    if (!updatable_) return updateError(reason_);
    // The build must be one plain name that does not start with a dot, so it can only name a
    // folder directly in versions and never a staging or download name.
    if (build.empty() || !staysInside(build) || build.find('/') != std::string::npos || build.front() == '.')
        return updateError("The update has an invalid version.");
    std::error_code error;
    struct stat archiveStatus {};
    // The descriptor may sit at the end of a download just written, so it is rewound; its size is
    // the denominator for progress.
    if (fd < 0 || ::fstat(fd, &archiveStatus) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return updateError("The update could not be read.");
    const auto total = static_cast<std::uint64_t>(archiveStatus.st_size);

    // Staged inside versions so the final rename stays on one file system; the process id lets
    // removeLeftovers tell whether the owner is still running.
    const auto staging = versionsDirectory() / (".incoming-" + build + "-" + std::to_string(::getpid()));
    fs::remove_all(staging, error);
    if (!fs::create_directory(staging, error)) return updateError("The update could not be unpacked.");
    // Every failure after this point goes through fail, so the staging folder does not outlive an
    // error.
    auto fail = [&](const std::string& sentence) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return updateError(sentence);
    };

    std::unique_ptr<archive, ArchiveReadFree> reader(archive_read_new());
    // Any compression filter libarchive knows is accepted, but only tar formats.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // The same open file that was checked, never the path again.
    if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK)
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
        if (stop.stop_requested()) return fail("The update was stopped.");
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return fail("The update archive is damaged.");
        const char* rawName = archive_entry_pathname(entry);
        const auto relative = entryPath(rawName);
        if (relative.empty()) continue;  // the archive's own "./"
        // Checked on the raw name as well as on its components and normal form; entryPath leaves a
        // leading slash in place.
        if (rawName[0] == '/' || hasDotDot(relative) || !staysInside(relative))
            return fail("The update archive holds a file outside its folder.");
        // Hard links are refused whatever they point at.
        if (archive_entry_hardlink(entry)) return fail("The update archive holds a file outside its folder.");
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            // The target is joined to the link's own folder: "lib/a" pointing at "b/c" gives
            // "lib/b/c" and passes, while any target with ".." fails in isSafeLinkTarget.
            if (!isSafeLinkTarget(target) || !staysInside(relative.parent_path() / target))
                return fail("The update archive holds a link outside its folder.");
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail("The update archive holds a special file.");
        }
        if (type == AE_IFREG) {
            // A negative size counts as zero; the running total is checked before any data of this
            // file is written.
            unpacked += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (unpacked > kMaximumUnpackedBytes) return fail("The update archive is too large.");
            // Only a regular file at exactly bin/quillmere counts; a link by that name does not.
            if (relative == fs::path("bin") / "quillmere") hasExecutable = true;
        }
        const auto destination = staging / relative;
        // Rewritten to the absolute staging path, so the writer never resolves the archive's own
        // name.
        archive_entry_set_pathname(entry, destination.c_str());
        // Owner and group become the current user's, whatever the archive records.
        archive_entry_set_uid(entry, ::getuid());
        archive_entry_set_gid(entry, ::getgid());
        // Link modes are left as archived; normaliseModes skips links as well.
        if (type != AE_IFLNK) archive_entry_set_perm(entry, normalMode(type, archive_entry_perm(entry)));
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return fail("The update could not be unpacked.");
        // Data is copied block by block at the offsets the reader gives, with a stop check before
        // each block.
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                if (stop.stop_requested()) return fail("The update was stopped.");
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return fail("The update archive is damaged.");
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return fail("The update could not be unpacked.");
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return fail("The update could not be unpacked.");
        // Progress is compressed bytes consumed over the file size: 30 MiB read of a 120 MiB
        // archive reports 0.25, capped at 1.
        if (progress && total > 0)
            progress(std::min(
                1.0, static_cast<double>(archive_filter_bytes(reader.get(), -1)) / static_cast<double>(total)));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail("The update could not be unpacked.");
    // Judged only after every entry is written, so a missing executable is refused only after a
    // full unpack.
    if (!hasExecutable) return fail("The update archive is not a build of Quillmere.");
    // Runs after writing so folders the writer made on its own also get 0755.
    if (!normaliseModes(staging)) return fail("The update could not be unpacked.");

    if (stop.stop_requested()) return fail("The update was stopped.");
    const auto target = versionsDirectory() / build;
    // Replacing the folder the running copy lives in is refused; any other folder with this build
    // name is removed and replaced.
    if (fs::exists(target, error) && fs::equivalent(target, versionDirectory_, error))
        return fail("The update is the version already running.");
    fs::remove_all(target, error);
    // Both steps report into `error`, and a successful call clears it, so only the rename's result
    // is looked at.
    fs::rename(staging, target, error);
    if (error) return fail("The update could not be unpacked.");
    if (progress) progress(1.0);
    return std::nullopt;
}

int Installation::createDownloadFile() const {
    if (!updatable_) return -1;
    // Without a name nobody can swap the file between its check and its unpacking, and it
    // goes with the process.
    int fd = ::open(versionsDirectory().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // When the nameless open fails, a named file carrying this process's id is made and unlinked
    // at once; if the process ends between the two calls, removeLeftovers finds it by that id.
    auto name = (versionsDirectory() / (".download-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

void Installation::removeLeftovers() const {
    if (!updatable_) return;
    std::error_code error;
    // Scans versions for names starting with either prefix; a leftover is kept only while its
    // owner process seems alive.
    for (const auto& entry : fs::directory_iterator(versionsDirectory(), error)) {
        const auto name = entry.path().filename().string();
        for (const std::string prefix : {".download-", ".incoming-"}) {
            if (name.rfind(prefix, 0) != 0) continue;
            // ".download-<pid>-…", ".incoming-<build>-<pid>": the owner's process id comes last
            // or right after the prefix.
            const auto rest = name.substr(prefix.size());
            // A build may contain "-", so staging names take the id after the last dash:
            // ".incoming-1.2-rc-4711" gives "4711", and ".download-4711-aB3xYz" gives "4711".
            const auto pidText =
                prefix == ".download-" ? rest.substr(0, rest.find('-')) : rest.substr(rest.rfind('-') + 1);
            const long pid = std::atol(pidText.c_str());
            // Signal 0 only probes. Success, or any error but ESRCH such as EPERM, means the
            // process exists. An unparsable id reads as 0, and this process's own leftovers also
            // fail the test, so both are removed.
            if (pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

std::uint64_t Installation::lastFeedSequence() const {
    if (!updatable_) return 0;
    // A missing or empty file parses as 0.
    return std::strtoull(readSmallFile(root_ / kFeedSequenceFile).c_str(), nullptr, 10);
}

void Installation::recordFeedSequence(std::uint64_t sequence) const {
    // Only ever raises the stored value; an equal or lower sequence writes nothing.
    if (updatable_ && sequence > lastFeedSequence())
        writeSmallFile(root_ / kFeedSequenceFile, std::to_string(sequence));
}

// Empty when no build failed or this copy is not updatable.
std::string Installation::failedBuild() const { return updatable_ ? readSmallFile(root_ / kFailedBuildFile) : ""; }

std::optional<std::string> Installation::takeRollBackNotice() const {
    if (!updatable_) return std::nullopt;
    const auto marker = root_ / kRolledBackFile;
    std::error_code error;
    // Read, then removed, so the notice shows at one launch; an empty marker still yields an empty
    // build.
    if (!fs::exists(marker, error)) return std::nullopt;
    auto build = readSmallFile(marker);
    fs::remove(marker, error);
    return build;
}

std::optional<Error> Installation::switchTo(const std::string& build) const { return switchToFolder(build); }

std::optional<Error> Installation::switchToFolder(const std::string& folderName) const {
    if (!updatable_) return updateError(reason_);
    std::error_code error;
    if (!fs::is_directory(versionsDirectory() / folderName, error))
        return updateError("The update could not be installed.");
    // The new link is made under a temporary name and renamed over current, so current always
    // names some folder. Its target is relative and resolves against root. A stale link left under
    // the same name is cleared first.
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
    // Writes .started in the running version's folder; the watcher polls for this file and keeps
    // the version once it appears. A failed write is not reported.
    std::ofstream(startedMarker(versionDirectory_.filename().string())).put('\n');
}

namespace {

std::optional<pid_t> spawn(const fs::path& executable, const std::vector<std::string>& arguments) {
    // argv[0] is the executable path, followed by the arguments; the strings vector owns the
    // storage argv points into until posix_spawn returns, and the child is not waited for here.
    std::vector<std::string> strings{executable.string()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    return pid;
}

// Signal 0 probes without sending; EPERM still means the process exists.
bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::optional<Error> Relauncher::spawnWatcher(const Installation& installation, const std::string& newFolder,
                                              const std::vector<std::string>& files) {
    if (!installation.isUpdatable()) return updateError(installation.reason());
    // The arguments line up with runIfAsked: argv[1] is the flag, 2 the root, 3 the running
    // folder, 4 the new one, 5 this process id and 6 "--", followed by the files.
    std::vector<std::string> arguments{
        kFlag,     installation.root().string(), installation.versionDirectory().filename().string(),
        newFolder, std::to_string(::getpid()),   "--"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    // The watcher runs the current version's own executable, not the new one.
    if (!spawn(installation.versionDirectory() / "bin" / "quillmere", arguments))
        return updateError("The new version could not be started.");
    return std::nullopt;
}

std::optional<int> Relauncher::runIfAsked(int argc, char** argv) {
    // Fewer than seven arguments, a wrong flag or a wrong separator means an ordinary launch.
    if (argc < 7 || std::strcmp(argv[1], kFlag) != 0 || std::strcmp(argv[6], "--") != 0) return std::nullopt;
    const fs::path root = argv[2];
    const std::string oldFolder = argv[3];
    const std::string newFolder = argv[4];
    // An unparsable id reads as 0, and the wait below is then skipped.
    const pid_t parent = static_cast<pid_t>(std::atol(argv[5]));
    std::vector<std::string> files(argv + 7, argv + argc);
    const auto versions = root / "versions";
    // Folder names must be single components that stay inside versions; otherwise the watcher
    // exits with 2 and touches nothing.
    if (!staysInside(oldFolder) || !staysInside(newFolder) || oldFolder.find('/') != std::string::npos ||
        newFolder.find('/') != std::string::npos)
        return 2;

    using namespace std::chrono_literals;
    // The old copy must be gone before the new one can take the application's name.
    for (auto waited = 0ms; parent > 0 && processAlive(parent) && waited < 60s; waited += 50ms)
        std::this_thread::sleep_for(50ms);

    const auto marker = versions / newFolder / ".started";
    std::error_code error;
    // Any stale marker goes first, so only one written by this launch of the new version counts.
    fs::remove(marker, error);
    // The version that did not start is removed and remembered, so it is not offered again,
    // and the old one tells the user at its launch.
    auto rollBack = [&] {
        // Mirrors switchToFolder with the old folder. Errors are collected in `error` and not
        // checked, and the old version is started with the same files whatever happened. The exit
        // status is 1.
        const auto temporary = root / (".current-" + std::to_string(::getpid()));
        fs::remove(temporary, error);
        fs::create_directory_symlink(fs::path("versions") / oldFolder, temporary, error);
        fs::rename(temporary, root / "current", error);
        fs::remove_all(versions / newFolder, error);
        writeSmallFile(root / kFailedBuildFile, newFolder);
        writeSmallFile(root / kRolledBackFile, newFolder);
        (void)spawn(versions / oldFolder / "bin" / "quillmere", files);
        return 1;
    };
    // The new version gets only the files, not the watcher flag, so it starts as a normal launch.
    const auto child = spawn(versions / newFolder / "bin" / "quillmere", files);
    if (!child) return rollBack();
    // The variable gives milliseconds, so "5000" makes about 100 polls of 50 ms. A value atol
    // reads as 0 skips the loop and goes straight to stopping the child and rolling back.
    const auto timeout = std::getenv("QUILLMERE_UPDATE_START_TIMEOUT_MS")
                             ? std::chrono::milliseconds(std::atol(std::getenv("QUILLMERE_UPDATE_START_TIMEOUT_MS")))
                             : std::chrono::milliseconds(30s);
    for (auto waited = 0ms; waited < timeout; waited += 50ms) {
        if (fs::exists(marker, error)) {
            // On success the old folder is removed and the watcher exits with 0.
            fs::remove_all(versions / oldFolder, error);
            return 0;
        }
        int status = 0;
        // WNOHANG checks and reaps the child without blocking.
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
    // It must be gone before its folder is.
    bool reaped = false;
    // SIGTERM gets up to 5 s; a child still running then is killed and waited for without a limit.
    for (auto waited = 0ms; waited < 5s && !reaped; waited += 50ms) {
        reaped = ::waitpid(*child, nullptr, WNOHANG) == *child;
        if (!reaped) std::this_thread::sleep_for(50ms);
    }
    if (!reaped) {
        ::kill(*child, SIGKILL);
        ::waitpid(*child, nullptr, 0);
    }
    return rollBack();
}

}  // namespace quillmere::updatekit
