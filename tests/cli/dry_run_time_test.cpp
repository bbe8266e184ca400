// The time a dry run gives against the time the run it stands for then
// takes on the simulated board, whose clock runs as the chip's own timing.
#include "scratch_test.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using DryRun = ScratchTest;

// The seconds of "would take about S s on the board", the dry run's last line.
double estimate_of(const std::string& out) {
    const std::string before = "would take about ";
    const size_t at = out.rfind(before);
    if (at == std::string::npos || out.compare(out.size() - 16, 16, " s on the board\n") != 0)
        return -1;
    return std::atof(out.c_str() + at + before.size());
}

TEST_F(DryRun, GivesTheTimeTheRunTakes) {
    for (const char* sim : {"AT89C1051-5", "AT89C2051", "AT89C51-5", "AT89C52"}) {
        SCOPED_TRACE(sim);
        write_file(path("s.sim"), std::string("chip ") + sim + "\n");
        ASSERT_EQ(run({"-sim", sim, "-simstate", "s.sim", "-r", "blank.bin"}).status, 0);
        const size_t size = read_file(path("blank.bin")).size();
        write_file(path("random.bin"), random_bytes(size, 3));
        // Code in the first half, erased bytes after it.
        write_file(path("half.bin"), random_bytes(size / 2, 4) + std::string(size / 2, '\xFF'));
        // A serial number and a table in the erased half.
        const int end = static_cast<int>(size);
        write_file(path("patch.hex"), data_record(end - 0x100, random_bytes(12, 5)) +
                                          data_record(end - 4, "\x12\x34\x56\x78") +
                                          ":00000001FF\n");
        ASSERT_EQ(run({"-sim", sim, "-simstate", "s.sim", "-e", "-p", "half.bin"}).status, 0);
        const std::string programmed = read_file(path("s.sim"));
        const std::vector<std::string> runs[] = {
            {"-e", "-p", "random.bin", "-v", "random.bin"},
            {"-e", "-p", "half.bin"},
            {"-ph", "patch.hex", "-vh", "patch.hex"},
            {"-r", "back.bin"},
            {"-v", "half.bin"},
        };
        for (const auto& actions : runs) {
            SCOPED_TRACE(testing::PrintToString(actions));
            write_file(path("s.sim"), programmed);
            std::vector<std::string> args = {"-sim", sim, "-simstate", "s.sim"};
            args.insert(args.end(), actions.begin(), actions.end());
            std::vector<std::string> dry = args;
            dry.push_back("-n");
            const RunResult said = run(dry);
            EXPECT_EQ(said.status, 0) << said.out;
            const double estimate = estimate_of(said.out);
            args.insert(args.end(), {"-simtrace", "t.vcd"});
            const RunResult real = run(args);
            EXPECT_EQ(real.status, 0) << real.out;
            const double took = static_cast<double>(trace_end(read_file(path("t.vcd")))) / 1e7;
            EXPECT_GT(took, 0.025); // long enough for the three decimals to hold 2 %
            EXPECT_NEAR(estimate, took, took * 0.02) << said.out;
        }
    }
}

} // namespace
