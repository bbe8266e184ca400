#include "fake_port.h"
#include "programmer/programmer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

constexpr uint16_t base = 0x378;
constexpr uint16_t data_reg = base + port_data;
constexpr uint16_t control_reg = base + port_control;

class Primitives : public testing::Test {
  protected:
    void SetUp() override { fake_os_reset(); }
};

TEST_F(Primitives, DelayCountsWholeTicksIn64Bits) {
    struct Case {
        int64_t frequency;
        int64_t step;
        uint32_t n;
        int64_t reads; // counter reads of this one delay
    };
    const Case cases[] = {
        {1000000, 1, 0, 2},                      // start and one check
        {1000000, 1, 100, 101},                  // until 100 counts have passed
        {3, 1, 100, 2},                          // below one count: no wait
        {10000000, 1000000000, 4000000000u, 41}, // 4e10 counts, no 32-bit cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        SetUp();
        fake_os.frequency = c.frequency;
        fake_os.counter_step = c.step;
        delay_us(fake_programmer, c.n);
        EXPECT_EQ(fake_os.counter_reads, c.reads);
        EXPECT_EQ(fake_programmer.delay_first_call, 0);
    }
}

// The message and the exit are the run's; the delay only says why it stops.
TEST_F(Primitives, MissingCounterStopsTheRunAtTheFirstDelay) {
    fake_os.frequency_fails = true;
    testing::internal::CaptureStdout();
    try {
        delay_us(fake_programmer, 10);
        ADD_FAILURE() << "the delay returned";
    } catch (const RunStop& stop) {
        EXPECT_EQ(stop.reason, stop_no_counter);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fake_os.counter_reads, 0);
}

TEST_F(Primitives, WriteChannelLoadsTheLatchThroughTheSelectRegister) {
    fake_programmer.sel_shadow = 0x5B; // channel 3 with bits 3, 4, 6 set
    write_channel(fake_programmer, 0xA7, ch_control);
    EXPECT_EQ(fake_programmer.latch2_shadow, 0xA7);
    EXPECT_EQ(fake_programmer.sel_shadow, 0x5A);
    EXPECT_EQ(fake_writes_to(data_reg), (std::vector<uint8_t>{0x5A, 0xA7}));
    // Select strobe pulse, then channel strobe pulse, each restoring the rest.
    EXPECT_EQ(fake_writes_to(control_reg), (std::vector<uint8_t>{0x05, 0x04, 0x06, 0x04}));

    fake_os.log.clear();
    write_channel(fake_programmer, 0x12, ch_address_low);
    write_channel(fake_programmer, 0x34, ch_data);
    EXPECT_EQ(fake_programmer.latch2_shadow, 0xA7);
    EXPECT_EQ(fake_programmer.latch3_shadow, 0x00);
    EXPECT_EQ(fake_writes_to(data_reg), (std::vector<uint8_t>{0x59, 0x12, 0x5E, 0x34}));
}

