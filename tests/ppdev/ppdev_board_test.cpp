// Needs the board model (src/sim): these drive simulated chips to the end.
//
// ppdev must hand the board the very bytes the port I/O path does, so a run
// through -dev under the shim and the same run under -sim must agree in
// every printed line, in the chip they leave and in the port traffic. And a
// run that is interrupted must leave the board reset and the chip as far
// programmed as it got.
#include "access_signal.h"
#include "board_files.h"
#include "shim_run.h"
#include "vcd_registers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

std::string shell_words(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args)
        s += " " + a;
    return s;
}

// The value changes of a trace, without the header (which may name files).
std::string trace_changes(const std::string& vcd) {
    const size_t end = vcd.find("$enddefinitions");
    return end == std::string::npos ? std::string() : vcd.substr(end);
}

struct SameCase {
    const char* name;
    const char* chip;
    const char* state; // initial state file, after the chip line
    std::vector<std::string> args;
};
void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.name;
}

class PpdevSameAsSim : public testing::TestWithParam<SameCase> {};

TEST_P(PpdevSameAsSim, PrintsLeavesAndDrivesTheSame) {
    const SameCase& c = GetParam();
    const std::string dir = make_temp_dir();
    write_file(dir + "/image.bin", pattern(700));
    write_file(dir + "/dev.state", std::string("chip ") + c.chip + "\n" + c.state);
    write_file(dir + "/sim.state", std::string("chip ") + c.chip + "\n" + c.state);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a.find("@") == 0 ? dir + "/" + a.substr(1) : a);

    TarnelRun sim =
        ppdev_run({"-sim", c.chip, "-simstate", dir + "/sim.state", "-simtrace", dir + "/sim.vcd"});
    sim.args.insert(sim.args.end(), args.begin(), args.end());
    TarnelRun dev = ppdev_run({"-dev", "/dev/parport-test"});
    dev.args.insert(dev.args.end(), args.begin(), args.end());
    under_shim(dev, {std::string("TARNEL_SHIM_CHIP=") + c.chip,
                     "TARNEL_SHIM_STATE=" + dir + "/dev.state",
                     "TARNEL_SHIM_TRACE=" + dir + "/dev.vcd", "TARNEL_SHIM_LOG=" + dir + "/log"});

    const RunResult by_sim = run_tarnel(sim);
    const RunResult by_dev = run_tarnel(dev);
    SCOPED_TRACE("tarnel" + shell_words(args));
    EXPECT_EQ(by_dev.out, by_sim.out);
    EXPECT_EQ(by_dev.status, by_sim.status);
    EXPECT_EQ(read_file(dir + "/dev.state"), read_file(dir + "/sim.state"));
    const std::string traffic = trace_changes(read_file(dir + "/sim.vcd"));
    EXPECT_FALSE(traffic.empty());
    EXPECT_TRUE(trace_changes(read_file(dir + "/dev.vcd")) == traffic)
        << "the port traffic through ppdev differs from -sim";
    const std::string log = read_file(dir + "/log");
    EXPECT_NE(log.find(" at rest"), std::string::npos) << log;
    EXPECT_EQ(log.find("without claim"), std::string::npos) << log;
    EXPECT_EQ(log.find("direction"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PpdevSameAsSim,
    testing::Values(SameCase{"info_20pin", "AT89C2051", "", {"-i"}},
                    SameCase{"info_40pin_5v", "AT89C51-5", "", {"-i"}},
                    SameCase{"erase_program_verify_20pin",
                             "AT89C2051",
                             "lock 1\n",
                             {"-e", "-p", "@image.bin", "-v", "@image.bin"}},
                    SameCase{"program_verify_read_40pin",
                             "AT89C52",
                             "",
                             {"-p", "@image.bin", "-v", "@image.bin", "-r", "@out.bin"}},
                    SameCase{"lock_bits", "AT89C4051", "", {"-l", "12"}},
                    SameCase{"verify_mismatch", "AT89C1051", "", {"-v", "@image.bin"}}),
    [](const testing::TestParamInfo<SameCase>& param_info) {
        return std::string(param_info.param.name);
    });

// -trace through ppdev: the register changes it records are the ones the
// board behind the shim saw in the same run, and the ones -simtrace records
// for the same run on -sim (the times differ: reading the clock for the
// trace costs the shim's board a count each time).
struct TraceCase {
    const char* name;
    const char* chip;
    const char* state; // after the chip line
    std::vector<std::string> args;
    bool same_on_sim; // the run drives -sim's board the same way
};
void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

class PpdevTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(PpdevTrace, RecordsWhatTheBoardSaw) {
    const TraceCase& c = GetParam();
    const std::string dir = make_temp_dir();
    write_file(dir + "/image.bin", pattern(300));
    write_file(dir + "/board.state", std::string("chip ") + c.chip + "\n" + c.state);
    write_file(dir + "/sim.state", std::string("chip ") + c.chip + "\n" + c.state);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a.find("@") == 0 ? dir + "/" + a.substr(1) : a);

    TarnelRun dev = ppdev_run({"-dev", "/dev/parport-test", "-trace", dir + "/port.vcd"});
    dev.args.insert(dev.args.end(), args.begin(), args.end());
    under_shim(dev, {std::string("TARNEL_SHIM_CHIP=") + c.chip,
                     "TARNEL_SHIM_STATE=" + dir + "/board.state",
                     "TARNEL_SHIM_TRACE=" + dir + "/board.vcd"});
    const RunResult by_dev = run_tarnel(dev);
    SCOPED_TRACE(by_dev.out);
    const std::string port = read_file(dir + "/port.vcd");
    EXPECT_NE(port.find("$comment port: /dev/parport-test through ppdev $end"), std::string::npos);
    const std::vector<std::string> seen = register_sequence(port);
    EXPECT_GT(seen.size(), 10u);
    EXPECT_TRUE(seen == register_sequence(read_file(dir + "/board.vcd")))
        << "the port trace differs from what the board saw";
    if (!c.same_on_sim)
        return;
    TarnelRun sim =
        ppdev_run({"-sim", c.chip, "-simstate", dir + "/sim.state", "-simtrace", dir + "/sim.vcd"});
    sim.args.insert(sim.args.end(), args.begin(), args.end());
    const RunResult by_sim = run_tarnel(sim);
    EXPECT_EQ(by_dev.out, by_sim.out);
    EXPECT_TRUE(seen == register_sequence(read_file(dir + "/sim.vcd")))
        << "the port trace through ppdev differs from -simtrace";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PpdevTrace,
    testing::Values(
        TraceCase{"info_20pin", "AT89C2051", "", {"-i"}, true},
        TraceCase{"program_verify_40pin_5v",
                  "AT89C52-5",
                  "",
                  {"-e", "-p", "@image.bin", "-v", "@image.bin"},
                  true},
        TraceCase{"read_20pin_5v", "AT89C4051-5", "", {"-r", "@out.bin"}, true},
        TraceCase{"check_40pin", "AT89C51", "", {"-check"}, false},
        TraceCase{"check_broken_line", "empty", "fault data_line 2 short\n", {"-check"}, false}),
    [](const testing::TestParamInfo<TraceCase>& param_info) {
        return std::string(param_info.param.name);
    });

