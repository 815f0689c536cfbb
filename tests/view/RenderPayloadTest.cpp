// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/RenderPayload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quillmere {
namespace {

using namespace std::string_literals;

// Control characters, quotes and backslashes must come back unchanged after escaping; bytes that
// are not valid UTF-8, such as a lone 0xC3 or 0xFF, and an embedded NUL come back as U+FFFD, so
// the output always parses.
TEST(RenderPayloadTest, SourceSurvivesTheJsonRoundTrip) {
    const struct {
        std::string source;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"# Title\n\nplain text", "# Title\n\nplain text"},
        {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
        {"tab\tcr\r\nform\fbell\x07 esc\x1b unit\x1f", "tab\tcr\r\nform\fbell\x07 esc\x1b unit\x1f"},
        {"é 日本 \xF0\x9F\x98\x80 \u2028 \u2029 \x7f", "é 日本 \xF0\x9F\x98\x80 \u2028 \u2029 \x7f"},
        {"bad \xC3 byte \xFF end", "bad \uFFFD byte \uFFFD end"},
        {"nul\0inside"s, "nul\uFFFDinside"},
    };
    for (const auto& c : cases) {
        RenderPayload payload;
        payload.source = quillmere::text::share(c.source);
        // Parsing with nlohmann::json also checks that toJson produced valid JSON at all.
        const auto parsed = nlohmann::json::parse(payload.toJson());
        EXPECT_EQ(parsed.at("source").get<std::string>(), c.expected) << c.source;
    }
}

TEST(RenderPayloadTest, CarriesTheNineKeys) {
    RenderPayload payload;
    payload.source = quillmere::text::share("text");
    payload.version = 42;
    payload.editable = true;
    payload.identity = "file:///tmp/a%20b.md";
    payload.fontSize = 20.5;
    payload.width = 0;
    payload.bodyFont = "monospaced";
    payload.headingFont = "instrumentSerif";
    payload.dark = true;
    // Comparing whole objects means no key may be missing or extra beyond these nine.
    const auto parsed = nlohmann::json::parse(payload.toJson());
    EXPECT_EQ(parsed, (nlohmann::json{{"source", "text"},
                                      {"version", 42},
                                      {"editable", true},
                                      {"identity", "file:///tmp/a%20b.md"},
                                      {"fontSize", 20.5},
                                      {"width", 0.0},
                                      {"bodyFont", "monospaced"},
                                      {"headingFont", "instrumentSerif"},
                                      {"dark", true}}));
}

}  // namespace
}  // namespace quillmere

// beginningJson cuts the source at the last line break within the first bytes, or, without one, at
// the last whole UTF-8 character. For "one\ntwo\nthree", 8 bytes end on the second "\n" and keep
// "one\ntwo\n", while 7 bytes keep only "one\n"; with "ab", ü (2 bytes) and 😀 (4 bytes), 3 bytes
// give "ab" and 7 give "abü".
TEST(RenderPayloadTest, TheBeginningEndsAfterALineBreakOrAWholeCharacter) {
    const struct {
        std::string source;
        std::size_t bytes;
        std::string beginning;
    } cases[] = {
        {"short\n", 64, "short\n"},
        {"one\ntwo\nthree", 9, "one\ntwo\n"},
        {"one\ntwo\nthree", 8, "one\ntwo\n"},
        {"one\ntwo\nthree", 7, "one\n"},
        {"one\r\ntwo", 6, "one\r\n"},
        // No line break: never half a character.
        {"ab\xc3\xbc\xf0\x9f\x98\x80", 3, "ab"},
        {"ab\xc3\xbc\xf0\x9f\x98\x80", 4, "ab\xc3\xbc"},
        {"ab\xc3\xbc\xf0\x9f\x98\x80", 7, "ab\xc3\xbc"},
        {"ab\xc3\xbc\xf0\x9f\x98\x80", 8, "ab\xc3\xbc\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        quillmere::RenderPayload payload{.source = quillmere::text::share(c.source), .version = 3, .dark = true};
        const auto beginning = nlohmann::json::parse(payload.beginningJson(c.bytes));
        EXPECT_EQ(beginning["source"], c.beginning) << c.source << " in " << c.bytes;
        EXPECT_EQ(beginning["version"], 3);
        EXPECT_EQ(beginning["dark"], true);
        // The cut touches only the source; the other fields and the count of nine keys stay as in
        // the full payload.
        EXPECT_EQ(beginning.size(), 9u);
    }
}