TEST_F(Primitives, SetModeKeepsTheOtherLatch3Bits) {
    struct Case {
        uint8_t latch3;
        uint8_t code;
        uint8_t written;
    };
    const Case cases[] = {
        {0x81, 8, 0x91}, {0x91, 0, 0x81}, {0xFF, 0, 0xE1}, {0x00, 15, 0x1E}, {0xE1, 7, 0xEF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        fake_os.log.clear();
        fake_programmer.latch3_shadow = c.latch3;
        set_mode(fake_programmer, c.code);
        EXPECT_EQ(fake_programmer.latch3_shadow, c.written);
        EXPECT_EQ(fake_writes_to(data_reg).back(), c.written);
    }
}

TEST_F(Primitives, ReadDataByteDecodesTheInvertedNibbles) {
    struct Case {
        uint8_t s5, s4; // status of channel 5 (read first), then channel 4
        uint8_t byte;
    };
    const Case cases[] = {
        {0x87, 0x87, 0xFF}, {0x78, 0x78, 0x00},
        {0xD7, 0xAF, 0xA5}, {0x57, 0x2F, 0xA5}, // status bit 7 is ignored
        {0x87, 0xFF, 0x0F}, {0xFF, 0x87, 0xF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        fake_os.status_script = {c.s5, c.s4};
        EXPECT_EQ(read_data_byte(fake_programmer), c.byte);
        EXPECT_EQ(fake_programmer.sel_shadow & sel_channel_mask, ch_data_high);
    }
}

TEST_F(Primitives, DetectProgrammerNeedsBothLoopBackStates) {
    struct Case {
        std::vector<uint8_t> status;
        int found;
        uint8_t loopback_left; // control bit 3 afterwards
    };
    const Case cases[] = {
        {{0x40, 0x00}, 1, ctl_loopback},
        {{0xBF, 0xBF}, 0, 0},            // bit 6 low at the first read
        {{0xFF, 0xFF}, 0, ctl_loopback}, // nothing on the port
        {{0x40, 0x40}, 0, ctl_loopback}, // stuck high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        SetUp();
        fake_os.status_script.assign(c.status.begin(), c.status.end());
        EXPECT_EQ(detect_programmer(fake_programmer) == 0, c.found);
        EXPECT_EQ(fake_os.control & ctl_loopback, c.loopback_left);
    }
}

TEST_F(Primitives, WaitReadyIsBounded) {
    fake_os.frequency = 1000000;
    fake_os.counter_step = 1000; // 1 ms per counter read
    fake_os.status_default = 0x00;
    EXPECT_EQ(wait_ready(fake_programmer), 1);
    EXPECT_EQ(fake_programmer.sel_shadow & sel_ready, 0);
    EXPECT_LE(fake_os.counter_reads, 60);

    // Ready at the first look: one status read, no polling.
    SetUp();
    fake_os.status_default = 0x40;
    EXPECT_EQ(wait_ready(fake_programmer), 0);
    int status_reads = 0;
    for (const PortAccess& a : fake_os.log)
        status_reads += !a.write && a.address == base + port_status;
    EXPECT_EQ(status_reads, 1);
    EXPECT_EQ(fake_writes_to(data_reg), (std::vector<uint8_t>{0x40, 0x00}));
}

// Ctrl-C while the chip stays busy: the wait ends at the read that follows,
// with the board switched off, and is not left to run out its 50 ms.
TEST_F(Primitives, WaitReadyStopsAtTheReadAfterAnInterruption) {
    fake_os.status_default = 0x00;
    fake_os.interrupt_at_status_read = 5;
    fake_programmer.detected = 1;
    try {
        wait_ready(fake_programmer);
        ADD_FAILURE() << "the wait returned";
    } catch (const RunStop& stop) {
        EXPECT_EQ(stop.reason, stop_interrupted);
    }
    EXPECT_EQ(fake_os.status_reads, 5);
    // The board reset comes after the last status read.
    size_t last_status = 0;
    for (size_t i = 0; i < fake_os.log.size(); ++i)
        if (!fake_os.log[i].write && fake_os.log[i].address == base + port_status)
            last_status = i;
    bool reset_after = false;
    for (size_t i = last_status; i < fake_os.log.size(); ++i)
        reset_after |= fake_os.log[i].write && fake_os.log[i].address == control_reg &&
                       !(fake_os.log[i].value & ctl_reset_n);
    EXPECT_TRUE(reset_after);
}

TEST_F(Primitives, ResetPulsesTheBoardAndIdlesLatch3) {
    fake_programmer.sel_shadow = 0xF8;
    fake_programmer.latch2_shadow = 0x25;
    reset_programmer(fake_programmer);
    const std::vector<uint8_t> control = fake_writes_to(control_reg);
    ASSERT_GE(control.size(), 3u);
    EXPECT_EQ(control[0], 0x0C);
    EXPECT_EQ(control[1], 0x08);
    EXPECT_EQ(control[2], 0x0C);
    EXPECT_EQ(fake_programmer.latch3_shadow, 0x81);
    EXPECT_EQ(fake_programmer.latch2_shadow, 0x25);
    EXPECT_EQ(fake_programmer.sel_shadow, 0xF3); // channel 3, bit 3 clear, bits 4-7 kept
}

} // namespace
