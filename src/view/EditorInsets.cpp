// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/EditorInsets.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

EditorInsets EditorInsets::forWidth(double viewWidth, double readingWidth) {
    EditorInsets insets;
    // A width that is not a number leaves the minimum, like no column limit.
    if (readingWidth > 0 && std::isfinite(viewWidth)) {
        insets.horizontal = std::max((viewWidth - readingWidth) / 2, kMinimumHorizontal);
    }
    return insets;
}

int EditorInsets::lineSpacing(double fontSize) {
    // std::round takes halves away from zero.
    const double spacing = std::round(fontSize * 0.44);
    if (!(spacing >= 4)) return 4;
    return static_cast<int>(std::min(spacing, 1000.0));
}

}  // namespace quillmere
