// -trace on the simulated port: the registers it records are the ones the
// board's own trace records for the same run, at the same moments.
#include "scratch_test.h"
#include "sim_output.h"
#include "vcd_registers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

class PortTrace : public ScratchTest {};

TEST_F(PortTrace, RegistersMatchTheBoardsOwnTrace) {
    write_file(path("fw.bin"), random_bytes(40, 3));
    write_file(path("broken.sim"), "chip empty\nfault data_line 4 open\n");
    struct Case {
        const char* sim;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"AT89C2051", {"-i"}, 0},
        // Programming on each pin count and programming voltage.
        {"AT89C2051", {"-e", "-p", "fw.bin", "-v", "fw.bin"}, 0},
        {"AT89C4051-5", {"-e", "-p", "fw.bin", "-v", "fw.bin"}, 0},
        {"AT89C52", {"-e", "-p", "fw.bin", "-v", "fw.bin"}, 0},
        {"AT89C52-5", {"-e", "-p", "fw.bin", "-v", "fw.bin"}, 0},
        {"AT89C4051-5", {"-r", "dump.bin"}, 0},
        {"AT89C51", {"-check"}, 0},
        {"empty", {"-check", "-simstate", "broken.sim"}, 1},
        {"absent", {"-i"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        std::vector<std::string> args = {"-sim",     c.sim,       "-trace",
                                         "port.vcd", "-simtrace", "board.vcd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << r.out;
        const std::string port = read_file(path("port.vcd"));
        const std::string board = read_file(path("board.vcd"));
        EXPECT_NE(port.find("$timescale 100ns $end"), std::string::npos);
        EXPECT_NE(
            port.find("$comment port: the simulated board (-sim " + std::string(c.sim) + ") $end"),
            std::string::npos);
        const std::vector<RegisterChange> changes = register_changes(port);
        EXPECT_GE(changes.size(), 2u); // a control write and a status read at least
        EXPECT_TRUE(changes == register_changes(board))
            << "the port trace differs from the board's";
        // Wire by wire, from the board's values at the start.
        const auto wires = register_wires(port);
        EXPECT_EQ(wires.size(), 24u);
        EXPECT_TRUE(wires == register_wires(board));
        // Both end at the run's end on the board's clock.
        EXPECT_EQ(port.substr(port.rfind('#')), board.substr(board.rfind('#')));
    }
}

TEST_F(PortTrace, RefusedBeforeTheBoardOrLeftOutByADryRun) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-sim", "AT89C2051", "-e", "-trace", "no/such/t.vcd"},
         "error: cannot write trace file no/such/t.vcd: "},
        {{"-sim", "AT89C2051", "-simtrace", "t.vcd", "-trace", "t.vcd", "-e"},
         "error: t.vcd is named by both -simtrace and -trace\n"},
        {{"-sim", "AT89C2051", "-trace", "s.sim", "-simstate", "s.sim", "-i"},
         "error: s.sim is named by both -trace and -simstate\n"},
    };
    // A dry run writes no file, this one neither.
    const RunResult dry = run({"-sim", "AT89C52", "-n", "-e", "-trace", "t.vcd"});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(access(path("t.vcd").c_str(), F_OK), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(r.out.find("Signature"), std::string::npos);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(access(path("t.vcd").c_str(), F_OK), 0);
    }
}

} // namespace
