// The high-resolution counter the delays are timed with.
#pragma once

#include <cstdint>

// Both return nonzero on success.
int os_perf_frequency(int64_t* frequency);
int os_perf_counter(int64_t* count);
