// The wall clock in the user's time zone, offsets east and west, half hours
// and summer time, from POSIX zone rules that need no zone files.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct ZoneCase {
    const char* tz;
    int64_t when;
    LocalTime want;
};

// 1768478400 is 2026-01-15T12:00:00Z, 1784116800 is 2026-07-15T12:00:00Z,
// 1798164600 is 2026-12-25T02:10:00Z.
const ZoneCase zone_cases[] = {
    {"UTC0", 1768478400, {2026, 1, 15, 12, 0, 0, 0}},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1798164600, {2026, 12, 25, 3, 10, 0, 3600}},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 1784116800, {2026, 7, 15, 14, 0, 0, 7200}},
    {"EST5EDT,M3.2.0,M11.1.0", 1768478400, {2026, 1, 15, 7, 0, 0, -18000}},
    {"EST5EDT,M3.2.0,M11.1.0", 1784116800, {2026, 7, 15, 8, 0, 0, -14400}},
    {"<+0530>-5:30", 1768478400, {2026, 1, 15, 17, 30, 0, 19800}},
    {"<-0330>3:30", 1768478400, {2026, 1, 15, 8, 30, 0, -12600}},
    // The date changes with the zone.
    {"<+14>-14", 1798164600, {2026, 12, 25, 16, 10, 0, 50400}},
    {"<-12>12", 1768478400, {2026, 1, 15, 0, 0, 0, -43200}},
};

TEST(LocalTime, FollowsTheTimeZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const ZoneCase& c : zone_cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        LocalTime got{};
        ASSERT_EQ(os_local_time(c.when, &got), 0);
        EXPECT_EQ(got.year, c.want.year);
        EXPECT_EQ(got.month, c.want.month);
        EXPECT_EQ(got.day, c.want.day);
        EXPECT_EQ(got.hour, c.want.hour);
        EXPECT_EQ(got.minute, c.want.minute);
        EXPECT_EQ(got.second, c.want.second);
        EXPECT_EQ(got.utc_offset, c.want.utc_offset);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(LocalTime, WallSecondsAreTheSystemClock) {
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = os_wall_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<int64_t>(std::time(nullptr)));
}

} // namespace
