// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillmere::platform {

// The general pasteboard: the default display's clipboard, holding plain text.
class Pasteboard final {
public:
    static void setString(const std::string& text);
    // Reads the clipboard's text; nullopt when it holds none or there is no display.
    static void string(std::function<void(std::optional<std::string> text)> callback);
};

}  // namespace quillmere::platform
