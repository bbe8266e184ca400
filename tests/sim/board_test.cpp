// The board's registers: strobes, reset, loop-back, read channels, the
// status lines, the virtual clock, and what an absent board answers.
#include "bench.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SimTypes, NamesAndLookup) {
    ASSERT_EQ(sim_type_count, 12);
    EXPECT_EQ(sim_find_type("AT89C1051"), 0);
    EXPECT_EQ(sim_find_type("AT89C52-5"), 9);
    EXPECT_EQ(sim_find_type("empty"), 10);
    EXPECT_EQ(sim_find_type("absent"), 11);
    EXPECT_EQ(sim_find_type("at89c2051"), 2); // any case, as -c takes it
    EXPECT_EQ(sim_find_type("Empty"), 10);
    EXPECT_EQ(sim_find_type("AT89C2051-12"), -1);
    EXPECT_EQ(sim_find_type(""), -1);

    EXPECT_EQ(sim_type_names(),
              "known types: AT89C1051 AT89C1051-5 AT89C2051 AT89C2051-5 AT89C4051 "
              "AT89C4051-5 AT89C51 AT89C51-5 AT89C52 AT89C52-5 empty absent");
}

TEST(SimOpen, UnknownTypeIsRefused) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_sim_open("AT89C99", nullptr, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: unknown chip type 'AT89C99' for -sim.\n");
}

// The refusal is the caller's to print; a board held before is given up.
TEST(SimOpen, RefusalPrintsNothingAndLeavesNoBoard) {
    SimBoardPtr board;
    std::string error;
    ASSERT_EQ(sim_open("AT89C2051", nullptr, nullptr, false, board, error), 0);
    ASSERT_TRUE(board);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim_open("absent", "x.sim", nullptr, false, board, error), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(board);
    EXPECT_EQ(error, "-simstate needs a chip in the socket, not -sim absent");
}

