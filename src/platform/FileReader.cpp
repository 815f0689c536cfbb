// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReader.h"

#include "platform/Memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::platform {

namespace {
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::variant<std::string, Error> readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    // O_NONBLOCK keeps a FIFO from blocking the open; non-regular files are refused below.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return Error::fromErrno(errno, path, false);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return Error::fromErrno(errno, path, false);
    if (!S_ISREG(info.st_mode)) return Error::file(Error::kFileReadInvalidFileName, path);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return Error::file(Error::kFileReadTooLarge, path);

    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);

    std::string bytes;
    Memory::reserve(bytes, static_cast<std::size_t>(info.st_size));
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    // Up to the size fstat gave, in place; past it (the file grew) through a buffer, within the
    // limit, so reaching the end costs no copy of the text.
    char more[65536];
    for (;;) {
        const bool inPlace = filled < bytes.size();
        const ssize_t got = inPlace ? ::read(file.fd, bytes.data() + filled, bytes.size() - filled)
                                    : ::read(file.fd, more, sizeof more);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno(errno, path, false);
        }
        if (got == 0) break;
        if (!inPlace) {
            if (filled + static_cast<std::size_t>(got) > maxBytes) return Error::file(Error::kFileReadTooLarge, path);
            bytes.append(more, static_cast<std::size_t>(got));
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace quillmere::platform
