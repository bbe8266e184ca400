// Linux: the monotonic clock in nanoseconds as the counter.
#include "platform/clock.h"

#include <ctime>

int os_perf_frequency(int64_t* frequency) {
    *frequency = 1000000000;
    return 0;
}

int os_perf_counter(int64_t* count) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 1;
    *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return 0;
}
