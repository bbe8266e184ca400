// The chips in the socket: signature, reading, writing, erasing, lock bits,
// busy time and data polling, the 20-pin address counter, and every line a
// driver could forget.
#include "bench.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class EveryChip : public testing::TestWithParam<ChipFacts> {};

std::string chip_name(const testing::TestParamInfo<ChipFacts>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sim, EveryChip,
                         testing::ValuesIn(chip_facts, chip_facts + chip_fact_count), chip_name);

// The three signature bytes as the board reads them: the 40-pin chips at
// 0x30-0x32 through the latches, the 20-pin chips at counter positions 0-2
// after a RST edge, on reversed data lines.
TEST_P(EveryChip, Signature) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_mode(0);
    const uint8_t expected[3] = {0x1E, f.device, f.volt};
    for (int i = 0; i < 3; ++i) {
        if (f.twenty_pin) {
            if (i == 0)
                bench_rst_edge();
            else
                bench_xtal1();
        } else {
            bench_address(0x30 + i);
        }
        EXPECT_EQ(bench_read_lines(), bench_to_chip(f, expected[i])) << i;
    }
    // Past the signature there is nothing.
    if (f.twenty_pin)
        bench_xtal1();
    else
        bench_address(0x33);
    EXPECT_EQ(bench_read_lines(), 0xFF);
}

TEST_P(EveryChip, NewChipIsErasedAndHoldsWhatIsWritten) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    EXPECT_EQ(sim_flash_size(), f.size);
    EXPECT_EQ(sim_lock_bits(), 0);
    bench_power_up(1);
    const int addresses[] = {0, 1, 5, f.size - 1};
    for (int a : addresses) {
        bench_goto(f, a);
        EXPECT_EQ(bench_read_code(f), 0xFF) << a;
        bench_write(f, static_cast<uint8_t>(0x11 + a));
        EXPECT_EQ(bench_read_code(f), static_cast<uint8_t>(0x11 + a)) << a;
        EXPECT_EQ(sim_flash()[a], static_cast<uint8_t>(0x11 + a)) << a;
    }
}

// Flash only clears bits: a second write stores old AND new.
TEST_P(EveryChip, WriteOnlyClearsBits) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 3);
    bench_write(f, 0xF0);
    bench_write(f, 0x3C);
    EXPECT_EQ(bench_read_code(f), 0x30);
    bench_write(f, 0xFF);
    EXPECT_EQ(bench_read_code(f), 0x30);
}

TEST_P(EveryChip, BusyForItsWriteTimeWithDataPolling) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 2);
    bench_present(bench_to_chip(f, 0x5A), f.volt == 0xFF ? 2 : 1);
    EXPECT_EQ(bench_ready(), 1);
    bench_strobe_pulse(200);
    const int64_t written = sim_stats().virtual_counts - 10; // the strobe's rising write
    bench_release();
    EXPECT_EQ(bench_ready(), 0);
    // Read before ready: bit 7 inverted.
    EXPECT_EQ(bench_read_code(f), 0x5A ^ 0x80);
    const int64_t waited = bench_wait_ready(100000);
    const int64_t busy_us = (sim_stats().virtual_counts - written) / 10;
    EXPECT_GT(waited, 0);
    EXPECT_GE(busy_us, f.write_time_us);
    EXPECT_LE(busy_us, f.write_time_us + 40);
    EXPECT_EQ(bench_read_code(f), 0x5A);
    EXPECT_EQ(bench_ready(), 1);
}

TEST_P(EveryChip, PulseWhileBusyIsIgnored) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 0);
    bench_present(bench_to_chip(f, 0xF0), f.volt == 0xFF ? 2 : 1);
    bench_strobe_pulse(200);
    bench_latch(6, bench_to_chip(f, 0x0F));
    bench_strobe_pulse(200);
    bench_release();
    bench_wait_ready(100000);
    EXPECT_EQ(bench_read_code(f), 0xF0);
}

TEST_P(EveryChip, EraseNeedsTenMillisecondPulse) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 1);
    bench_write(f, 0x00);
    bench_lock(f, 15);
    ASSERT_EQ(sim_lock_bits(), 1);

    // 9990 us plus the select write's own 3 us: still short.
    bench_erase(f, 9990);
    EXPECT_EQ(sim_flash()[1], 0x00);
    EXPECT_EQ(sim_lock_bits(), 1);

    bench_erase(f, 10000);
    EXPECT_EQ(sim_flash()[1], 0xFF);
    EXPECT_EQ(sim_lock_bits(), 0);
    bench_goto(f, 1);
    EXPECT_EQ(bench_read_code(f), 0xFF);
}

