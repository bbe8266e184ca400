// Needs the board model: whole runs cut short from outside, by a port that
// stops answering or by a signal at any moment. Each must end with its
// message and status 1, the board reset where it can be, and the state file
// whole.
#include "access_signal.h"
#include "board_files.h"
#include "shim_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>

#include <sys/types.h>

#include <unistd.h>

namespace {

std::string with_dir(const std::string& dir, const std::string& arg) {
    return arg.find('@') == 0 ? dir + "/" + arg.substr(1) : arg;
}

struct PortCase {
    const char* name;
    const char* chip;
    std::vector<std::string> args;
};
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class PortStopsAnswering : public testing::TestWithParam<PortCase> {};

// The run as the shim answers it with the port failing from ioctl `fail_at`
// (0: never), and the shim's log.
RunResult run_failing(const PortCase& c, const std::string& dir, long fail_at, std::string* log) {
    TarnelRun call = ppdev_run({"-dev", "/dev/parport-test"});
    for (const std::string& a : c.args)
        call.args.push_back(with_dir(dir, a));
    unlink((dir + "/log").c_str());
    under_shim(call, {std::string("TARNEL_SHIM_CHIP=") + c.chip, "TARNEL_SHIM_LOG=" + dir + "/log",
                      "TARNEL_SHIM_FAIL_AT=" + std::to_string(fail_at)});
    const RunResult run = run_tarnel(call);
    *log = read_file(dir + "/log");
    return run;
}

// A pulled adapter at the first register access, in the middle of the run and
// at its last access: the run says so and fails, and touches the port no
// more but to release it.
TEST_P(PortStopsAnswering, EndsWithTheReasonAndStatus1) {
    const PortCase& c = GetParam();
    const std::string dir = make_temp_dir();
    write_file(dir + "/image.bin", pattern(2048));
    std::string log;
    ASSERT_EQ(run_failing(c, dir, 0, &log).status, 0) << log;
    const size_t at = log.find("PPRELEASE after ");
    ASSERT_NE(at, std::string::npos) << log;
    const long accesses = std::stol(log.substr(at + 16));
    // PPEXCL and PPCLAIM come first.
    for (const long n : {3L, 4L, 2 + accesses / 3, 2 + accesses / 2, 2 + accesses}) {
        SCOPED_TRACE("failing from ioctl " + std::to_string(n) + " of " +
                     std::to_string(2 + accesses));
        const RunResult run = run_failing(c, dir, n, &log);
        const std::string message =
            "error: parallel port /dev/parport-test stopped answering: Input/output error\n";
        ASSERT_GE(run.out.size(), message.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << run.out;
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(log.find("port gone at ioctl " + std::to_string(n) + "\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("ioctls failed 2\n"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PortStopsAnswering,
                         testing::Values(PortCase{"read", "AT89C2051", {"-r", "@dump.bin"}},
                                         PortCase{"erase_program_verify",
                                                  "AT89C2051",
                                                  {"-e", "-p", "@image.bin", "-v", "@image.bin"}},
                                         PortCase{"chip_information", "AT89C51", {"-i"}}),
                         [](const testing::TestParamInfo<PortCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

constexpr size_t full_size = 8192;

// A whole AT89C52 erased and programmed on the simulated board, over a chip
// that holds another image.
struct FullRun {
    std::string dir = make_temp_dir();
    std::string old_state;

    FullRun() {
        write_file(dir + "/old.bin", std::string(full_size, '\x5A'));
        write_file(dir + "/image.bin", pattern(full_size));
        const RunResult first = run_tarnel(ppdev_run(
            {"-sim", "AT89C52", "-simstate", dir + "/chip.state", "-p", dir + "/old.bin"}));
        EXPECT_EQ(first.status, 0) << first.out;
        old_state = read_file(dir + "/chip.state");
    }
    TarnelRun call() const {
        return ppdev_run({"-sim", "AT89C52", "-simstate", dir + "/chip.state", "-simtrace",
                          dir + "/trace.vcd", "-e", "-p", dir + "/image.bin"});
    }
};

class SignalAnyMoment : public testing::TestWithParam<int> {};

// From the run's first port access to well into programming: anywhere in the
// first half of a whole run's accesses, the same points on any machine.
TEST_P(SignalAnyMoment, StopsWithBoardResetAndStateWhole) {
    const int signal = GetParam();
    FullRun full;
    const RunResult whole = run_signalled_at_access(full.call(), signal, 0);
    ASSERT_EQ(whole.status, 0) << whole.out;
    const int64_t accesses = accesses_of_last_run();
    ASSERT_GT(accesses, 10000);
    std::mt19937 random(static_cast<unsigned>(signal));
    for (int round = 0; round < 6; ++round) {
        const uint64_t half = static_cast<uint64_t>(accesses / 2);
        const int64_t access = round == 0 ? 1 : 1 + static_cast<int64_t>(random() % half);
        SCOPED_TRACE("signal at port access " + std::to_string(access) + " of " +
                     std::to_string(accesses));
        write_file(full.dir + "/chip.state", full.old_state);
        unlink((full.dir + "/trace.vcd").c_str());
        const RunResult run = run_signalled_at_access(full.call(), signal, access);
        // The last line says what the signal cut off: nothing yet, the
        // erase, or one byte of the programming.
        const size_t last = run.out.rfind('\n', run.out.size() - 2);
        const std::string line = run.out.substr(last == std::string::npos ? 0 : last + 1);
        unsigned at = 0;
        const bool programming =
            std::sscanf(line.c_str(), "error: interrupted while programming byte 0x%4X;", &at) == 1;
        EXPECT_TRUE(line == "error: interrupted\n" ||
                    line == "error: interrupted while erasing; the flash is partly erased\n" ||
                    (programming && line.find("; the flash is partly programmed\n") != std::string::npos))
            << run.out;
        EXPECT_EQ(run.status, 1);

        // Nothing powered once the board was touched at all.
        const std::string trace = read_file(full.dir + "/trace.vcd");
        EXPECT_NE(last_level(trace, "vcc"), 1);
        EXPECT_NE(last_level(trace, "vpp_12v"), 1);
        EXPECT_NE(last_level(trace, "rst_vpp"), 1);

        // The old chip, or the erased one as far programmed as the run got.
        const std::string state = read_file(full.dir + "/chip.state");
        if (state == full.old_state)
            continue;
        const std::vector<uint8_t> flash = flash_in_state(state, full_size);
        const std::string image = pattern(full_size);
        size_t done = 0;
        while (done < full_size && flash[done] == static_cast<uint8_t>(image[done]))
            ++done;
        for (size_t i = done; i < full_size; ++i)
            ASSERT_EQ(flash[i], 0xFF) << "byte " << i << " after the cut at " << done;
        // And the file loads again.
        const RunResult reload =
            run_tarnel(ppdev_run({"-sim", "AT89C52", "-simstate", full.dir + "/chip.state", "-i"}));
        EXPECT_EQ(reload.status, 0) << reload.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAnyMoment,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& param_info) {
                             return std::string(sigabbrev_np(param_info.param));
                         });

// Loading a HEX file of 100 MB touches no primitive for a second or more; an
// interruption stops it at once all the same, before any action. The signal
// comes a tenth of the way into the file, and the run must read no more than
// a little of the rest.
TEST(InterruptWhileLoading, HugeHexFileStopsTheRun) {
    const std::string dir = make_temp_dir();
    const std::string image = dir + "/image.hex";
    constexpr long long mb = 1 << 20;
    {
        // The bytes 00 to 0F at address 0, over and over.
        const std::string record = ":10000000000102030405060708090A0B0C0D0E0F78\n";
        std::string block;
        while (block.size() < mb)
            block += record;
        FILE* f = std::fopen(image.c_str(), "wb");
        ASSERT_TRUE(f);
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_GE(std::fputs(":00000001FF\n", f), 0);
        ASSERT_EQ(std::fclose(f), 0);
    }
    TarnelRun call =
        ppdev_run({"-sim", "AT89C2051", "-simtrace", dir + "/trace.vcd", "-ph", image});
    const RunResult whole = run_tarnel(call);
    ASSERT_EQ(whole.status, 0) << whole.out;
    call.signal = SIGINT;
    call.signal_when = [](pid_t pid) { return bytes_read(pid) >= 10 * mb; };
    const RunResult run = run_tarnel(call);
    unlink(image.c_str());
    EXPECT_GE(run.read_at_signal, 10 * mb);
    EXPECT_LT(run.read_at_end - run.read_at_signal, mb)
        << run.read_at_signal << " bytes read at the signal, " << run.read_at_end << " in all";
    const std::string suffix = "error: interrupted\n";
    ASSERT_GE(run.out.size(), suffix.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - suffix.size()), suffix) << run.out;
    EXPECT_EQ(run.out.find("filesize"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(board_lines_at_rest(lines_from_trace(read_file(dir + "/trace.vcd"))));
}

// A signal the run was started with ignored (nohup, a background job of a
// shell without job control) does not stop it.
struct IgnoredCase {
    const char* name;
    int signal;
    const char* launcher;
};
void PrintTo(const IgnoredCase& c, std::ostream* os) {
    *os << c.name;
}

class InheritedIgnore : public testing::TestWithParam<IgnoredCase> {};

// The signal comes from within, at a port access well into the run (through
// ppdev, as the launcher needs the built binary).
TEST_P(InheritedIgnore, RunCompletes) {
    const IgnoredCase& c = GetParam();
    FullRun full;
    TarnelRun call = ppdev_run({"-dev", "/dev/parport-test", "-e", "-p", full.dir + "/image.bin"});
    under_shim(call, {"TARNEL_SHIM_CHIP=AT89C52", "TARNEL_SHIM_STATE=" + full.dir + "/chip.state",
                      "TARNEL_SHIM_SIGNAL_AT=20000:" + std::to_string(c.signal)});
    if (c.launcher)
        call.launcher = c.launcher;
    else
        call.ignored = {c.signal};
    const RunResult run = run_tarnel(call);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string image = pattern(full_size);
    EXPECT_EQ(flash_in_state(read_file(full.dir + "/chip.state"), full_size),
              std::vector<uint8_t>(image.begin(), image.end()));
}

INSTANTIATE_TEST_SUITE_P(Signals, InheritedIgnore,
                         testing::Values(IgnoredCase{"nohup", SIGHUP, "/usr/bin/nohup"},
                                         IgnoredCase{"SIGINT", SIGINT, nullptr},
                                         IgnoredCase{"SIGQUIT", SIGQUIT, nullptr},
                                         IgnoredCase{"SIGTERM", SIGTERM, nullptr}),
                         [](const testing::TestParamInfo<IgnoredCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

} // namespace