// Through ppdev the control register's readback is the kernel's copy, so a
// port that does not read back goes unseen there: the check says so and
// goes on, and the board works.
TEST(PpdevCheck, SaysTheControlReadbackIsTheKernels) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/board.state", "chip empty\nfault control_readback\n");
    TarnelRun dev = ppdev_run({"-dev", "/dev/parport-test", "-check"});
    under_shim(dev, {"TARNEL_SHIM_CHIP=empty", "TARNEL_SHIM_STATE=" + dir + "/board.state"});
    const RunResult r = run_tarnel(dev);
    EXPECT_EQ(r.out,
              "check: the port opens: /dev/parport-test through ppdev ... ok\n"
              "check: the control register: through ppdev the kernel answers its reads from its "
              "own copy, so its readback is not tested ... ok\n"
              "check: the loop-back: status bit 6 (pin 10) follows control bit 3 (pin 17), "
              "inverted ... ok\n"
              "check: the socket is empty ... ok\n"
              "check: the data path: latch 6, data lines 0-7, read channels 4 and 5 ... ok\n"
              "check: the delay loop: a 100 us delay lasts 100 us ... ok\n");
    EXPECT_EQ(r.status, 0);
}

// A slow chip (40 ms a byte): through ppdev, each of its waits is thousands
// of ioctls, so programming goes on long after the first percentage.
constexpr size_t slow_size = 8192;
const char* const slow_chip = "chip AT89C52\nwrite_time_us 40000\n";

struct Interrupted {
    RunResult run;
    std::string dir;
};

