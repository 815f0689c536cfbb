#include "view/RenderPayload.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace quillmere {

std::string RenderPayload::identityFor(const std::optional<std::filesystem::path>& file) {
    if (!file || file->empty()) return "untitled";
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*file, error);
    const std::string& path = error ? file->native() : absolute.native();
    const std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr),
                                                       &g_free);
    return uri ? std::string(uri.get()) : "untitled";
}

std::string RenderPayload::toJson() const {
    const nlohmann::json object = {
        {"source", source},     {"version", version},      {"editable", editable},
        {"identity", identity}, {"fontSize", fontSize},    {"width", width},
        {"bodyFont", bodyFont}, {"headingFont", headingFont}, {"dark", dark},
    };
    // Invalid UTF-8 is replaced rather than thrown on, so a bad byte never stops rendering.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillmere
