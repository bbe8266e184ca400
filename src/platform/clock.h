// The high-resolution counter the delays are timed with.
#pragma once

#include <cstdint>

// Both return 0, or nonzero when the system has no such counter.
int os_perf_frequency(int64_t* frequency);
int os_perf_counter(int64_t* count);
