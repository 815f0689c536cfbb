#include "updatekit/Feed.h"

#include "updatekit/Version.h"

#include <nlohmann/json.hpp>

namespace quillmere::updatekit {

bool isHttpsURL(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    const auto host = url.substr(kScheme.size());
    return !host.empty() && host.front() != '/';
}

namespace {
std::string stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}
}  // namespace

std::optional<std::vector<UpdateItem>> Feed::parse(std::string_view text) {
    const auto root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const auto items = root.find("items");
    if (items == root.end() || !items->is_array()) return std::nullopt;
    std::vector<UpdateItem> result;
    for (const auto& entry : *items) {
        if (!entry.is_object()) continue;
        UpdateItem item;
        item.version = stringMember(entry, "version");
        item.displayVersion = stringMember(entry, "displayVersion");
        item.archiveURL = stringMember(entry, "url");
        item.signature = stringMember(entry, "signature");
        item.notes = stringMember(entry, "notes");
        if (const auto flag = entry.find("informationOnly"); flag != entry.end() && flag->is_boolean())
            item.informationOnly = flag->get<bool>();
        if (const auto length = entry.find("length"); length != entry.end() && length->is_number_unsigned())
            item.archiveLength = length->get<std::uint64_t>();
        if (item.version.empty()) continue;
        if (item.displayVersion.empty()) item.displayVersion = item.version;
        const bool downloadable = isHttpsURL(item.archiveURL) && item.archiveLength > 0 && !item.signature.empty();
        if (!item.informationOnly && !downloadable) continue;
        result.push_back(std::move(item));
    }
    return result;
}

std::optional<UpdateItem> Feed::newest(const std::vector<UpdateItem>& items, std::string_view runningBuild) {
    const UpdateItem* best = nullptr;
    for (const auto& item : items) {
        if (compareVersions(item.version, runningBuild) <= 0) continue;
        if (!best || compareVersions(item.version, best->version) > 0) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace quillmere::updatekit
