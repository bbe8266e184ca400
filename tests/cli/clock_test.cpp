#include "run_tarnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#ifdef __linux__
// The monotonic clock counts nanoseconds, and the delay spins on it: a 100 us
// delay lasts 100 us and a few reads of the clock, never a sleep's length.
TEST(SelfTest, MeasuresTheRealClock) {
    std::vector<long> diffs;
    for (int run = 0; run < 5; ++run) {
        const RunResult r = run_tarnel({"-t"});
        long diff = 0;
        int end = 0;
        ASSERT_EQ(
            std::sscanf(r.out.c_str(), "PerFreq: 1000000000 Hz\nDiff: %ld us\n%n", &diff, &end), 1)
            << r.out;
        ASSERT_EQ(static_cast<size_t>(end), r.out.size()) << r.out;
        EXPECT_EQ(r.status, 0);
        diffs.push_back(diff);
    }
    // The median, so that a run the scheduler interrupted does not count. The
    // overhead comes from the process's first reads of the clock, which are
    // slower than the warm ones around the delay, so 99 is common.
    std::sort(diffs.begin(), diffs.end());
    EXPECT_GE(diffs[2], 99);
    EXPECT_LT(diffs[2], 130);
}
#endif

} // namespace
