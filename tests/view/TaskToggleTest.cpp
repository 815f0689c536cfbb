// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/TaskToggle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {
namespace {

// One table row: the text, a UTF-16 offset that should point at the character inside the brackets,
// the state to set, and the whole expected text after the change.
struct ToggleCase {
    const char* name;
    std::string source;
    // Signed, so that negative offsets can be tried and must be refused.
    std::int64_t offset;
    bool checked;
    // std::nullopt means toggle must return no change at all, as for offsets on a bracket, past
    // the end or inside a surrogate pair.
    std::optional<std::string> expected;
};

class TaskToggleCases : public ::testing::TestWithParam<ToggleCase> {};

// Applying the returned change to a copy and comparing the whole text checks both where the edit
// lands and what it writes.
TEST_P(TaskToggleCases, TogglesOnlyARealMarker) {
    const ToggleCase& c = GetParam();
    // A change comes back even when the marker already has the asked state, and checking writes a
    // lower-case x over an upper-case X.
    const std::optional<TextChange> change = TaskToggle::toggle(c.source, c.offset, c.checked);
    std::optional<std::string> toggled;
    if (change) {
        // The marker is one byte, whether it is a space, x or X, so a correct change replaces
        // exactly one byte.
        EXPECT_EQ(change->removed, 1u) << "only the marker changes";
        toggled = c.source;
        text::apply(*toggled, *change);
    }
    // Both sides stay nullopt when toggle refuses, so a refused case passes only if no change was
    // returned.
    EXPECT_EQ(toggled, c.expected);
}

// Offsets count UTF-16 units: "😀" is two, "é" and "日" are one each.
INSTANTIATE_TEST_SUITE_P(Table, TaskToggleCases,
                         ::testing::Values(ToggleCase{"checks", "- [ ] a", 3, true, "- [x] a"},
                                           ToggleCase{"clearsUpperCase", "- [X] a", 3, false, "- [ ] a"},
                                           ToggleCase{"upperCaseCheckedBecomesLower", "- [X] a", 3, true, "- [x] a"},
                                           ToggleCase{"alreadyInStateIsRewritten", "- [x] a", 3, true, "- [x] a"},
                                           ToggleCase{"markerAtEndOfText", "- [ ]", 3, true, "- [x]"},
                                           ToggleCase{"secondTaskOnly", "- [ ] a\n- [ ] b", 11, true,
                                                      "- [ ] a\n- [x] b"},
                                           ToggleCase{"astralBefore", "😀 - [ ] a", 6, true, "😀 - [x] a"},
                                           ToggleCase{"astralCountedAsOneIsWrong", "😀 - [ ] a", 5, true, std::nullopt},
                                           ToggleCase{"twoByteBefore", "é - [ ] a", 5, true, "é - [x] a"},
                                           ToggleCase{"threeByteBefore", "日本 - [ ] a", 6, true, "日本 - [x] a"},
                                           ToggleCase{"crlf", "a\r\n- [ ] b\r\n", 6, true, "a\r\n- [x] b\r\n"},
                                           ToggleCase{"blockQuote", "> - [x] q", 5, false, "> - [ ] q"},
                                           ToggleCase{"parenthesisList", "1) [ ] x", 4, true, "1) [x] x"},
                                           ToggleCase{"offsetZero", "[ ] a", 0, true, std::nullopt},
                                           ToggleCase{"negativeOffset", "- [ ] a", -1, true, std::nullopt},
                                           ToggleCase{"onTheBracket", "- [ ] a", 2, true, std::nullopt},
                                           ToggleCase{"notAMarker", "- [y] a", 3, true, std::nullopt},
                                           ToggleCase{"nextUnitPastEnd", "- [ ", 3, true, std::nullopt},
                                           ToggleCase{"offsetPastEnd", "- [ ] a", 40, true, std::nullopt},
                                           ToggleCase{"insideSurrogatePair", "[😀]", 2, true, std::nullopt},
                                           ToggleCase{"astralAsMarker", "[😀]", 1, true, std::nullopt},
                                           ToggleCase{"empty", "", 1, true, std::nullopt}),
                         [](const ::testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

// Offsets map to the byte where that UTF-16 unit starts. Offset 2 falls between the two units of
// the emoji, so it has no byte. Offset 4 is the end of the text, byte 6, and offset 5 lies past
// it.
TEST(TaskToggle, MapsUtf16OffsetsToBytes) {
    const std::string text = "a😀b";  // units: a 0, 😀 1–2, b 3; bytes: a 0, 😀 1–4, b 5
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, 0), 0u);
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, 1), 1u);
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, 2), std::nullopt);
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, 3), 5u);
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, 4), 6u);
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, 5), std::nullopt);
    EXPECT_EQ(TaskToggle::byteIndexOfUtf16Offset(text, -1), std::nullopt);
}

TEST(TaskToggle, FindsAMarkerAtTheEndOfALargeDocument) {
    std::string source;
    std::int64_t units = 0;
    // The text grows past five million bytes so that the offset mapping has to walk a large
    // mixed-width prefix.
    while (source.size() < 5'000'000) {
        source += "😀 line with é and 日\n";
        units += 2 + 19;  // the emoji, then 19 basic-plane characters with the newline
    }
    // "- [" is three units, so this offset lands on the space inside the brackets of the last
    // line.
    const std::int64_t offset = units + 3;
    source += "- [ ] last";
    const std::optional<TextChange> toggled = TaskToggle::toggle(source, offset, true);
    ASSERT_TRUE(toggled);
    // "- [ ] last" is ten bytes and its marker is the fourth, so the marker's byte index is the
    // size minus 7.
    EXPECT_EQ(*toggled, (TextChange{source.size() - 7, 1, "x"}));
}

}  // namespace
}  // namespace quillmere
