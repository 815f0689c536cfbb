// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/RenderPayload.h"

#include "platform/Memory.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

namespace quillmere {

// An absolute path is made first so the URI names the same file wherever the process runs; if that
// fails the path is tried as given, and any path GLib cannot turn into a URI yields "untitled".
std::string RenderPayload::identityFor(const std::optional<std::filesystem::path>& file) {
    if (!file || file->empty()) return "untitled";
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*file, error);
    const std::string& path = error ? file->native() : absolute.native();
    const std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
    return uri ? std::string(uri.get()) : "untitled";
}

namespace {

// Appends `text` as a JSON string literal. Written by hand because the source can be megabytes
// long: runs of plain characters are copied whole. Invalid UTF-8 becomes U+FFFD, so a bad byte
// never stops rendering; the answer tells whether the text was valid.
bool appendJsonString(std::string& out, std::string_view text) {
    std::unique_ptr<char, decltype(&g_free)> valid(nullptr, &g_free);
    // Valid text is escaped in place; otherwise `text` is pointed at the repaired copy that
    // `valid` owns, which must outlive the loop below.
    const bool wasValid = g_utf8_validate_len(text.data(), text.size(), nullptr);
    if (!wasValid) {
        valid.reset(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        text = valid.get();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x20 and above other than quote and backslash, UTF-8 lead and continuation
        // bytes included, stay in the plain run. `plain` marks where that run starts, and it is
        // copied whole only when an escape interrupts it. For example, a"b copies a, writes \",
        // and copies b after the loop.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
    return wasValid;
}

}  // namespace

bool operator==(const RenderPayload& a, const RenderPayload& b) {
    return a.version == b.version && a.editable == b.editable && a.identity == b.identity && a.fontSize == b.fontSize &&
           a.width == b.width && a.bodyFont == b.bodyFont && a.headingFont == b.headingFont && a.dark == b.dark &&
           text::same(a.source, b.source);
}

std::string RenderPayload::toJson(bool* valid) const { return jsonWithSource(*source, valid); }

std::string RenderPayload::editJson(std::int64_t base, std::size_t from, std::size_t removed,
                                    std::string_view inserted) const {
    // The edit becomes the object's one opening member; it is left unclosed so that jsonWith can
    // append the settings and the closing brace.
    std::string edit = R"({"edit":{"base":)" + std::to_string(base) + R"(,"from":)" + std::to_string(from) +
                       R"(,"removed":)" + std::to_string(removed) + R"(,"inserted":)";
    appendJsonString(edit, inserted);
    edit += '}';
    return jsonWith(std::move(edit));
}

std::string RenderPayload::beginningJson(std::size_t bytes) const {
    const std::string& source = *this->source;
    // A source no longer than `bytes` goes out whole, with nothing cut.
    if (source.size() <= bytes) return toJson();
    // The search starts at bytes - 1, so a break on the last allowed byte still counts. With bytes
    // = 10 and "abc\ndefghijk", end is 4 and the page gets "abc\n".
    std::size_t end = source.rfind('\n', bytes - 1);
    if (end != std::string::npos) {
        ++end;
    } else {
        // No line break: the last whole character within the bytes.
        end = bytes;
        while (end > 0 && (static_cast<unsigned char>(source[end]) & 0xc0) == 0x80) --end;
    }
    return jsonWithSource(std::string_view(source).substr(0, end));
}

std::string RenderPayload::jsonWithSource(std::string_view text, bool* valid) const {
    std::string json;
    // Room for the source plus an eighth for escapes, six times the identity in case every byte is
    // escaped, and 256 for keys and numbers, so the string rarely grows while it is built.
    platform::Memory::reserve(json, text.size() + text.size() / 8 + 6 * identity.size() + 256);
    json += "{\"source\":";
    const bool wasValid = appendJsonString(json, text);
    if (valid) *valid = wasValid;
    return jsonWith(std::move(json));
}

std::string RenderPayload::jsonWith(std::string json) const {
    const nlohmann::json settings = {
        {"version", version}, {"editable", editable}, {"identity", identity},       {"fontSize", fontSize},
        {"width", width},     {"bodyFont", bodyFont}, {"headingFont", headingFont}, {"dark", dark},
    };
    // The replace handler turns invalid UTF-8 in the identity or the fonts into U+FFFD instead of
    // throwing.
    const std::string rest = settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    json += ',';
    // Dropping the dump's opening brace lets the settings continue the object after the comma:
    // {"source":"x" becomes {"source":"x","bodyFont":…}.
    json.append(rest, 1);  // the settings' members and the closing brace
    return json;
}

}  // namespace quillmere
