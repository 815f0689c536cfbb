// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/RelativeDate.h"

#include "recents/RecentFileItem.h"

#include <glib.h>

#include <array>
#include <chrono>
#include <cmath>

namespace quillmere {

namespace {

struct Unit final {
    const char* one;
    const char* many;
};

// Year, month, week, day, hour, minute, second.
constexpr std::array<Unit, 7> kUnits{{{"yr.", "yr."},
                                      {"mo.", "mo."},
                                      {"wk.", "wk."},
                                      {"day", "days"},
                                      {"hr.", "hr."},
                                      {"min.", "min."},
                                      {"sec.", "sec."}}};

// Whole calendar units from the earlier to the later moment, in local time, largest first: the
// years, then the months left over, and so on.
std::array<long long, 7> difference(double earlier, double later) {
    std::array<long long, 7> parts{};
    // Both are valid dates (isValidDate).
    auto* from = g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(earlier)));
    const auto total = static_cast<long long>(std::floor(later) - std::floor(earlier));
    auto* to = g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(later)));
    // Months from the calendar, then the rest in fixed lengths.
    int months = (g_date_time_get_year(to) - g_date_time_get_year(from)) * 12 +
                 (g_date_time_get_month(to) - g_date_time_get_month(from));
    GDateTime* stepped = nullptr;
    while (months > 0) {
        stepped = g_date_time_add_months(from, months);
        if (stepped && g_date_time_compare(stepped, to) <= 0) break;
        if (stepped) g_date_time_unref(stepped);
        stepped = nullptr;
        --months;
    }
    long long rest = total;
    if (stepped) {
        rest = g_date_time_difference(to, stepped) / G_TIME_SPAN_SECOND;
        g_date_time_unref(stepped);
    }
    parts[0] = months / 12;
    parts[1] = months % 12;
    parts[2] = rest / (7 * 86400);
    rest %= 7 * 86400;
    parts[3] = rest / 86400;
    rest %= 86400;
    parts[4] = rest / 3600;
    rest %= 3600;
    parts[5] = rest / 60;
    parts[6] = rest % 60;
    g_date_time_unref(to);
    g_date_time_unref(from);
    return parts;
}

}  // namespace

bool isValidDate(double date) {
    // Checked before the conversion: a double beyond the range of gint64 does not convert.
    constexpr double kFirst = -62135596800.0;  // 0001-01-01 00:00 UTC
    constexpr double kLast = 253402300799.0;   // 9999-12-31 23:59:59 UTC
    if (!std::isfinite(date) || date < kFirst || date > kLast + 1) return false;
    // Within a day of either end, the local time zone decides.
    auto* local = g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(date)));
    if (!local) return false;
    g_date_time_unref(local);
    return true;
}

std::string relativeDateText(double date, double now) {
    if (!isValidDate(date) || !isValidDate(now)) return {};
    const bool past = date < now;
    const auto parts = past ? difference(date, now) : difference(now, date);
    std::size_t unit = kUnits.size() - 1;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (parts[index] != 0) {
            unit = index;
            break;
        }
    }
    const long long count = parts[unit];
    const std::string amount = std::to_string(count) + " " + (count == 1 ? kUnits[unit].one : kUnits[unit].many);
    return past ? amount + " ago" : "in " + amount;
}

std::string RecentFileItem::timeAgoDisplay() const {
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return timeAgoDisplay(now);
}

std::string RecentFileItem::timeAgoDisplay(double now) const {
    if (!modifiedDate) return {};
    return relativeDateText(*modifiedDate, now);
}

}  // namespace quillmere
