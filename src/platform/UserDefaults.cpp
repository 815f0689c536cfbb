#include "platform/UserDefaults.h"

#include <glib.h>

#include <cmath>

namespace quillmere::platform {

namespace {

struct GCharFree final {
    void operator()(gchar* text) const { g_free(text); }
};

struct GErrorFree final {
    void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(std::filesystem::path(g_get_user_config_dir()) / "quillmere" / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load() {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file_.c_str(), &raw, &length, nullptr)) return;
    const std::unique_ptr<gchar, GCharFree> contents(raw);
    auto parsed = nlohmann::json::parse(std::string_view(raw, length), nullptr, false);
    if (parsed.is_object()) stored_ = std::move(parsed);
}

void UserDefaults::write() const {
    // A failed write keeps the value in memory for this run; there is nobody to tell.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // Non-finite numbers cannot be written as JSON; dump() turns them into null.
    const std::string text = stored_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    GError* raw = nullptr;
    g_file_set_contents_full(file_.c_str(), text.data(), static_cast<gssize>(text.size()),
                             static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                G_FILE_SET_CONTENTS_DURABLE),
                             0666, &raw);
    const std::unique_ptr<GError, GErrorFree> error(raw);
}

void UserDefaults::registerDefaults(const nlohmann::json& object) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) registered_[key] = value;
}

const nlohmann::json* UserDefaults::find(std::string_view key) const {
    if (const auto it = stored_.find(key); it != stored_.end()) return &*it;
    if (const auto it = registered_.find(key); it != registered_.end()) return &*it;
    return nullptr;
}

bool UserDefaults::contains(std::string_view key) const { return stored_.contains(key); }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto* found = find(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string UserDefaults::string(std::string_view key, std::string_view fallback) const {
    auto found = string(key);
    return found ? std::move(*found) : std::string(fallback);
}

std::optional<double> UserDefaults::number(std::string_view key) const {
    const auto* found = find(key);
    if (!found || !found->is_number()) return std::nullopt;
    const double number = found->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

double UserDefaults::number(std::string_view key, double fallback) const {
    return number(key).value_or(fallback);
}

bool UserDefaults::boolean(std::string_view key) const {
    const auto* found = find(key);
    if (!found) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) {
        const double number = found->get<double>();
        return std::isfinite(number) && number != 0;
    }
    return false;
}

std::vector<std::string> UserDefaults::stringList(std::string_view key) const {
    std::vector<std::string> list;
    const auto* found = find(key);
    if (!found || !found->is_array()) return list;
    for (const auto& element : *found) {
        if (element.is_string()) list.push_back(element.get<std::string>());
    }
    return list;
}

nlohmann::json UserDefaults::dictionary(std::string_view key) const {
    const auto* found = find(key);
    if (!found || !found->is_object()) return nlohmann::json::object();
    return *found;
}

nlohmann::json UserDefaults::value(std::string_view key) const {
    const auto* found = find(key);
    return found ? *found : nlohmann::json();
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
    if (value.is_null()) {
        remove(key);
        return;
    }
    if (const auto it = stored_.find(key); it != stored_.end() && *it == value) return;
    std::string name(key);
    stored_[name] = std::move(value);
    write();
    changed_.emit(name);
}

void UserDefaults::remove(std::string_view key) {
    const auto it = stored_.find(key);
    if (it == stored_.end()) return;
    std::string name(key);
    stored_.erase(it);
    write();
    changed_.emit(name);
}

}  // namespace quillmere::platform