Interrupted interrupt_programming(int signal, bool through_ppdev, bool reader_gone = false) {
    Interrupted r{{}, make_temp_dir()};
    const std::string& dir = r.dir;
    write_file(dir + "/image.bin", pattern(slow_size));
    write_file(dir + "/chip.state", slow_chip);
    TarnelRun call = ppdev_run({});
    if (through_ppdev) {
        call.args = {"-dev", "/dev/parport-test"};
        under_shim(call,
                   {"TARNEL_SHIM_CHIP=AT89C52", "TARNEL_SHIM_STATE=" + dir + "/chip.state",
                    "TARNEL_SHIM_TRACE=" + dir + "/trace.vcd", "TARNEL_SHIM_LOG=" + dir + "/log"});
    } else {
        call.args = {"-sim",      "AT89C52",         "-simstate", dir + "/chip.state",
                     "-simtrace", dir + "/trace.vcd"};
    }
    call.args.insert(call.args.end(), {"-p", dir + "/image.bin"});
    if (through_ppdev) {
        call.interrupt_after = "1%\r";
        call.signal = signal;
        call.close_output_on_signal = reader_gone;
        r.run = run_tarnel(call);
        return r;
    }
    // On the simulated board the waits take no time: the signal comes at
    // the middle of a whole run's port accesses, deep in the programming.
    const RunResult whole = run_signalled_at_access(call, signal, 0);
    EXPECT_EQ(whole.status, 0) << whole.out;
    const int64_t accesses = accesses_of_last_run();
    write_file(dir + "/chip.state", slow_chip);
    unlink((dir + "/trace.vcd").c_str());
    r.run = run_signalled_at_access(call, signal, accesses / 2, reader_gone);
    return r;
}

void expect_cut_cleanly(const Interrupted& r, bool output_seen = true) {
    // The last line names the byte the cut fell on.
    unsigned at = 0;
    if (output_seen) {
        const size_t last = r.run.out.rfind('\n', r.run.out.size() - 2);
        const std::string line = r.run.out.substr(last == std::string::npos ? 0 : last + 1);
        char rest[64] = "";
        ASSERT_EQ(std::sscanf(line.c_str(), "error: interrupted while programming byte 0x%4X; %63[^\n]",
                              &at, rest),
                  2)
            << r.run.out;
        EXPECT_STREQ(rest, "the flash is partly programmed");
    }
    EXPECT_EQ(r.run.status, 1);

    // The chip is as far programmed as the run got: a prefix of the image.
    const std::vector<uint8_t> flash = flash_in_state(read_file(r.dir + "/chip.state"), slow_size);
    const std::string image = pattern(slow_size);
    size_t done = 0;
    while (done < slow_size && flash[done] == static_cast<uint8_t>(image[done]))
        ++done;
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, slow_size);
    if (output_seen) {
        EXPECT_TRUE(done == at || done == at + 1) << "cut at " << at << ", " << done << " done";
    }
    for (size_t i = done; i < slow_size; ++i)
        ASSERT_EQ(flash[i], 0xFF) << "byte " << i << " after the cut at " << done;

    // The board ends reset, after the last byte, with every line off.
    const BoardLines lines = lines_from_trace(read_file(r.dir + "/trace.vcd"));
    EXPECT_TRUE(board_lines_at_rest(lines))
        << "control " << int{lines.control} << " select " << int{lines.select} << " latch 2 "
        << int{lines.latch[2]} << " latch 3 " << int{lines.latch[3]};
    EXPECT_GT(lines.last_reset_pulse, lines.last_latch6_write);
}

class InterruptSignal : public testing::TestWithParam<int> {};

TEST_P(InterruptSignal, SimulatedProgrammingStopsWithBoardReset) {
    expect_cut_cleanly(interrupt_programming(GetParam(), false));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptSignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& param_info) {
                             return std::string(sigabbrev_np(param_info.param));
                         });

// Ctrl-C on `tarnel ... | tee log` ends the reader as well: the writes that
// follow must not end the run before the board is reset.
TEST(InterruptReaderGone, StillStopsWithBoardReset) {
    expect_cut_cleanly(interrupt_programming(SIGINT, false, true), false);
}

TEST(InterruptPpdev, PortReleasedAndBoardReset) {
    const Interrupted r = interrupt_programming(SIGINT, true);
    expect_cut_cleanly(r);
    const std::vector<std::string> log = lines_of(read_file(r.dir + "/log"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].rfind("PPRELEASE", 0), 0u);
    EXPECT_EQ(log[log.size() - 2], "close");
    EXPECT_NE(log.back().find(" at rest"), std::string::npos) << log.back();
}

} // namespace
