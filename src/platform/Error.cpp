// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Error.h"

#include <cerrno>

namespace quillmere::platform {

namespace {
// Names the file by its last component in curly quotes. A path with no filename part, such as "/"
// or "/tmp/", falls back to the whole path, so a sentence never quotes an empty name.
std::string quoted(const std::filesystem::path& path) {
    auto name = path.filename().string();
    if (name.empty()) name = path.string();
    return "\u201C" + name + "\u201D";
}
}  // namespace

// Builds the user's sentence for a standard file code and keeps the code in the Error so callers
// can still compare codes. Codes with no case of their own, such as kFileReadUnknown or
// kFileNoSuchFile, get the generic "couldn't be opened" sentence.
Error Error::file(int code, const std::filesystem::path& path) {
    const auto name = quoted(path);
    std::string sentence;
    switch (code) {
    case kFileReadNoPermission:
        sentence = "The file " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
        break;
    case kFileReadInvalidFileName:
        sentence = "The file " + name + " couldn\u2019t be opened because it isn\u2019t a regular file.";
        break;
    case kFileReadNoSuchFile:
        sentence = "The file " + name + " couldn\u2019t be opened because there is no such file.";
        break;
    case kFileReadInapplicableStringEncoding:
        sentence = "The file " + name +
                   " couldn\u2019t be opened because the text encoding of its contents can\u2019t be determined.";
        break;
    case kFileReadTooLarge: sentence = "The file " + name + " couldn\u2019t be opened because it is too large."; break;
    case kFileWriteNoPermission:
        sentence = "The file " + name + " couldn\u2019t be saved because you don\u2019t have permission.";
        break;
    case kFileWriteOutOfSpace:
        sentence = "The file " + name + " couldn\u2019t be saved because there isn\u2019t enough space.";
        break;
    case kFileWriteUnknown: sentence = "The file " + name + " couldn\u2019t be saved."; break;
    default: sentence = "The file " + name + " couldn\u2019t be opened."; break;
    }
    return Error{kFileDomain, code, sentence};
}

// Quotes the source by its file name and the destination by its folder. For example, "/a/notes.md"
// moved to "/b/c/notes.md" quotes "notes.md" and "c". Codes without a case, kFileWriteUnknown
// among them, get the generic sentence naming that folder.
Error Error::move(int code, const std::filesystem::path& source, const std::filesystem::path& destination) {
    const auto name = quoted(source);
    const auto folder = quoted(destination.parent_path());
    std::string sentence;
    switch (code) {
    case kFileWriteNoPermission:
        sentence = name + " couldn\u2019t be moved because you don\u2019t have permission to access " + folder + ".";
        break;
    case kFileWriteOutOfSpace:
        sentence = name + " couldn\u2019t be moved because there isn\u2019t enough space.";
        break;
    case kFileNoSuchFile: sentence = name + " couldn\u2019t be moved because it no longer exists."; break;
    case kFileWriteFileExists:
        sentence = name + " couldn\u2019t be moved because an item with the same name already exists.";
        break;
    default: sentence = name + " couldn\u2019t be moved to " + folder + "."; break;
    }
    return Error{kFileDomain, code, sentence};
}

// The same errno gives different codes by direction. ENOSPC while reading becomes kFileReadUnknown
// but while writing becomes kFileWriteOutOfSpace. EFBIG while reading becomes kFileReadTooLarge.
// On the write side, everything except permission and space collapses to kFileWriteUnknown.
Error Error::fromErrno(int errnoValue, const std::filesystem::path& path, bool writing) {
    switch (errnoValue) {
    case EACCES:
    case EPERM:
    // A read-only file system is reported as a permission refusal, in both directions.
    case EROFS: return file(writing ? kFileWriteNoPermission : kFileReadNoPermission, path);
    case ENOENT:
    case ENOTDIR: return file(writing ? kFileWriteUnknown : kFileReadNoSuchFile, path);
    case ENOSPC:
    case EDQUOT: return file(writing ? kFileWriteOutOfSpace : kFileReadUnknown, path);
    case EFBIG: return file(writing ? kFileWriteUnknown : kFileReadTooLarge, path);
    case ENAMETOOLONG:
    // While reading, an over-long name or a folder gets the "isn't a regular file" sentence.
    case EISDIR: return file(writing ? kFileWriteUnknown : kFileReadInvalidFileName, path);
    default: return file(writing ? kFileWriteUnknown : kFileReadUnknown, path);
    }
}

// Every application error shares this domain and code, so two of them differ only by their
// description.
Error Error::application(std::string description) { return Error{"Quillmere", 1, std::move(description)}; }

}  // namespace quillmere::platform
