#pragma once

#include <string>

namespace quillmere {

// The abbreviated relative date of `date` seen from `now` (both in seconds since 1970), in the
// largest calendar unit that is not zero: "5 sec. ago", "2 hr. ago", "3 days ago", "1 wk. ago",
// "in 5 min.". The same moment reads "in 0 sec.".
[[nodiscard]] std::string relativeDateText(double date, double now);

}  // namespace quillmere
