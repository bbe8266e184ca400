// Broken boards: each fault line of a state file, seen at the registers and
// the socket as the board would show it, and kept when the file is rewritten.
#include "bench.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens `type` with a state file holding `items` after its chip line. The
// board keeps the file's name until it is closed.
void open_broken(const char* type, const std::string& items) {
    static std::string path;
    path = test_dir() + "/broken.sim";
    write_file(path, std::string("chip ") + type + "\n" + items);
    ASSERT_EQ(bench_open_files(type, path.c_str(), nullptr), 0);
}

// Status bit 6 with control bit 3 low, then high: 1 then 0 on a good board.
std::pair<int, int> loop_back() {
    bench_control(clr(bench.control, ctl_loop));
    const int low = (sim_port_read(1) >> 6) & 1;
    bench_control(bench.control | ctl_loop);
    const int high = (sim_port_read(1) >> 6) & 1;
    return {low, high};
}

// What the board reads back on its data lines for `driven` on latch 6, with
// the chip powered, in programming mode, and in a mode that leaves its
// outputs off.
uint8_t lines_for(uint8_t driven) {
    bench_l2(l2_vcc | l2_vpp_high);
    bench_l3(l3_drivers | l3_strobe | (4 << 1));
    bench_latch(6, driven);
    bench_select(sel_drive);
    return bench_read_lines();
}

struct RegisterCase {
    const char* name;
    const char* type;
    const char* faults;
    int control_reads; // what the control register reads after 0x0C was written
    std::pair<int, int> loop;
    uint8_t driven, reads; // on the data lines
    uint8_t status_idle;   // a status read with no read channel, control bit 3 high
};
void PrintTo(const RegisterCase& c, std::ostream* os) {
    *os << c.name;
}

class SimFaultRegisters : public testing::TestWithParam<RegisterCase> {};

