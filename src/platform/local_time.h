// The wall clock as the user's time zone shows it, for time stamps a person
// reads next to their own clock.
#pragma once

#include <cstdint>
#include <ctime>

struct LocalTime {
    int year, month, day; // 2026, 1-12, 1-31
    int hour, minute, second;
    int utc_offset; // seconds east of UTC, summer time included
};

// Seconds since 1970-01-01 UTC now.
int64_t os_wall_seconds();

// `when` (seconds since 1970-01-01 UTC) in the system's time zone: 0, or
// nonzero when the system cannot convert it.
int os_local_time(int64_t when, LocalTime* local);

// The calendar fields of the C library's broken-down time.
inline LocalTime local_time_of(const std::tm& tm, int utc_offset) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     utc_offset};
}