TEST_P(EveryChip, LockBit1StopsWrites) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 4);
    bench_write(f, 0xF7);
    bench_lock(f, 15);
    EXPECT_EQ(sim_lock_bits(), 1);
    bench_goto(f, 4);
    bench_write(f, 0x00);
    EXPECT_EQ(bench_read_code(f), 0xF7);
    EXPECT_EQ(bench_ready(), 1); // refused, so never busy
}

TEST_P(EveryChip, LockBit2HidesTheCodeNotTheSignature) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 0);
    bench_write(f, 0xA5);
    bench_lock(f, 12);
    EXPECT_EQ(sim_lock_bits(), 2);
    bench_goto(f, 0);
    EXPECT_EQ(bench_read_code(f), 0x00);
    EXPECT_EQ(sim_flash()[0], 0xA5);
    bench_mode(0);
    if (!f.twenty_pin)
        bench_address(0x30);
    EXPECT_EQ(bench_read_lines(), bench_to_chip(f, 0x1E));
}

TEST_P(EveryChip, LockBit3OnlyOnFortyPin) {
    const ChipFacts& f = GetParam();
    bench_open(f.name);
    bench_power_up(1);
    bench_lock(f, 10);
    EXPECT_EQ(sim_lock_bits(), f.twenty_pin ? 0 : 4);
}

// The VPP pin at the pulse: 12 V chips need 12 V; "-5" chips logic high.
TEST_P(EveryChip, WriteEraseAndLockNeedTheRightVpp) {
    const ChipFacts& f = GetParam();
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        const int takes = f.volt == 0xFF ? level == 2 : level >= 1;

        bench_open(f.name);
        bench_power_up(1);
        bench_goto(f, 0);
        bench_pulse_byte(bench_to_chip(f, 0x42), level);
        bench_wait_ready(100000);
        EXPECT_EQ(sim_flash()[0], takes ? 0x42 : 0xFF);

        bench_write(f, 0x00);
        bench_mode(8);
        bench_vpp(level);
        bench_select_pulse(10000);
        bench_vpp(1);
        EXPECT_EQ(sim_flash()[0], takes ? 0xFF : 0x00);

        bench_mode(15);
        bench_vpp(level);
        bench_select_pulse(10);
        bench_vpp(1);
        EXPECT_EQ(sim_lock_bits(), takes ? 1 : 0);
    }
}

// Each line a driver could get wrong, for a write on a 12 V chip of each
// family: the byte must not land.
TEST(SimChip, WriteFailsWithAnyLineWrong) {
    struct Case {
        const char* what;
        int no_drive; // select bit 3 left clear
        int mode;     // mode code at the pulse
        int no_vcc;
        int no_drivers;
        int pulse_us; // 0: no pulse
    };
    const Case cases[] = {
        {"correct", 0, 7, 0, 0, 200},   {"no data drive", 1, 7, 0, 0, 200},
        {"read mode", 0, 3, 0, 0, 200}, {"erase mode", 0, 8, 0, 0, 200},
        {"no VCC", 0, 7, 1, 0, 200},    {"drivers off", 0, 7, 0, 1, 200},
        {"no pulse", 0, 7, 0, 0, 0},
    };
    for (const char* type : {"AT89C2051", "AT89C52"}) {
        const ChipFacts& f = facts(type);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.what);
            bench_open(type);
            bench_power_up(1);
            bench_goto(f, 0);
            bench_mode(c.mode);
            if (!c.no_drive)
                bench_select(bench.sel | sel_drive);
            bench_latch(6, bench_to_chip(f, 0x24));
            bench_vpp(2);
            if (c.no_vcc)
                bench_l2(clr(bench.l2, l2_vcc));
            if (c.no_drivers)
                bench_l3(clr(bench.l3, l3_drivers));
            if (c.pulse_us)
                bench_strobe_pulse(c.pulse_us);
            bench_wait_us(2000);
            EXPECT_EQ(sim_flash()[0], std::string(c.what) == "correct" ? 0x24 : 0xFF);
        }
    }
}

// Reading needs power, drivers, and the VPP pin holding the chip in
// programming mode; otherwise the board sees its pull-ups.
TEST(SimChip, ReadNeedsPowerDriversAndProgrammingMode) {
    struct Case {
        const char* what;
        uint8_t l2_clear;
        uint8_t l3_clear;
        int mode;
        uint8_t expected; // chip's bit order
    };
    const Case cases[] = {
        {"read code", 0, 0, 3, 0x96},
        {"no VCC", l2_vcc, 0, 3, 0xFF},
        {"drivers off", 0, l3_drivers, 3, 0xFF},
        {"VPP pin low", l2_vpp_high | l2_vpp_12v, 0, 3, 0xFF},
        {"write mode: outputs off", 0, 0, 7, 0xFF},
        {"mode 5: nothing", 0, 0, 5, 0xFF},
    };
    for (const char* type : {"AT89C4051", "AT89C51-5"}) {
        const ChipFacts& f = facts(type);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.what);
            bench_open(type);
            bench_power_up(1);
            bench_goto(f, 0);
            bench_write(f, 0x96);
            bench_mode(c.mode);
            bench_l2(clr(bench.l2, c.l2_clear));
            bench_l3(clr(bench.l3, c.l3_clear));
            EXPECT_EQ(bench_to_chip(f, bench_read_lines()), c.expected);
        }
    }
}