TEST_P(SimFaultRegisters, ShowAsTheBrokenBoardWould) {
    const RegisterCase& c = GetParam();
    open_broken(c.type, c.faults);
    sim_port_write(2, 0x0C);
    EXPECT_EQ(sim_port_read(2), c.control_reads);
    sim_port_write(2, ctl_reset_n);
    bench.control = ctl_reset_n;
    EXPECT_EQ(loop_back(), c.loop);
    EXPECT_EQ(sim_port_read(1), c.status_idle);
    EXPECT_EQ(lines_for(c.driven), c.reads);
    EXPECT_EQ(sim_close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaultRegisters,
    testing::Values(
        RegisterCase{"good_20pin", "AT89C2051", "", 0x0C, {1, 0}, 0xA5, 0xA5, 0x3F},
        RegisterCase{"good_40pin", "AT89C51-5", "", 0x0C, {1, 0}, 0x5A, 0x5A, 0x3F},
        RegisterCase{"control_readback",
                     "AT89C2051",
                     "fault control_readback\n",
                     0xFF,
                     {1, 0},
                     0xA5,
                     0xA5,
                     0x3F},
        // Bit 6 carries the loop-back and the high data bit of each nibble.
        RegisterCase{
            "status_6_high", "AT89C52", "fault status 6 1\n", 0x0C, {1, 1}, 0xFF, 0x77, 0x7F},
        RegisterCase{
            "status_6_low", "AT89C2051-5", "fault status 6 0\n", 0x0C, {0, 0}, 0x00, 0x88, 0x3F},
        // Bit 3 carries data lines 0 and 4; bit 7 carries nothing.
        RegisterCase{
            "status_3_low", "AT89C4051", "fault status 3 0\n", 0x0C, {1, 0}, 0x00, 0x11, 0x37},
        RegisterCase{
            "status_7_high", "AT89C51", "fault status 7 1\n", 0x0C, {1, 0}, 0x3C, 0x3C, 0xBF},
        RegisterCase{
            "line_2_open", "AT89C1051", "fault data_line 2 open\n", 0x0C, {1, 0}, 0x00, 0x04, 0x3F},
        RegisterCase{"line_5_short",
                     "AT89C52-5",
                     "fault data_line 5 short\n",
                     0x0C,
                     {1, 0},
                     0x40,
                     0x60,
                     0x3F},
        RegisterCase{"line_7_short_with_0",
                     "AT89C2051",
                     "fault data_line 7 short\n",
                     0x0C,
                     {1, 0},
                     0x80,
                     0x00,
                     0x3F},
        // No supply: nothing latched, nothing driven, the port's pull-ups.
        RegisterCase{"no_power", "AT89C51", "fault no_power\n", 0x0C, {1, 1}, 0x00, 0x00, 0xFF},
        RegisterCase{"empty_socket_line_open",
                     "empty",
                     "fault data_line 0 open\n",
                     0x0C,
                     {1, 0},
                     0x00,
                     0x01,
                     0x3F}),
    [](const testing::TestParamInfo<RegisterCase>& param) {
        return std::string(param.param.name);
    });

// A chip behind a broken wire gets the wrong byte, as it would on the bench:
// an open line programs nothing (its bit stays 1), a shorted one programs
// its neighbour's bit.
TEST(SimFaults, BrokenDataLineCorruptsWhatIsProgrammed) {
    struct Case {
        const char* type;
        const char* fault;
        uint8_t written, stored; // in the chip's bit order
    };
    const Case cases[] = {
        {"AT89C51", "fault data_line 0 open\n", 0x00, 0x01},
        {"AT89C2051", "fault data_line 0 open\n", 0x00, 0x80}, // board line 0 is P1.7
        {"AT89C52-5", "fault data_line 3 short\n", 0x08, 0x00},
        {"AT89C4051-5", "fault data_line 6 short\n", 0x01, 0x03}, // lines 6, 7 are P1.1, P1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.fault);
        open_broken(c.type, c.fault);
        const ChipFacts& f = facts(c.type);
        bench_power_up(f.volt == 0xFF ? 2 : 1);
        bench_goto(f, 0);
        bench_write(f, c.written);
        EXPECT_EQ(sim_flash()[0], c.stored);
        EXPECT_EQ(sim_close(), 0);
    }
}

// The faults are the board's: a rewrite after a change keeps every line,
// in one order, whatever order the file gave them in.
TEST(SimFaults, RewriteKeepsTheFaultLines) {
    const std::string path = test_dir() + "/broken.sim";
    const std::string unpowered = "chip AT89C51\nfault no_power\nfault data_line 3 short\n"
                                  "flash\n:00000001FF\n";
    write_file(path, unpowered);
    ASSERT_EQ(bench_open_files("AT89C51", path.c_str(), nullptr), 0);
    bench_power_up(2);
    bench_erase(facts("AT89C51"), 10000);
    EXPECT_EQ(sim_close(), 0);
    // No power: the erase never reached the chip, so nothing was written.
    EXPECT_EQ(read_file(path), unpowered);

    write_file(path, "chip AT89C51\nfault status 4 0\nfault data_line 1 open\n"
                     "fault control_readback\nfault status 7 1\nflash\n:00000001FF\n");
    const ChipFacts& f = facts("AT89C51");
    ASSERT_EQ(bench_open_files("AT89C51", path.c_str(), nullptr), 0);
    bench_power_up(2);
    bench_erase(f, 10000);
    EXPECT_EQ(sim_close(), 0);
    EXPECT_EQ(read_file(path), "chip AT89C51\nfault control_readback\nfault status 4 0\n"
                               "fault status 7 1\nfault data_line 1 open\nflash\n:00000001FF\n");
}

// The empty socket takes a file of fault lines; anything of a chip in it is
// refused, and so is a fault line that names no fault.
TEST(SimFaults, FileLines) {
    const std::string path = test_dir() + "/broken.sim";
    struct Case {
        const char* type;
        const char* text;
        const char* error; // after "error: state file PATH", or "" when taken
    };
    const Case cases[] = {
        {"empty", "chip empty\nfault status 5 1\n", ""},
        {"empty", "# a board with a broken wire\nchip empty\n", ""},
        {"empty", "chip empty\nflash\n:00000001FF\n",
         " line 2: the empty socket takes fault lines only, not 'flash'"},
        {"empty", "chip empty\nlock 1\n",
         " line 2: the empty socket takes fault lines only, not 'lock'"},
        {"empty", "chip AT89C2051\n", " line 1: chip AT89C2051 does not match -sim empty"},
        {"AT89C2051", "chip AT89C2051\nfault status 2 1\n", " line 2: bad status bit '2' (3 to 7)"},
        {"AT89C2051", "chip AT89C2051\nfault status 8 1\n", " line 2: bad status bit '8' (3 to 7)"},
        {"AT89C2051", "chip AT89C2051\nfault status 6 2\n",
         " line 2: status value must be 0 or 1, not '2'"},
        {"AT89C2051", "chip AT89C2051\nfault data_line 8 open\n",
         " line 2: bad data line '8' (0 to 7)"},
        {"AT89C51", "chip AT89C51\nfault data_line 3 loose\n",
         " line 2: fault needs control_readback, status BIT VALUE, data_line N open|short or "
         "no_power"},
        {"AT89C51", "chip AT89C51\nfault\n",
         " line 2: fault needs control_readback, status BIT VALUE, data_line N open|short or "
         "no_power"},
        {"AT89C51", "chip AT89C51\nfault no_power now\n",
         " line 2: fault needs control_readback, status BIT VALUE, data_line N open|short or "
         "no_power"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(path, c.text);
        testing::internal::CaptureStdout();
        const int result = bench_open_files(c.type, path.c_str(), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        if (*c.error) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(out, "error: state file " + path + c.error + "\n");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(sim_close(), 0);
        EXPECT_EQ(read_file(path), c.text);
    }
}

// The board counts what could stress a chip, whoever drives it.
TEST(SimFaults, CountsProgFallsAndTwelveVolts) {
    const ChipFacts& f = facts("AT89C2051");
    bench_open(f.name);
    EXPECT_EQ(sim_stats().prog_falls, 0);
    EXPECT_EQ(sim_stats().vpp_12v_switches, 0);
    bench_power_up(2);
    bench_strobe_pulse(5);
    bench_select_pulse(5);
    bench_vpp(1);
    bench_vpp(2);
    EXPECT_EQ(sim_stats().prog_falls, 2);
    EXPECT_EQ(sim_stats().vpp_12v_switches, 2);
    EXPECT_EQ(sim_close(), 0);
}

} // namespace
