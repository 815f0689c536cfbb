// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quillmere {

// Space around the source editor's text column: the column is centred and at most the reading
// width wide, never closer than 52 px to the sides; 42 px above and below the text.
struct EditorInsets final {
    static constexpr double kMinimumHorizontal = 52;
    static constexpr double kVertical = 42;

    double horizontal = kMinimumHorizontal;
    double vertical = kVertical;

    // `readingWidth` 0 or less means no column limit.
    [[nodiscard]] static EditorInsets forWidth(double viewWidth, double readingWidth);
    // Extra space after every line of text at a font size: 0.44 of the size, rounded, at least 4.
    [[nodiscard]] static int lineSpacing(double fontSize);

    friend bool operator==(const EditorInsets&, const EditorInsets&) = default;
};

}  // namespace quillmere
