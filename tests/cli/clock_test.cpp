#include "run_tarnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

#ifdef __linux__
// The self-test's two lines exactly, on the nanosecond clock; the Diff value
// goes to `diff`. (std::regex trips GCC's uninitialised-use warning under the
// sanitizers.)
bool timing_lines(const std::string& out, long* diff) {
    const std::string head = "PerFreq: 1000000000 Hz\nDiff: ";
    const std::string tail = " us\n";
    if (out.size() <= head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
        out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = out.substr(head.size(), out.size() - head.size() - tail.size());
    const size_t digits = number[0] == '-' ? 1 : 0;
    if (number.size() == digits ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    *diff = std::stol(number);
    return true;
}

// The monotonic clock counts nanoseconds, and the delay spins on it: a 100 us
// delay lasts at least 100 us. (How little it runs over, a few reads of the
// clock on an idle machine, bench/ measures: a loaded machine stretches it.)
TEST(SelfTest, MeasuresTheRealClock) {
    std::vector<long> diffs;
    for (int run = 0; run < 5; ++run) {
        const RunResult r = run_tarnel({"-t"});
        long diff = 0;
        ASSERT_TRUE(timing_lines(r.out, &diff)) << r.out;
        EXPECT_EQ(r.status, 0);
        diffs.push_back(diff);
    }
    // The median, as it always was. The process's first reads of the clock
    // are slower than the warm ones around the delay, so 99 is common.
    std::sort(diffs.begin(), diffs.end());
    EXPECT_GE(diffs[2], 99);
}
#endif

} // namespace
