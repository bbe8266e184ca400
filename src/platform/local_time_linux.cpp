// POSIX: localtime_r and the offset glibc keeps in tm_gmtoff.
#include "platform/local_time.h"

#include <ctime>

int64_t os_wall_seconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

int os_local_time(int64_t when, LocalTime* local) {
    // localtime_r need not read TZ again; a run may have changed it.
    tzset();
    const time_t t = static_cast<time_t>(when);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr)
        return 1;
    *local = local_time_of(tm, static_cast<int>(tm.tm_gmtoff));
    return 0;
}