TEST(SimOpen, CloseTwiceIsHarmless) {
    ASSERT_EQ(test_sim_open("AT89C2051", nullptr, nullptr), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim_close(), 0);
    EXPECT_EQ(sim_close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SimClock, CountsAndPortAccessesAdvanceIt) {
    ASSERT_EQ(test_sim_open("AT89C2051", nullptr, nullptr), 0);
    const SimStats s0 = sim_stats();
    EXPECT_EQ(s0.virtual_counts, 0);
    EXPECT_EQ(sim_counter_hz, 10000000);
    EXPECT_EQ(sim_counter_read(), 1);
    EXPECT_EQ(sim_counter_read(), 2);
    sim_port_write(0, 0x55);
    EXPECT_EQ(sim_counter_read(), 13);
    sim_port_read(1);
    sim_port_read(2);
    EXPECT_EQ(sim_counter_read(), 34);
    const SimStats s = sim_stats();
    EXPECT_EQ(s.counter_reads, 4);
    EXPECT_EQ(s.port_writes, 1);
    EXPECT_EQ(s.port_reads, 2);
    EXPECT_EQ(s.virtual_counts, 34);
    // A new run starts its own clock.
    ASSERT_EQ(test_sim_open("AT89C2051", nullptr, nullptr), 0);
    EXPECT_EQ(sim_stats().virtual_counts, 0);
    EXPECT_EQ(sim_stats().port_writes, 0);
}

TEST(SimPort, ControlReadsBackWhatWasWrittenFromPowerOn) {
    for (const char* type : {"AT89C2051", "empty", "absent"}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(test_sim_open(type, nullptr, nullptr), 0);
        EXPECT_EQ(sim_port_read(2), 0x04);
        sim_port_write(2, 0xF5);
        EXPECT_EQ(sim_port_read(2), 0xF5);
        sim_port_write(0, 0x3C);
        EXPECT_EQ(sim_port_read(0), 0x3C);
    }
}

// Status as the board drives it: bit 7 0, bits 0-2 1, bits 3-5 1 with no
// read channel, bit 6 the inverted loop-back.
TEST(SimPort, LoopBackOnStatusBit6) {
    for (const char* type : {"AT89C1051", "AT89C52-5", "empty"}) {
        SCOPED_TRACE(type);
        bench_open(type);
        bench_control(ctl_reset_n);
        EXPECT_EQ(sim_port_read(1), 0x7F);
        bench_control(ctl_reset_n | ctl_loop);
        EXPECT_EQ(sim_port_read(1), 0x3F);
        // Bits 4-7 of control change nothing.
        bench_control(0xF0 | ctl_reset_n | ctl_loop);
        EXPECT_EQ(sim_port_read(1), 0x3F);
    }
}

TEST(SimPort, AbsentBoardReadsAllOnes) {
    bench_open("absent");
    for (int control : {0x00, 0x04, 0x0C, 0x0E, 0x08}) {
        bench_control(static_cast<uint8_t>(control));
        EXPECT_EQ(sim_port_read(1), 0xFF) << int(control);
    }
    // Nothing it is sent makes it answer.
    bench_power_up(2);
    bench_mode(0);
    bench_address(0x30);
    EXPECT_EQ(bench_read_lines(), 0x00); // every nibble read as 0xF, inverted
    EXPECT_EQ(bench_ready(), 1);
    EXPECT_EQ(sim_lines().vcc, 0);
}

TEST(SimPort, LatchesTakeDataOnRisingStrobeOnly) {
    bench_open("AT89C51");
    bench_latch(1, 0x5A);
    bench_latch(2, 0x21);
    bench_latch(3, 0x81);
    bench_latch(6, 0xC3);
    SimLines l = sim_lines();
    EXPECT_EQ(l.select, 0x06);
    EXPECT_EQ(l.latch1, 0x5A);
    EXPECT_EQ(l.latch2, 0x21);
    EXPECT_EQ(l.latch3, 0x81);
    EXPECT_EQ(l.latch6, 0xC3);

    // A data change while the strobe is high is not taken.
    bench_select(0x01);
    sim_port_write(0, 0x11);
    bench_control(bench.control | ctl_ch);
    sim_port_write(0, 0x22);
    bench_control(clr(bench.control, ctl_ch));
    EXPECT_EQ(sim_lines().latch1, 0x11);

    // Channels 0, 4, 5 and 7 are no latches.
    for (int channel : {0, 4, 5, 7}) {
        bench_latch(channel, 0x99);
        l = sim_lines();
        EXPECT_EQ(l.latch1, 0x11);
        EXPECT_EQ(l.latch2, 0x21);
        EXPECT_EQ(l.latch3, 0x81);
        EXPECT_EQ(l.latch6, 0xC3);
    }
}

TEST(SimPort, BoardResetHoldsSelectAndLatchesAtZero) {
    bench_open("AT89C2051");
    bench_power_up(2);
    bench_latch(6, 0xAA);
    ASSERT_EQ(sim_lines().vcc, 1);

    bench_control(ctl_loop); // reset low
    SimLines l = sim_lines();
    EXPECT_EQ(l.select, 0);
    EXPECT_EQ(l.latch1 | l.latch2 | l.latch3 | l.latch6, 0);
    EXPECT_EQ(l.vcc, 0);
    EXPECT_EQ(l.vpp, 0);

    // Strobes while held do nothing.
    sim_port_write(0, 0x02);
    bench_control(ctl_loop | ctl_sel);
    bench_control(ctl_loop);
    sim_port_write(0, 0xFF);
    bench_control(ctl_loop | ctl_ch);
    bench_control(ctl_loop);
    l = sim_lines();
    EXPECT_EQ(l.select, 0);
    EXPECT_EQ(l.latch2, 0);

    bench_control(ctl_reset_n);
    EXPECT_EQ(sim_lines().select, 0);
}

TEST(SimPort, ReadChannelsPutInvertedNibblesOnStatus) {
    bench_open("empty");
    // Latch 6 driven onto the lines and read back by both channels.
    bench_select(sel_drive);
    bench_latch(6, 0xA5);
    bench_select(static_cast<uint8_t>(sel_drive | 4));
    bench_control(ctl_reset_n | ctl_ch);
    EXPECT_EQ(sim_port_read(1), 0x07 | (~0xA & 0xF) << 3); // high nibble
    bench_control(ctl_reset_n);
    EXPECT_EQ(sim_port_read(1), 0x7F); // channel strobe low: no nibble
    bench_select(static_cast<uint8_t>(sel_drive | 5));
    bench_control(ctl_reset_n | ctl_ch);
    EXPECT_EQ(sim_port_read(1), 0x07 | (~0x5 & 0xF) << 3); // low nibble
    // The nibble wins over the loop-back...
    bench_control(ctl_reset_n | ctl_ch | ctl_loop);
    EXPECT_EQ(sim_port_read(1), 0x07 | (~0x5 & 0xF) << 3);
    // ...and the ready line over the nibble.
    bench_select(static_cast<uint8_t>(sel_drive | sel_ready | 5));
    bench_control(ctl_reset_n | ctl_ch);
    EXPECT_EQ(sim_port_read(1), 0x07 | 0x40 | (~0x5 & 0x7) << 3);

    bench_control(ctl_reset_n);
    bench_select(sel_drive);
    EXPECT_EQ(bench_read_lines(), 0xA5);
    bench_select(0);
    EXPECT_EQ(bench_read_lines(), 0xFF); // pull-ups
}

TEST(SimPort, ProgIsHighOnlyWithAllThreeGates) {
    struct Case {
        uint8_t l3;
        uint8_t sel;
        int prog;
    };
    const Case cases[] = {
        {0x41, 0x10, 1}, {0x40, 0x10, 0}, {0x01, 0x10, 0}, {0x41, 0x00, 0}, {0xC1, 0x1F, 1},
    };
    for (const Case& c : cases) {
        bench_open("AT89C52");
        bench_l3(c.l3);
        bench_select(c.sel);
        EXPECT_EQ(sim_lines().prog, c.prog) << int(c.l3) << " " << int(c.sel);
    }
}

TEST(SimPort, LinesDecodedFromLatches) {
    bench_open("AT89C52");
    bench_l3(0xC1 | 5 << 1 | l3_xtal1);
    bench_l2(0x20 | 0x40 | 0x13);
    bench_latch(1, 0x45);
    SimLines l = sim_lines();
    EXPECT_EQ(l.mode, 5);
    EXPECT_EQ(l.xtal1, 1);
    EXPECT_EQ(l.drivers, 1);
    EXPECT_EQ(l.vcc, 1);
    EXPECT_EQ(l.vpp, 1);
    EXPECT_EQ(l.address, 0x1345);
    bench_l2(0x20 | 0x80);
    EXPECT_EQ(sim_lines().vpp, 2); // 12 V without logic high
    bench_l2(0x20 | 0xC0);
    EXPECT_EQ(sim_lines().vpp, 2); // 12 V wins
}

// A full AT89C52 cycle as a driver does it, register by register, reads back
// what it wrote. (How fast it goes is bench/'s business.)
TEST(SimCycle, FullAt89c52CycleReadsBackWhatItWrote) {
    const ChipFacts& f = facts("AT89C52");
    bench_open(f.name);
    bench_power_up(1);
    bench_erase(f, 10000);
    for (int a = 0; a < f.size; ++a) {
        bench_address(a);
        bench_write(f, static_cast<uint8_t>(a * 7));
    }
    int wrong = 0;
    for (int a = 0; a < f.size; ++a) {
        bench_address(a);
        wrong += bench_read_code(f) != static_cast<uint8_t>(a * 7);
    }
    EXPECT_EQ(wrong, 0);
}

// A wait polled turn by turn (a status read, then a counter read, until the
// bit is set or the counter passes its end) against the same wait whose
// alike turns the board takes in one step: the same end, clock, counts and
// trace, whichever way the chip's write and the turns line up.
struct PollCase {
    const char* name;
    bool write_first; // a byte written just before: the chip busy
    uint8_t mask;
    int64_t limit_us;
    bool sets;       // the wait ends with the bit set, not at its end
    bool long_wait;  // more than a hundred turns
    int64_t late_us; // how long before the wait the write began, less its time
    int skews;       // counter reads before the wait, 0 to skews - 1
};

class SimPollAlike : public testing::TestWithParam<const char*> {};

TEST_P(SimPollAlike, SameAsTurnByTurn) {
    const ChipFacts& f = facts(GetParam());
    const PollCase cases[] = {
        {"busy, then ready", true, 0x40, 50000, true, true, -1000, 12},
        {"busy past the end", true, 0x40, 300, false, true, -1000, 12},
        {"ready within the first turns", true, 0x40, 50000, true, false, -20, 250},
        {"ready at once", false, 0x40, 50000, true, false, 0, 12},
        {"a bit that never sets", false, 0x80, 3000, false, true, 0, 12},
    };
    const std::string dir = test_dir();
    for (const PollCase& c : cases) {
        // Every alignment of the chip's end against the turns.
        for (int skew = 0; skew < c.skews; ++skew) {
            SCOPED_TRACE(std::string(c.name) + ", skew " + std::to_string(skew));
            std::string traces[2];
            SimStats stats[2];
            bool set[2];
            int64_t turns = 0;
            for (int alike = 0; alike < 2; ++alike) {
                const std::string trace = dir + "/trace" + std::to_string(alike) + ".vcd";
                ASSERT_EQ(bench_open_files(f.name, nullptr, trace.c_str()), 0);
                bench_power_up(f.volt == 0xFF ? 2 : 1);
                bench_goto(f, 5);
                if (c.write_first) {
                    bench_pulse_byte(bench_to_chip(f, 0x5A), f.volt == 0xFF ? 2 : 1);
                    bench_wait_us(f.write_time_us + c.late_us);
                }
                bench_select(bench.sel | sel_ready);
                for (int i = 0; i < skew; ++i)
                    sim_counter_read();
                const int64_t start = sim_counter_read();
                const int64_t end = start + c.limit_us * 10;
                for (;;) {
                    turns += !alike;
                    set[alike] = (sim_port_read(1) & c.mask) != 0;
                    if (set[alike] || sim_counter_read() >= end)
                        break;
                    if (alike)
                        sim_poll_alike(*board_under_test, 1, end);
                }
                bench_select(clr(bench.sel, sel_ready));
                stats[alike] = sim_stats();
                ASSERT_EQ(sim_close(), 0);
                traces[alike] = read_file(trace);
            }
            EXPECT_EQ(set[0], c.sets);
            EXPECT_EQ(turns > 100, c.long_wait) << turns << " turns";
            EXPECT_EQ(set[1], set[0]);
            EXPECT_EQ(stats[1].port_reads, stats[0].port_reads);
            EXPECT_EQ(stats[1].port_writes, stats[0].port_writes);
            EXPECT_EQ(stats[1].counter_reads, stats[0].counter_reads);
            EXPECT_EQ(stats[1].virtual_counts, stats[0].virtual_counts);
            EXPECT_TRUE(traces[1] == traces[0]) << "the traces differ";
            EXPECT_FALSE(traces[0].empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, SimPollAlike,
                         testing::Values("AT89C2051", "AT89C2051-5", "AT89C52", "AT89C52-5"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             std::string name = param_info.param;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
