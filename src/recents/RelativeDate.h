// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quillmere {

// The abbreviated relative date of `date` seen from `now` (both in seconds since 1970), in the
// largest calendar unit that is not zero: "5 sec. ago", "2 hr. ago", "3 days ago", "1 wk. ago",
// "in 5 min.". The same moment reads "in 0 sec."; "" when either is not a valid date.
[[nodiscard]] std::string relativeDateText(double date, double now);

// True for a moment of the calendar (years 1 to 9999, as GLib's dates hold them, in local time).
[[nodiscard]] bool isValidDate(double date);

}  // namespace quillmere