// The board driving latch 6 while the chip drives its outputs: low wins.
TEST(SimChip, BusConflictReadsLowBits) {
    const ChipFacts& f = facts("AT89C52");
    bench_open(f.name);
    bench_power_up(1);
    bench_address(7);
    bench_write(f, 0xF0);
    bench_latch(6, 0x3C);
    bench_select(bench.sel | sel_drive);
    bench_mode(3);
    EXPECT_EQ(bench_read_lines(), 0x30);
}

// The 20-pin socket's data lines are reversed: a driver that forgets to
// reverse stores the mirrored byte.
TEST(SimChip, TwentyPinDataLinesReversed) {
    const ChipFacts& f = facts("AT89C2051");
    bench_open(f.name);
    bench_power_up(1);
    bench_rst_edge();
    bench_pulse_byte(0x01, 2);
    bench_wait_ready(10000);
    EXPECT_EQ(sim_flash()[0], 0x80);
    bench_mode(3);
    EXPECT_EQ(bench_read_lines(), 0x01);
}

TEST(SimChip, TwentyPinCounterStepsResetsAndWraps) {
    const ChipFacts& f = facts("AT89C1051");
    bench_open(f.name);
    bench_power_up(1);
    EXPECT_EQ(sim_lines().address, 0);
    for (int i = 0; i < 5; ++i)
        bench_xtal1();
    EXPECT_EQ(sim_lines().address, 5);
    // Latches do not address a 20-pin chip.
    bench_address(0x123);
    EXPECT_EQ(sim_lines().address, 5);
    // Logic high to 12 V and back is no RST edge.
    bench_vpp(2);
    bench_vpp(1);
    EXPECT_EQ(sim_lines().address, 5);
    // Low to 12 V is one.
    bench_vpp(0);
    bench_vpp(2);
    EXPECT_EQ(sim_lines().address, 0);
    bench_vpp(1);
    // XTAL1 while RST is low does not count.
    bench_vpp(0);
    bench_xtal1();
    bench_vpp(1);
    EXPECT_EQ(sim_lines().address, 0);
    for (int i = 0; i < f.size + 3; ++i)
        bench_xtal1();
    EXPECT_EQ(sim_lines().address, 3);
    // Power off forgets the counter.
    bench_l2(0);
    bench_l2(l2_vcc | l2_vpp_high);
    EXPECT_EQ(sim_lines().address, 0);
}

TEST(SimChip, FortyPinAddressMaskedToSize) {
    const ChipFacts& f = facts("AT89C51");
    bench_open(f.name);
    bench_power_up(1);
    bench_address(0x1005);
    EXPECT_EQ(sim_lines().address, 0x005);
    bench_write(f, 0x77);
    EXPECT_EQ(sim_flash()[5], 0x77);
    bench_open("AT89C52");
    bench_power_up(1);
    bench_address(0x1FFF);
    EXPECT_EQ(sim_lines().address, 0x1FFF);
}

// PROG already low when the chip is powered is no pulse: the rising edge
// alone does nothing, even after more than 10 ms in erase mode.
TEST(SimChip, OnlyALowPhaseTheChipSawIsAPulse) {
    const ChipFacts& f = facts("AT89C2051-5");
    bench_open(f.name);
    bench_power_up(1);
    bench_goto(f, 0);
    bench_write(f, 0x00);
    bench_power_down();
    bench_mode(8);
    bench_l2(l2_vcc | l2_vpp_high);
    bench_wait_us(20000);
    bench_l3(bench.l3 | l3_prog);
    bench_select(bench.sel | sel_prog);
    EXPECT_EQ(sim_flash()[0], 0x00);
}

TEST(SimChip, EmptySocket) {
    bench_open("empty");
    EXPECT_EQ(sim_flash_size(), 0);
    bench_power_up(2);
    for (int mode : {0, 3, 7}) {
        bench_mode(mode);
        bench_address(0x30);
        EXPECT_EQ(bench_read_lines(), 0xFF) << mode;
        bench_xtal1();
        EXPECT_EQ(bench_read_lines(), 0xFF) << mode;
    }
    bench_present(0x00, 2);
    bench_strobe_pulse(200);
    EXPECT_EQ(bench_ready(), 1);
    bench_release();
    bench_mode(3);
    EXPECT_EQ(bench_read_lines(), 0xFF);
}

} // namespace
