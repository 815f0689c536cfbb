#include "view/TaskToggle.h"

namespace quillmere {

std::optional<std::size_t> TaskToggle::byteIndexOfUtf16Offset(const std::string& text, std::int64_t offset) {
    if (offset < 0) return std::nullopt;
    std::int64_t unit = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        if (unit == offset) return index;
        if (unit > offset) return std::nullopt;  // the offset lies inside a surrogate pair
        // Four-byte sequences are the characters outside the basic plane: two UTF-16 units.
        unit += byte >= 0xF0 ? 2 : 1;
    }
    if (unit == offset) return text.size();
    return std::nullopt;
}

std::optional<std::string> TaskToggle::toggle(const std::string& source, std::int64_t offset, bool checked) {
    if (offset < 1) return std::nullopt;
    const std::optional<std::size_t> open = byteIndexOfUtf16Offset(source, offset - 1);
    // "[", the marker and "]" are ASCII, so each is one byte and one UTF-16 unit.
    if (!open || *open + 2 >= source.size()) return std::nullopt;
    const char marker = source[*open + 1];
    if (source[*open] != '[' || source[*open + 2] != ']') return std::nullopt;
    if (marker != ' ' && marker != 'x' && marker != 'X') return std::nullopt;

    std::string result = source;
    result[*open + 1] = checked ? 'x' : ' ';
    return result;
}

}  // namespace quillmere
