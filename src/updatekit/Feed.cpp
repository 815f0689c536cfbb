// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatekit/Feed.h"

#include "updatekit/Signature.h"
#include "updatekit/Version.h"

#include <nlohmann/json.hpp>

namespace quillmere::updatekit {

using platform::Error;

bool isHttpsURL(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    const auto host = url.substr(kScheme.size());
    return !host.empty() && host.front() != '/';
}

namespace {

// signedMessage puts this before the payload, so the signed bytes always begin with this label and
// a signature over the bare payload text does not verify here.
constexpr std::string_view kLabel = "quillmere-update-feed-v2\n";

Error unsigned_() { return Error::application("The update information is not signed by the makers of Quillmere."); }
Error damaged() { return Error::application("The update information is damaged."); }

// A build number names a folder: digits, letters and ".+-_", not starting with a dot.
bool isBuildNumber(const std::string& text) {
    // The 64-character cap and the leading-dot rule keep the name usable as one folder name: ".",
    // ".." and hidden names are refused.
    if (text.empty() || text.size() > 64 || text.front() == '.') return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '+' && c != '-' && c != '_') return false;
    return true;
}

// Exactly 64 lower-case hexadecimal digits; an upper-case digest is refused, not folded.
bool isDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A member that must be a string when present.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key, bool& valid) {
    // An absent key leaves `valid` alone and yields nothing; a present key of another type clears
    // it, and the caller checks the flag once after reading every member.
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (!found->is_string()) {
        valid = false;
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Reads one item; an error says why it cannot be used.
std::variant<UpdateItem, Error> readItem(const nlohmann::json& entry) {
    if (!entry.is_object()) return damaged();
    bool valid = true;
    UpdateItem item;
    // A missing version becomes empty, which isBuildNumber refuses below; a missing displayVersion
    // falls back to the version.
    item.version = stringMember(entry, "version", valid).value_or("");
    item.displayVersion = stringMember(entry, "displayVersion", valid).value_or(item.version);
    item.archiveURL = stringMember(entry, "url", valid).value_or("");
    item.sha256 = stringMember(entry, "sha256", valid).value_or("");
    item.notes = stringMember(entry, "notes", valid).value_or("");
    if (const auto flag = entry.find("informationOnly"); flag != entry.end()) {
        if (!flag->is_boolean()) valid = false;
        else item.informationOnly = flag->get<bool>();
    }
    if (!valid || !isBuildNumber(item.version) || item.displayVersion.empty()) return damaged();
    // Items for information only skip the length, digest and URL checks, so they may carry no
    // archive at all.
    if (item.informationOnly) return item;
    const auto length = entry.find("length");
    // A negative or fractional length is not an unsigned number and is refused like a missing one.
    if (length == entry.end() || !length->is_number_unsigned() || !isDigest(item.sha256)) return damaged();
    item.archiveLength = length->get<std::uint64_t>();
    if (item.archiveLength == 0) return damaged();
    if (item.archiveLength > Feed::kMaximumArchiveBytes)
        return Error::application("The update is larger than Quillmere accepts.");
    if (!isHttpsURL(item.archiveURL))
        return Error::application("The update must be downloaded over a secure connection.");
    return item;
}

}  // namespace

std::string Feed::signedMessage(std::string_view payload) {
    std::string message(kLabel);
    message += payload;
    return message;
}

std::variant<Feed, Error> Feed::open(std::string_view text, std::string_view publicKeyBase64) {
    // Parsing with exceptions off yields a discarded value on bad text, which is not an object and
    // so lands in this error.
    const auto envelope = nlohmann::json::parse(text, nullptr, false);
    if (!envelope.is_object()) return Error::application("The update information could not be read.");
    const auto payload = envelope.find("signed");
    const auto signature = envelope.find("signature");
    // The older form listed its items unsigned: it is refused, not read.
    if (payload == envelope.end() || signature == envelope.end() || !payload->is_string() || !signature->is_string())
        return unsigned_();
    // The string whose signature is checked is the same string parsed below, so the items read are
    // exactly the signed bytes.
    const auto& payloadText = payload->get_ref<const std::string&>();
    if (!Signature::verify(publicKeyBase64, signedMessage(payloadText), signature->get<std::string>()))
        return unsigned_();

    const auto root = nlohmann::json::parse(payloadText, nullptr, false);
    if (!root.is_object()) return damaged();
    const auto format = root.find("format");
    if (format == root.end() || !format->is_number_integer() || format->get<int>() != kFormat) return damaged();
    const auto sequence = root.find("sequence");
    const auto items = root.find("items");
    if (sequence == root.end() || !sequence->is_number_unsigned() || items == root.end() || !items->is_array())
        return damaged();
    Feed feed;
    feed.sequence = sequence->get<std::uint64_t>();
    // One unusable item refuses the whole feed with that item's error.
    for (const auto& entry : *items) {
        auto item = readItem(entry);
        if (auto* error = std::get_if<Error>(&item)) return *error;
        feed.items.push_back(std::move(std::get<UpdateItem>(item)));
    }
    return feed;
}

// Keeps the greatest build above the running one and skips an exact match of skippedBuild; of
// equal versions the first listed stays. With running "100", items "101", "103", "102" and skipped
// "103", the result is "102".
std::optional<UpdateItem> Feed::newest(std::string_view runningBuild, std::string_view skippedBuild) const {
    const UpdateItem* best = nullptr;
    for (const auto& item : items) {
        if (compareVersions(item.version, runningBuild) <= 0) continue;
        if (!skippedBuild.empty() && item.version == skippedBuild) continue;
        if (!best || compareVersions(item.version, best->version) > 0) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace quillmere::updatekit
