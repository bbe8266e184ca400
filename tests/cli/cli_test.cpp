#include "run_tarnel.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const std::string usage = std::string("tarnel ") + TARNEL_VERSION +
                          ", FP51 flash programmer software\n" + usage_head +
                          "Free software under the MIT licence; see the file LICENSE.\n"
                          "This program comes with ABSOLUTELY NO WARRANTY.\n" +
                          usage_options;

// The usage text up to the options this project adds.
std::string usage_part(const std::string& out) {
    return out.substr(0, usage.size());
}

std::string chip_lines(const char* sig, const char* name, int volts, int size) {
    return std::string("Signature Bytes: ") + sig + "\nChiptype = " + name +
           ", Vpp = " + std::to_string(volts) + " Volt, flash size = " + std::to_string(size) +
           " bytes \n";
}

TEST(CommandLine, UsageAndOptionErrorsEndWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string messages; // before the usage text
    };
    const Case cases[] = {
        {{}, ""},
        {{"--help"}, ""},
        {{"-sim", "AT89C2051", "--help"}, ""},
        {{"-sim", "AT89C2051", "-io"}, "error: -io needs argument.\n"},
        {{"-sim", "AT89C2051", "-io", "378h"}, "error: -io needs numeric argument.\n"},
        {{"-sim", "AT89C2051", "-r", "x", "-vh"}, "error: -v needs filename.\n"},
        {{"-p", "-sim"}, "error: -sim needs chip type.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_tarnel(c.args);
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.out.size(), c.messages.size());
        EXPECT_EQ(r.out.substr(0, c.messages.size()), c.messages);
        EXPECT_EQ(usage_part(r.out.substr(c.messages.size())), usage);
    }
}

TEST(CommandLine, VersionLine) {
    const RunResult r = run_tarnel({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              std::string("tarnel ") + TARNEL_VERSION + ", FP51 flash programmer software\n");
}

TEST(CommandLine, UnknownSimTypeNamesTheKnownOnes) {
    const RunResult r = run_tarnel({"-sim", "AT89C2052", "-i"});
    EXPECT_EQ(r.status, 1);
    const std::string first = "error: unknown chip type 'AT89C2052' for -sim.\n";
    ASSERT_EQ(r.out.substr(0, first.size()), first);
    const size_t usage_at = r.out.find(usage);
    ASSERT_NE(usage_at, std::string::npos);
    const std::string names = r.out.substr(first.size(), usage_at - first.size());
    for (const char* name : {"AT89C1051", "AT89C4051-5", "AT89C52", "empty", "absent"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
}

// The real port: refused on a machine without port rights, or nothing
// there when the rights are granted (CI may run as root).
TEST(CommandLine, DirectPortWithoutBoard) {
    const RunResult r = run_tarnel({"-i"});
    EXPECT_EQ(r.status, 1);
    const bool refused = r.out.rfind("error: cannot get access to I/O ports 0x378-0x37A: ", 0) == 0;
    const bool absent = r.out == "error: FP51 hardware not found\n";
    EXPECT_TRUE(refused || absent) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(SimulatedBoard, IdentifiesEveryChip) {
    struct Case {
        const char* type;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"AT89C1051", chip_lines("1E 11 FF", "AT89C1051", 12, 1024), 0},
        {"AT89C1051-5", chip_lines("1E 11 5", "AT89C1051", 5, 1024), 0},
        {"AT89C2051", chip_lines("1E 21 FF", "AT89C2051", 12, 2048), 0},
        {"AT89C2051-5", chip_lines("1E 21 5", "AT89C2051", 5, 2048), 0},
        {"AT89C4051", chip_lines("1E 41 FF", "AT89C4051", 12, 4096), 0},
        {"AT89C4051-5", chip_lines("1E 41 5", "AT89C4051", 5, 4096), 0},
        {"AT89C51", chip_lines("1E 51 FF", "AT89C51", 12, 4096), 0},
        {"AT89C51-5", chip_lines("1E 51 5", "AT89C51", 5, 4096), 0},
        {"AT89C52", chip_lines("1E 52 FF", "AT89C52", 12, 8192), 0},
        {"AT89C52-5", chip_lines("1E 52 5", "AT89C52", 5, 8192), 0},
        {"empty", chip_lines("0 0 0", "", 0, 0), 0},
        {"absent", "error: FP51 hardware not found\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // -i is not an option of its own: the same lines come without it.
        for (auto args : {std::vector<std::string>{"-sim", c.type, "-i"},
                          std::vector<std::string>{"-sim", c.type, "-x", "foo"}}) {
            const RunResult r = run_tarnel(args);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, c.status);
        }
    }
}

} // namespace

namespace {

TEST(CommandLine, RunsThatEndBeforeTheBoard) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        // The virtual clock makes the self-test exact; it needs no board.
        {{"-sim", "AT89C2051", "-t"}, "PerFreq: 10000000 Hz\nDiff: 100 us\n", 0},
        {{"-sim", "absent", "-t", "-e"}, "PerFreq: 10000000 Hz\nDiff: 100 us\n", 0},
        // Not the NT family: nothing to remove, and no port is touched.
        {{"-remove"}, "", 0},
        {{"-remove", "-sim", "AT89C2051", "-e"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_tarnel(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

} // namespace
