// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/EditorInsets.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere {
namespace {

struct InsetCase {
    double viewWidth;
    double readingWidth;
    double horizontal;
};

// Each row is view width, reading width and the expected side inset. The column is centred, so
// 1000 wide with 740 gives (1000 - 740) / 2 = 130 and 846 gives 53. Anything under 52 is raised to
// 52: 844 gives 52 and 800 would give 30. A zero, negative, NaN or infinite width on either side
// also reads 52, and the vertical inset is 42 in every row.
TEST(EditorInsetsTest, CentresTheColumnAndKeepsTheMinimum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const InsetCase cases[] = {
        {1000, 740, 130}, {700, 740, 52},  {1100, 740, 180},     {800, 740, 52}, {844, 740, 52}, {846, 740, 53},
        {1600, 620, 490}, {1000, 860, 70}, {1440, 860, 290},     {2000, 0, 52},  {640, 0, 52},   {2000, -1, 52},
        {0, 740, 52},     {1000, nan, 52}, {1000, infinity, 52}, {nan, 740, 52},
    };
    for (const auto& c : cases) {
        const auto insets = EditorInsets::forWidth(c.viewWidth, c.readingWidth);
        EXPECT_DOUBLE_EQ(insets.horizontal, c.horizontal) << c.viewWidth << " wide, column " << c.readingWidth;
        EXPECT_DOUBLE_EQ(insets.vertical, 42) << c.viewWidth << " wide, column " << c.readingWidth;
    }
}

// The size 13 rounds up to 6 while 10 gives 4, and 12.5 gives 6. Sizes of 9 or less, zero,
// negatives and NaN all read the floor of 4.
TEST(EditorInsetsTest, LineSpacingIsRoundedShareOfTheSizeWithAFloor) {
    const std::pair<double, int> cases[] = {
        {16, 7}, {20, 9}, {10, 4}, {12, 5}, {24, 11}, {13, 6},   {18, 8},
        {9, 4},  {1, 4},  {0, 4},  {-3, 4}, {25, 11}, {12.5, 6}, {std::numeric_limits<double>::quiet_NaN(), 4},
    };
    for (const auto& [size, spacing] : cases) EXPECT_EQ(EditorInsets::lineSpacing(size), spacing) << "size " << size;
}

}  // namespace
}  // namespace quillmere
