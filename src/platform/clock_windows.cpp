// Windows: the performance counter.
#include "platform/clock.h"

#include "platform/windows.h"

// Asks Windows for the counter and its ticks per second; on failure the caller's variable is left
// unwritten.
int os_perf_frequency(int64_t* frequency) {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f))
        return 1;
    *frequency = f.QuadPart;
    return 0;
}

int os_perf_counter(int64_t* count) {
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c))
        return 1;
    *count = c.QuadPart;
    return 0;
}
