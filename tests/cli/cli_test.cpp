/*
 * Runs tarnel with given argument lists and compares its output and exit status with text put
 * together here. The tests are mostly tables: a loop takes a row, hands its arguments to
 * run_tarnel and checks the RunResult, while SCOPED_TRACE names the row if a check fails. The
 * usage text and the chip lines are built at the top and shared between tests. The last test alone
 * keeps state between runs: it programs a simulated chip in a temporary folder, copies the state
 * file's contents, and needs its refused runs to come before the one that erases the chip.
 */
#include "sim_output.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first line is the same one that --version prints alone. TARNEL_VERSION is fixed when this
// test is built, so the test and the tarnel it runs must come from the same version.
const std::string usage = std::string("tarnel ") + TARNEL_VERSION +
                          ", FP51 flash programmer software\n" + usage_head +
                          "Free software under the MIT licence; see the file LICENSE (installed: "
                          "/usr/share/doc/tarnel/copyright).\n"
                          "This program comes with ABSOLUTELY NO WARRANTY.\n" +
                          usage_options;

// The usage text up to the options this project adds.
std::string usage_part(const std::string& out) {
    // An output shorter than the usage is returned whole, since substr cuts the count to what is
    // there; the comparison then fails with a readable difference instead of an exception.
    return out.substr(0, usage.size());
}

// The signature is passed as text because the bytes are printed without leading zeros: a last byte
// of 5 shows as "5". The blank before the final line end is part of the output. An empty socket,
// with "0 0 0", "", 0 and 0, gives "Chiptype = , Vpp = 0 Volt, flash size = 0 bytes ".
std::string chip_lines(const char* sig, const char* name, int volts, int size) {
    return std::string("Signature Bytes: ") + sig + "\nChiptype = " + name +
           ", Vpp = " + std::to_string(volts) + " Volt, flash size = " + std::to_string(size) +
           " bytes \n";
}

TEST(CommandLine, HelpPrintsTheUsageWithStatus0) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-help"}, {"-sim", "AT89C2051", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = run_tarnel(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(usage_part(r.out), usage);
    }
}

// Messages come first and the usage text after them. An error outranks a request for help: "-x
// --help" ends with 1, although --help alone ends with 0.
TEST(CommandLine, UsageAndOptionErrorsEndWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string messages; // before the usage text
    };
    // The empty command line has no message of its own but still counts as an error. In "-p -sim"
    // both options are reported, because -sim is not swallowed as the file name of -p.
    const Case cases[] = {
        {{}, ""},
        {{"-x", "--help"}, "error: unknown argument '-x'.\n"},
        {{"-sim", "AT89C2051", "-io"}, "error: -io needs argument.\n"},
        {{"-io", "378h"}, "error: -io needs numeric argument.\n"},
        {{"-sim", "AT89C2051", "-r", "x", "-vh"}, "error: -v needs filename.\n"},
        {{"-p", "-sim"}, "error: -p needs filename.\nerror: -sim needs chip type.\n"},
        {{"-sim", "AT89C2051", "-rh"}, "error: -rh needs filename.\n"},
        {{"-sim", "absent", "-t", "-e"},
         "error: -t runs the timing self-test alone; it does not go with -e.\n"},
        {{"-sim", "AT89C2051", "-p", "a.bin", "-ph", "a.hex"},
         "error: -p and -ph both name the file to program.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_tarnel(c.args);
        EXPECT_EQ(r.status, 1);
        // Must stop the test here: the substr below starts at messages.size() and throws if the
        // output is shorter than that. Equal lengths are fine and leave an empty rest.
        ASSERT_GE(r.out.size(), c.messages.size());
        EXPECT_EQ(r.out.substr(0, c.messages.size()), c.messages);
        EXPECT_EQ(usage_part(r.out.substr(c.messages.size())), usage);
    }
}

TEST(CommandLine, VersionLine) {
    const RunResult r = run_tarnel({"--version"});
    EXPECT_EQ(r.status, 0);
    // Compares the whole output, so a usage text after the version line would fail the test.
    EXPECT_EQ(r.out,
              std::string("tarnel ") + TARNEL_VERSION + ", FP51 flash programmer software\n");
}

