// Windows: the C runtime's local time; the offset is that time read back as
// if it were UTC, less the moment itself, so summer time is in it.
#include "platform/local_time.h"

#include <ctime>

int64_t os_wall_seconds() {
    return static_cast<int64_t>(_time64(nullptr));
}

int os_local_time(int64_t when, LocalTime* local) {
    const __time64_t t = when;
    struct tm tm {};
    if (_localtime64_s(&tm, &t) != 0)
        return 1;
    struct tm as_utc = tm;
    const __time64_t shifted = _mkgmtime64(&as_utc);
    if (shifted == -1)
        return 1;
    *local = local_time_of(tm, static_cast<int>(shifted - t));
    return 0;
}
