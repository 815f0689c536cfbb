// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/LinkRouter.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quillmere {
namespace {

// Compared without the dot and after lowercasing, so "README.MD" counts as a document.
constexpr std::array documentExtensions{"md", "markdown", "mdown", "mkd", "mkdn", "txt", "text"};
// The only schemes that leave the app; route() ignores any other scheme except "file".
constexpr std::array externalSchemes{"https", "http", "mailto", "tel"};

// Files that a default handler may run rather than show: scripts, desktop entries, programs.
constexpr std::array launchableExtensions{
    "appimage", "bash", "bat", "bin", "cmd", "com", "command", "csh", "desktop", "exe", "fish", "jar", "js",  "ksh",
    "lua",      "msi",  "php", "pl",  "ps1", "py",  "pyw",     "rb",  "run",     "sh",  "tcsh", "tcl", "vbs", "zsh",
};

// Each byte is cast to unsigned char before std::tolower, so bytes above 127 never reach it as
// negative values.
std::string lowercased(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

template <std::size_t N>
bool contains(const std::array<const char*, N>& list, std::string_view value) {
    // Matches the whole value exactly; the lists are lowercase, so callers lowercase first.
    return std::ranges::any_of(list, [&](const char* entry) { return value == entry; });
}

// The length of the scheme before ":" (letter, then letters, digits, "+", "-", "."), or 0.
std::size_t schemeLength(std::string_view link) {
    if (link.empty() || !std::isalpha(static_cast<unsigned char>(link.front()))) return 0;
    for (std::size_t index = 1; index < link.size(); ++index) {
        const auto c = static_cast<unsigned char>(link[index]);
        if (c == ':') return index;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    // The link ran out without a colon, as in "notes.md", so the whole link is a path.
    return 0;
}

// -1 marks a character that is not hexadecimal, which makes percentDecoded refuse the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; nothing for a broken escape or an encoded NUL.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            result.push_back(text[index]);
            continue;
        }
        // Two more characters must follow the '%'. "ab%4" has size 4 with '%' at index 2, and 2 +
        // 2 >= 4, so it fails.
        if (index + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[index + 1]);
        const int low = hexValue(text[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, which is 'A'.
        const char decoded = static_cast<char>(high * 16 + low);
        // An encoded NUL is refused because the path later goes to C calls such as stat and open,
        // which would stop at it.
        if (decoded == '\0') return std::nullopt;
        result.push_back(decoded);
        // Skips the two hex digits just consumed.
        index += 2;
    }
    return result;
}

// Whether the first bytes of a file are those of something a default handler would run.
bool isLaunchableContent(std::string_view head) {
    // The literal is split so that "E" is not read as part of the \x escape. A shebang or this
    // leading byte sequence marks a program before any type guess.
    if (head.starts_with("#!") || head.starts_with("\x7f"
                                                   "ELF"))
        return true;
    gboolean uncertain = FALSE;
    // Guessed from the content alone, with no file name. g_content_type_is_a also accepts subtypes
    // of the three kinds, and the guessed type string must be freed.
    gchar* type = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
    bool launchable = false;
    for (const char* kind : {"application/x-desktop", "application/x-executable", "application/x-shellscript"})
        launchable = launchable || g_content_type_is_a(type, kind);
    g_free(type);
    return launchable;
}

bool isLocalHost(std::string_view host) { return host.empty() || lowercased(host) == "localhost"; }

// The path of `reference` (query and fragment removed, still encoded) made absolute: against
// `base` for a relative reference; nothing when it names no local file.
std::optional<std::string> absoluteEncodedPath(std::string_view reference, bool isFileUrl,
                                               const std::optional<std::filesystem::path>& base) {
    // Both a file URL and a scheme-less "//host/..." reference carry a host part that must be
    // checked.
    if (isFileUrl || reference.starts_with("//")) {
        // A scheme-less "//host/x" is considered only when a document gives it context.
        if (!isFileUrl && !base) return std::nullopt;
        // A file URL names a local file only with an empty host (or "localhost") and an absolute path.
        if (!reference.starts_with("//")) {
            // "file:/home/a.md" is taken as it is, while "file:a.md" names no local file.
            if (!reference.starts_with('/')) return std::nullopt;
            return std::string(reference);
        }
        const std::string_view afterSlashes = reference.substr(2);
        // For example, "//localhost/tmp/a.md" gives host "localhost" and path "/tmp/a.md".
        // "//server/share" is refused for its host, and "//localhost" is refused for having no
        // path.
        const std::size_t pathStart = afterSlashes.find('/');
        const std::string_view host = afterSlashes.substr(0, pathStart);
        if (!isLocalHost(host) || pathStart == std::string_view::npos) return std::nullopt;
        return std::string(afterSlashes.substr(pathStart));
    }
    // Scheme-less relative or rooted references need a document to resolve against.
    if (!base) return std::nullopt;
    // An empty reference is what "#section" leaves once route() has cut the fragment.
    if (reference.empty()) return std::string();  // the document itself
    // The reference may still be relative; route() joins it to the document's folder after
    // decoding.
    return std::string(reference);
}

}  // namespace

// Delegates with probeFileSystem, so only tests supply another probe.
LinkRouter::LinkRouter() : LinkRouter(&LinkRouter::probeFileSystem) {}

LinkRouter::LinkRouter(FileProbe probe) : probe_(std::move(probe)) {}

bool LinkRouter::isDocumentExtension(std::string_view extension) {
    return contains(documentExtensions, lowercased(extension));
}

LinkRouter::FileInfo LinkRouter::probeFileSystem(const std::filesystem::path& path) {
    struct stat status {};
    // A missing or unreadable path gives a FileInfo with every flag false.
    if (::stat(path.c_str(), &status) != 0) return {};
    FileInfo info{.exists = true,
                  .isDirectory = S_ISDIR(status.st_mode),
                  .isExecutable = (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0};
    // Directories, devices and pipes are never opened; only regular files have their content
    // checked.
    if (!S_ISREG(status.st_mode)) return info;
    // Only the beginning is read; never waits on something that is not a regular file.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // If the file cannot be opened, isLaunchable stays false, but the mode bits already recorded
    // still count.
    if (file < 0) return info;
    struct stat opened {};
    char head[512];
    ssize_t read = 0;
    // fstat on the open descriptor confirms it is still a regular file, in case the path changed
    // between stat and open. At most 512 bytes are read.
    if (::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode)) read = ::read(file, head, sizeof head);
    ::close(file);
    // A read error (-1) or an empty file leaves isLaunchable false.
    if (read > 0) info.isLaunchable = isLaunchableContent(std::string_view(head, static_cast<std::size_t>(read)));
    return info;
}

// A directory is never held back. Any execute bit, launchable content or launchable extension
// sends the file to be revealed instead of opened.
bool LinkRouter::mustNotLaunch(const std::filesystem::path& file, const FileInfo& info) const {
    if (info.isDirectory) return false;
    if (info.isExecutable || info.isLaunchable) return true;
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return contains(launchableExtensions, lowercased(extension));
}

LinkAction LinkRouter::route(std::string_view link, const std::optional<std::filesystem::path>& documentFile) const {
    // An empty link is ignored.
    if (link.empty()) return {};

    const std::size_t schemeEnd = schemeLength(link);
    const std::string scheme = lowercased(link.substr(0, schemeEnd));
    if (schemeEnd > 0 && scheme != "file") {
        if (!contains(externalSchemes, scheme)) return {};
        // Not a URI at all once it holds spaces or control characters.
        if (std::ranges::any_of(link, [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) return {};
        return {.kind = LinkAction::Kind::openExternal, .uri = scheme + std::string(link.substr(schemeEnd))};
    }

    // A fragment or a query names a place in the file or data for it, not another file.
    std::string_view reference = link.substr(schemeEnd > 0 ? schemeEnd + 1 : 0);
    // Cutting at '#' and then '?' removes both parts in either order: "a.md?x#y" and "a.md#y?x"
    // both give "a.md".
    reference = reference.substr(0, reference.find('#'));
    reference = reference.substr(0, reference.find('?'));

    // At this point schemeEnd > 0 can only mean the "file" scheme.
    const std::optional<std::string> encoded = absoluteEncodedPath(reference, schemeEnd > 0, documentFile);
    if (!encoded) return {};
    // Decoding comes after the cuts and the host check, so "a%23b.md" names the file "a#b.md"
    // instead of losing its tail as a fragment.
    const std::optional<std::string> decoded = percentDecoded(*encoded);
    if (!decoded) return {};

    std::filesystem::path file;
    // Only scheme-less references give an empty or relative result, and absoluteEncodedPath
    // accepts those only with a document, so documentFile is set in these branches.
    if (decoded->empty()) {
        file = *documentFile;
    } else if (decoded->front() == '/') {
        file = *decoded;
    } else {
        file = documentFile->parent_path() / *decoded;
    }
    // Folds "." and ".." without touching the disk: "/docs/notes/../a.md" becomes "/docs/a.md".
    file = file.lexically_normal();

    FileInfo info = probe_(file);
    // A link without an extension, such as "guide", becomes "guide.md" only when "guide" is
    // missing and "guide.md" exists. "dir/" has no filename and is left alone.
    if (!info.exists && !file.has_extension() && file.has_filename()) {
        std::filesystem::path withMarkdown = file;
        withMarkdown += ".md";
        const FileInfo markdownInfo = probe_(withMarkdown);
        if (markdownInfo.exists) {
            file = std::move(withMarkdown);
            info = markdownInfo;
        }
    }

    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // A document extension wins over the launch checks, so such a file opens in this app even when
    // it is executable.
    if (isDocumentExtension(extension)) return {.kind = LinkAction::Kind::openDocument, .file = file};
    if (mustNotLaunch(file, info)) return {.kind = LinkAction::Kind::revealInFileManager, .file = file};
    return {.kind = LinkAction::Kind::openInDefaultApplication, .file = file};
}

}  // namespace quillmere