TEST(CommandLine, UnknownSimTypeNamesTheKnownOnes) {
    const RunResult r = run_tarnel({"-sim", "AT89C2052", "-i"});
    EXPECT_EQ(r.status, 1);
    const std::string first = "error: unknown chip type 'AT89C2052' for -sim.\n";
    ASSERT_EQ(r.out.substr(0, first.size()), first);
    const size_t usage_at = r.out.find(usage);
    // Without this stop, npos would make the cut below run to the end of the output.
    ASSERT_NE(usage_at, std::string::npos);
    // Only the text between the error line and the usage is searched, so a chip name that stands
    // in the usage text cannot pass for one in the list.
    const std::string names = r.out.substr(first.size(), usage_at - first.size());
    for (const char* name : {"AT89C1051", "AT89C4051-5", "AT89C52", "empty", "absent"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
}

// The real port: refused on a machine without port rights, or nothing
// there when the rights are granted (CI may run as root).
TEST(CommandLine, DirectPortWithoutBoard) {
    // F_OK asks whether the device exists, not whether this user may open it, so the test is
    // skipped in both cases.
    if (access("/dev/parport0", F_OK) == 0)
        GTEST_SKIP() << "a bare run takes /dev/parport0 here";
    const RunResult r = run_tarnel({"-i"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The reason
    // after the colon is left open because it depends on the machine.
    const bool refused = r.out.rfind("error: cannot get access to I/O ports 0x378-0x37A: ", 0) == 0;
    const bool absent = r.out.rfind("error: FP51 hardware not found\n", 0) == 0;
    EXPECT_TRUE(refused || absent) << r.out;
    // Exactly two line ends mean that the search for the first one below succeeds and that the
    // hint is the whole second line.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "hint: tried the port at 0x378; tarnel -ports lists the ports of this machine\n");
}

TEST(SimulatedBoard, IdentifiesEveryChip) {
    struct Case {
        const char* type;
        std::string out;
        int status;
    };
    // The third signature byte tells the two voltages apart: FF goes with 12 V, 5 with 5 V. The
    // printed name has no "-5", so both variants of a chip share it. An empty socket still gets
    // its chip lines before the refusal; an absent board gets none.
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
        {"empty", chip_lines("0 0 0", "", 0, 0) + not_recognised, 1},
        {"absent", "error: FP51 hardware not found\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // -i asks for nothing more: the same lines come without it.
        for (auto args : {std::vector<std::string>{"-sim", c.type, "-i"},
                          std::vector<std::string>{"-sim", c.type}}) {
            const RunResult r = run_tarnel(args);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, c.status);
        }
    }
    // -F takes an empty socket as the seed did: the chip lines alone.
    const RunResult forced = run_tarnel({"-sim", "empty", "-F"});
    // The same socket without -F adds the not_recognised text and ends with 1, as the table above
    // expects.
    EXPECT_EQ(forced.out, chip_lines("0 0 0", "", 0, 0));
    EXPECT_EQ(forced.status, 0);
}

} // namespace

namespace {

const std::string giveio_refused =
    "error: -install and -remove manage the Windows GIVEIO driver; there is none here.\n";

TEST(CommandLine, RunsThatEndBeforeTheBoard) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // The "absent" row shows that the self-test does not open the board, as that would end in
    // "hardware not found" and status 1. At 10000000 Hz a tick is 100 ns, so the expected 100 us
    // are 1000 ticks.
    const Case cases[] = {
        // The virtual clock makes the self-test exact; it needs no board.
        {{"-sim", "AT89C2051", "-t"}, "PerFreq: 10000000 Hz\nDiff: 100 us\n", 0},
        {{"-sim", "absent", "-t"}, "PerFreq: 10000000 Hz\nDiff: 100 us\n", 0},
        // No GIVEIO on this system: refused before any port is touched.
        {{"-remove"}, giveio_refused, 1},
        {{"-remove", "-sim", "AT89C2051", "-e"}, giveio_refused, 1},
        {{"-sim", "AT89C2051", "-install", "-e"}, giveio_refused, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_tarnel(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

} // namespace

namespace {

// Returns the sorted names, as readdir promises no order. Names with a leading dot are left out,
// which drops "." and ".." but hidden files too. A folder that cannot be opened gives an empty
// list.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Command lines refused before the board is opened: the chip in the state
// file and every file in the folder keep what they held.
TEST(CommandLine, RefusedBeforeTheChip) {
    const std::string dir = make_temp_dir();
    // No byte of this content may be 00: as a plain literal it would end there, here and in the
    // comparison further down.
    write_file(dir + "/fw.bin", "\x12\x34\x56");
    // The chip has to hold data before the refused runs, so that an -e that slips through changes
    // the state file. The later checks rest on this run, hence the ASSERT.
    ASSERT_EQ(
        run_tarnel({"-sim", "AT89C2051", "-simstate", "s.sim", "-e", "-p", "fw.bin"}, dir).status,
        0);
    const std::string chip = read_file(dir + "/s.sim");
    // In sorted order, as names_in returns them.
    const std::vector<std::string> files = {"fw.bin", "s.sim"};
    ASSERT_EQ(names_in(dir), files);
    // The complete help output, not just the part held in usage, so that the runs below can be
    // compared to the last character.
    const std::string usage_text = run_tarnel({"--help"}).out;

    const std::string two_ports = "error: -sim, -dev and -io each choose the port; give one.\n";
    // Each row runs with -simstate, so a row without a usable -sim gets this message as well. That
    // includes "-sim -e", where the chip type is missing.
    const std::string sim_only =
        "error: -simstate works on the simulated board; it goes only with -sim.\n";
    auto unknown = [](const char* arg) {
        return std::string("error: unknown argument '") + arg + "'.\n";
    };
    // The value is quoted as typed, with its sign or leading blank. The upper limit is FFFD
    // because three registers are needed: FFFD + 2 is FFFF, while FFFE + 2 would be 10000.
    auto not_a_port = [](const char* value) {
        return std::string("error: -io ") + value +
               " is not a parallel port address (100 to FFFD).\n";
    };
    struct Case {
        std::vector<std::string> args; // after -simstate s.sim
        std::string messages;
        bool usage; // the usage text follows the messages
    };
    // Nearly all rows carry -e, so a command line accepted by mistake would erase the chip and
    // show in s.sim. Messages about single arguments come in command line order; those about the
    // combination follow, as in the row with "-io 1", "-dev x" and "-P".
    const Case cases[] = {
        // Arguments that are no option, each named, in order.
        {{"-sim", "AT89C2051", "-e", "-P", "fw.bin"}, unknown("-P") + unknown("fw.bin"), true},
        {{"-sim", "AT89C2051", "-e", "--program", "fw.bin"},
         unknown("--program") + unknown("fw.bin"),
         true},
        {{"-sim", "AT89C2051", "-e", "-p=fw.bin"}, unknown("-p=fw.bin"), true},
        {{"-sim", "AT89C2051", "-V", "fw.bin", "-e"}, unknown("-V") + unknown("fw.bin"), true},
        {{"fw.bin", "-sim", "AT89C2051", "-e"}, unknown("fw.bin"), true},
        // A value that is an option name is a missing value; the name is an
        // option of its own.
        {{"-sim", "AT89C2051", "-r", "-e"}, "error: -r needs filename.\n", true},
        {{"-sim", "AT89C2051", "-e", "-p", "-i"}, "error: -p needs filename.\n", true},
        {{"-sim", "AT89C2051", "-e", "-v", "-l", "4"},
         "error: -v needs filename.\nerror: -l needs lock bits 1, 2 or 3.\n",
         true},
        {{"-sim", "-e"}, "error: -sim needs chip type.\n" + sim_only, true},
        {{"-sim", "AT89C2051", "-e", "-ph", "-simtrace", "t.vcd"},
         "error: -ph needs filename.\n",
         true},
        // Lock bits: the digits 1, 2 and 3 only.
        {{"-sim", "AT89C2051", "-e", "-l", "4"}, "error: -l needs lock bits 1, 2 or 3.\n", true},
        {{"-sim", "AT89C2051", "-e", "-l", "abc"}, "error: -l needs lock bits 1, 2 or 3.\n", true},
        {{"-sim", "AT89C2051", "-e", "-l", "12x"}, "error: -l needs lock bits 1, 2 or 3.\n", true},
        {{"-sim", "AT89C2051", "-e", "-l", ""}, "error: -l needs lock bits 1, 2 or 3.\n", true},
        {{"-sim", "AT89C2051", "-e", "-l"}, "error: -l needs parameter.\n", true},
        // Port addresses whose three registers are not all in 100 to FFFF.
        {{"-e", "-io", "0"}, not_a_port("0") + sim_only, true},
        {{"-e", "-io", "60"}, not_a_port("60") + sim_only, true},
        {{"-e", "-io", "FF"}, not_a_port("FF") + sim_only, true},
        {{"-e", "-io", "FFFE"}, not_a_port("FFFE") + sim_only, true},
        {{"-e", "-io", "FFFF"}, not_a_port("FFFF") + sim_only, true},
        {{"-e", "-io", "10000"}, not_a_port("10000") + sim_only, true},
        {{"-e", "-io", "10378"}, not_a_port("10378") + sim_only, true},
        {{"-e", "-io", "123456789"}, not_a_port("123456789") + sim_only, true},
        {{"-e", "-io", "-1"}, not_a_port("-1") + sim_only, true},
        {{"-e", "-io", "+378"}, not_a_port("+378") + sim_only, true},
        {{"-e", "-io", " -0x378"}, not_a_port(" -0x378") + sim_only, true},
        {{"-e", "-io", "378h"}, "error: -io needs numeric argument.\n" + sim_only, true},
        {{"-e", "-io", ""}, "error: -io needs numeric argument.\n" + sim_only, true},
        {{"-e", "-io", "-"}, "error: -io needs numeric argument.\n" + sim_only, true},
        // One port only.
        {{"-sim", "AT89C2051", "-dev", "/dev/parport0", "-e"}, two_ports, true},
        {{"-sim", "AT89C2051", "-io", "378", "-e"}, two_ports, true},
        {{"-dev", "/dev/parport0", "-io", "378", "-e"}, two_ports + sim_only, true},
        {{"-io", "378", "-sim", "AT89C2051", "-dev", "/dev/parport0"}, two_ports, true},
        {{"-sim", "AT89C2051", "-io", "1", "-dev", "x", "-P"},
         not_a_port("1") + unknown("-P") + two_ports,
         true},
        // No GIVEIO here.
        {{"-sim", "AT89C2051", "-e", "-install"},
         "error: -install and -remove manage the Windows GIVEIO driver; there is none here.\n",
         false},
        {{"-sim", "AT89C2051", "-remove", "-e", "-p", "fw.bin"},
         "error: -install and -remove manage the Windows GIVEIO driver; there is none here.\n",
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-simstate", "s.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = run_tarnel(args, dir);
        // The parentheses are needed because + binds tighter than ?:.
        EXPECT_EQ(r.out, c.messages + (c.usage ? usage_text : ""));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir + "/s.sim"), chip);
        EXPECT_EQ(read_file(dir + "/fw.bin"), "\x12\x34\x56");
        // Catches files that a refused run creates, such as t.vcd from the -simtrace row.
        EXPECT_EQ(names_in(dir), files);
    }

    // The check sees a run that does reach the chip.
    EXPECT_EQ(run_tarnel({"-simstate", "s.sim", "-sim", "AT89C2051", "-e"}, dir).status, 0);
    // Has to stay after the loop: from here on the state file no longer matches the copy in chip.
    EXPECT_NE(read_file(dir + "/s.sim"), chip);
    // The quotes keep a folder path with blanks together as one word for the shell.
    const std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
