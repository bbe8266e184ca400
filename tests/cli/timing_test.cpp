#include "cli/actions.h"
#include "cli/cli.h"
#include "fake_port.h"
#include "programmer/programmer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class TimingTest : public testing::Test {
  protected:
    void SetUp() override { fake_os_reset(); }
};

TEST_F(TimingTest, PrintsTheFrequencyAndTheDelayLessTheOverhead) {
    struct Case {
        int64_t frequency;
        int64_t step; // counts per counter read
        const char* out;
    };
    const Case cases[] = {
        // Two reads of overhead (1 count), then 102 counts around the delay.
        {1000000, 1, "PerFreq: 1000000 Hz\nDiff: 101 us\n"},
        // Only the low 32 bits are printed, but the delay waits on all 64:
        // 430496 counts, so (433000 - 1000) counts at 4304967296 per second.
        {(int64_t{1} << 32) + 10000000, 1000, "PerFreq: 10000000 Hz\nDiff: 100 us\n"},
        // A delay too short for one count; 2200 counts at 1 Hz are 2.2e9 us,
        // which only 64-bit arithmetic reaches and 32 bits print as negative.
        {1, 1100, "PerFreq: 1 Hz\nDiff: -2094967296 us\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        SetUp();
        fake_os.frequency = c.frequency;
        fake_os.counter_step = c.step;
        testing::internal::CaptureStdout();
        action_timing(fake_programmer);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        // The test's delay is the first one and keeps the frequency for later ones.
        EXPECT_EQ(fake_programmer.delay_first_call, 0);
        EXPECT_EQ(fake_programmer.counter_frequency, c.frequency);
        EXPECT_TRUE(fake_os.log.empty()); // no programmer needed
    }
}

TEST_F(TimingTest, MissingCounterEndsTheRunAfterTheFrequencyLine) {
    fake_os.frequency_fails = true;
    char name[] = "tarnel";
    char option[] = "-t";
    char* argv[] = {name, option, nullptr};
    testing::internal::CaptureStdout();
    const int status = tarnel_main(2, argv);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PerFreq: 0 Hz\nerror: hardware doesn't support performance counter.\n");
    EXPECT_EQ(status, 1);
}

} // namespace
