// -t: how long a requested 100 us delay really lasts on this machine.
#include "programmer/programmer.h"

#include <cstdio>

void timing_test() {
    int64_t frequency = 0;
    counter_frequency(&frequency); // its own query; a failure shows at the delay below
    std::printf("PerFreq: %d Hz\n", static_cast<int>(static_cast<uint32_t>(frequency)));

    int64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    counter_read(&t0);
    counter_read(&t1);
    const int64_t overhead = t1 - t0;
    counter_read(&t2);
    delay_us(100);
    counter_read(&t3);
    const int64_t diff = frequency ? ((t3 - t2) - overhead) * 1000000 / frequency : 0;
    std::printf("Diff: %i us\n", static_cast<int>(static_cast<uint32_t>(diff)));
}
