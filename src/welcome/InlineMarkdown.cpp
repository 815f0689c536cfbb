// SPDX-License-Identifier: GPL-3.0-or-later
#include "welcome/InlineMarkdown.h"

#include <glib.h>

#include <vector>

namespace quillmere {

namespace {

// g_markup_escape_text takes an explicit length, so the view need not be null-terminated; the
// returned buffer is copied and freed.
std::string escaped(std::string_view text) {
    char* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result(markup);
    g_free(markup);
    return result;
}

// Walks the text once, keeping plain characters pending from `literal` and escaping them in one
// flush whenever a construct begins.
class Converter {
public:
    explicit Converter(std::string_view text) : text_(text) {}

    std::string run() { return span(0, text_.size(), 0); }

private:
    // Converts text_[from, to); depth bounds the nesting of emphasis.
    std::string span(std::size_t from, std::size_t to, int depth) {
        std::string out;
        std::size_t literal = from;
        std::size_t i = from;
        // Every branch that emits markup flushes up to its own start first, so the output keeps
        // the text's order.
        const auto flush = [&](std::size_t end) { out += escaped(text_.substr(literal, end - literal)); };
        while (i < to) {
            const char c = text_[i];
            // A backslash before one of these characters emits the character alone: \*a\* gives
            // *a*, with no emphasis.
            if (c == '\\' && i + 1 < to &&
                std::string_view("\\`*_~[]()").find(text_[i + 1]) != std::string_view::npos) {
                flush(i);
                out += escaped(text_.substr(i + 1, 1));
                i += 2;
                literal = i;
                continue;
            }
            if (c == '`') {
                // A run of backticks closes with a run of the same length.
                std::size_t run = 1;
                while (i + run < to && text_[i + run] == '`') ++run;
                const std::string fence(run, '`');
                // For ``a`b`` the run is 2 and the output is <tt>a`b</tt>; the code must be
                // non-empty and close before `to`. An unmatched run is stepped over and stays
                // literal.
                const auto close = text_.find(fence, i + run);
                if (close != std::string_view::npos && close + run <= to && close > i + run) {
                    flush(i);
                    out += "<tt>" + escaped(text_.substr(i + run, close - i - run)) + "</tt>";
                    i = close + run;
                    literal = i;
                    continue;
                }
                i += run;
                continue;
            }
            // Past four nested levels markers stay literal, which also bounds the recursion of
            // span.
            if (depth < 4 && (c == '*' || c == '_' || c == '~')) {
                const bool doubled = i + 1 < to && text_[i + 1] == c;
                // Underscores inside a word (snake_case) are no emphasis.
                const auto isWordChar = [](char ch) { return g_ascii_isalnum(ch) != 0; };
                if (c == '_' && i > 0 && isWordChar(text_[i - 1])) {
                    i += doubled ? 2 : 1;
                    continue;
                }
                // A single tilde is always literal; only ~~ strikes through.
                if (c == '~' && !doubled) {
                    ++i;
                    continue;
                }
                // For **bold** the marker is **, open is 2, the close is found at 6, and the inner
                // text is converted one level deeper into <b>bold</b>; with no close the marker is
                // skipped and stays literal.
                const std::string marker(doubled ? 2 : 1, c);
                const std::size_t open = i + marker.size();
                const auto close = findClosing(marker, open, to);
                if (close != std::string_view::npos) {
                    flush(i);
                    const char* tag = c == '~' ? "s" : (doubled ? "b" : "i");
                    out += std::string("<") + tag + ">" + span(open, close, depth + 1) + "</" + tag + ">";
                    i = close + marker.size();
                    literal = i;
                    continue;
                }
                i += marker.size();
                continue;
            }
            if (c == '[') {
                // [text](address) keeps only its converted text and drops the address; empty link
                // text, or no ]( and ) before `to`, leaves the bracket literal.
                const auto endText = text_.find("](", i + 1);
                if (endText != std::string_view::npos && endText < to) {
                    const auto endLink = text_.find(')', endText + 2);
                    if (endLink != std::string_view::npos && endLink < to && endText > i + 1) {
                        flush(i);
                        out += span(i + 1, endText, depth + 1);
                        i = endLink + 1;
                        literal = i;
                        continue;
                    }
                }
            }
            ++i;
        }
        flush(to);
        return out;
    }

    // The closing marker of an emphasis opened just before `from`: not followed by a space on
    // the opening side, not preceded by one on the closing side.
    std::size_t findClosing(const std::string& marker, std::size_t from, std::size_t to) const {
        // The search starts one past `from`, so emphasis holds at least one character.
        if (from >= to || text_[from] == ' ') return std::string_view::npos;
        for (std::size_t at = text_.find(marker, from + 1); at != std::string_view::npos && at + marker.size() <= to;
             at = text_.find(marker, at + 1)) {
            // In *a *b* the asterisk after the space is passed over and the last one closes; an
            // underscore followed by a letter or digit is passed over too.
            if (text_[at - 1] == ' ' || text_[at - 1] == '\\') continue;
            const std::size_t after = at + marker.size();
            if (marker[0] == '_' && after < text_.size() && g_ascii_isalnum(text_[after])) continue;
            return at;
        }
        return std::string_view::npos;
    }

    std::string_view text_;
};

}  // namespace

std::string InlineMarkdown::toPangoMarkup(std::string_view text) {
    // Pango rejects markup that is not valid UTF-8, so such text is never handed to the converter.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return escaped("");
    return Converter(text).run();
}

}  // namespace quillmere
