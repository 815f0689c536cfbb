// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ReaderFaces.h"

#include <gtest/gtest.h>

#include <string>

using quillmere::cssString;
using quillmere::ReaderFaces;

// Checks that cssString wraps a family name in double quotes and escapes quotes, backslashes, line
// breaks and control characters, while UTF-8 text and CSS punctuation pass through unchanged. It
// also checks that ReaderFaces::styleSheet writes one custom property for each face that has a
// name, inside a single :root rule.
TEST(ReaderFacesTest, NamesAreQuotedAsCssStrings) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"DejaVu Sans", R"("DejaVu Sans")"},
        {"", R"("")"},
        {R"(Say "Hi")", R"("Say \"Hi\"")"},
        {R"(Back\slash)", R"("Back\\slash")"},
        // A line break ends a CSS string; a hex escape ends at the space after it.
        {"One\nTwo\x7f", "\"One\\a Two\\7f \""},
        {"Noto Sans \xe6\x97\xa5\xe6\x9c\xac", "\"Noto Sans \xe6\x97\xa5\xe6\x9c\xac\""},
        {"a;} body{color:red", R"("a;} body{color:red")"},
    };
    for (const auto& c : cases) EXPECT_EQ(cssString(c.name), c.expected) << c.name;
}

TEST(ReaderFacesTest, TheStyleSheetDeclaresOnlyTheFacesItKnows) {
    EXPECT_EQ((ReaderFaces{.sans = "Cantarell", .mono = "Source Code Pro"}.styleSheet()),
              ":root { --face-desktop-sans: \"Cantarell\"; --face-desktop-mono: \"Source Code Pro\"; }\n");
    // An empty sans name drops its property instead of declaring an empty string, so with both
    // names empty the rule is left with nothing in it.
    EXPECT_EQ((ReaderFaces{.sans = "", .mono = "Noto Sans Mono"}.styleSheet()),
              ":root { --face-desktop-mono: \"Noto Sans Mono\"; }\n");
    EXPECT_EQ((ReaderFaces{}.styleSheet()), ":root { }\n");
}
