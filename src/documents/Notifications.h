// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quillmere::notifications {

// Posted by the Toggle Edit Mode command; the key window's document view acts on it.
inline constexpr const char* kToggleEditMode = "toggleEditMode";
// Posted by the Copy All Text command; the key window's document view acts on it.
inline constexpr const char* kCopyAllDocumentText = "copyAllDocumentText";
// Posted after the window opening mode changed and the tab groups were rebuilt.
inline constexpr const char* kDocumentTabGroupsDidChange = "documentTabGroupsDidChange";

}  // namespace quillmere::notifications
