// -dev: the ppdev path's errors, its option, and that the port is claimed
// exclusively and released on every way out of a run. None of this needs the
// board model: the errors come before the board, and the release must happen
// whatever the board answers.
#include "shim_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string usage_text() {
    return run_tarnel({"--help"}).out;
}

// The shim's log without the decoded lines, which depend on the board.
std::vector<std::string> calls_in(const std::string& log) {
    std::vector<std::string> calls;
    for (const std::string& line : lines_of(log))
        if (line.rfind("lines ", 0) != 0)
            calls.push_back(line.rfind("PPRELEASE", 0) == 0 ? "PPRELEASE" : line);
    return calls;
}

struct ErrorCase {
    const char* name;
    const char* device;
    const char* shim_failure; // null: the real system answers
    const char* expected;
    std::vector<std::string> expected_calls;
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const modules_hint =
    "(the ppdev and parport_pc modules must be loaded: modprobe ppdev parport_pc)";
const char* const busy_hint =
    "(the port is busy: another driver such as lp holds it (modprobe -r lp)";

class PpdevError : public testing::TestWithParam<ErrorCase> {};

TEST_P(PpdevError, NamesDeviceAndReasonAndEndsWithStatus1) {
    const ErrorCase& c = GetParam();
    const std::string dir = make_temp_dir();
    TarnelRun call = ppdev_run({"-dev", c.device, "-i"});
    if (c.shim_failure)
        under_shim(call, {std::string("TARNEL_SHIM_FAIL=") + c.shim_failure,
                          "TARNEL_SHIM_LOG=" + dir + "/log"});
    const RunResult run = run_tarnel(call);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.status, 1);
    if (c.shim_failure) {
        EXPECT_EQ(calls_in(read_file(dir + "/log")), c.expected_calls);
    }
}

// The error, then the line that names what was tried and -ports.
std::string line(const char* device, const char* reason, const char* hint) {
    return std::string("error: cannot open parallel port ") + device + ": " + reason + " " + hint +
           "\nhint: tried " + device + " through ppdev; tarnel -ports lists the ports of this machine\n";
}

const std::string missing =
    line("/dev/tarnel-no-such-device", "No such file or directory", modules_hint);
const std::string not_ppdev =
    "error: /dev/null is a memory device (null, zero, full, random), not a parallel port: it "
    "cannot drive the board (tarnel -ports lists the ports)\n";
const std::string denied = line("/dev/parport-test", "Permission denied",
                                "(the user must be in the lp group or the device's group; "
                                "the device's group is root)");
const std::string no_driver = line("/dev/parport-test", "No such device or address", modules_hint);
const std::string no_device = line("/dev/parport-test", "No such device", modules_hint);
const std::string claimed_elsewhere =
    line("/dev/parport-test", "No such device or address",
         (std::string(busy_hint) + ", or no port stands behind this device)").c_str());
const std::string busy_open =
    line("/dev/parport-test", "Device or resource busy", (std::string(busy_hint) + ")").c_str());

INSTANTIATE_TEST_SUITE_P(
    Errors, PpdevError,
    testing::Values(
        ErrorCase{"missing_device", "/dev/tarnel-no-such-device", nullptr, missing.c_str(), {}},
        ErrorCase{"not_a_parallel_port", "/dev/null", nullptr, not_ppdev.c_str(), {}},
        ErrorCase{"permission_denied",
                  "/dev/parport-test",
                  "open:EACCES",
                  denied.c_str(),
                  {"open failed"}},
        ErrorCase{"modules_not_loaded",
                  "/dev/parport-test",
                  "open:ENXIO",
                  no_driver.c_str(),
                  {"open failed"}},
        ErrorCase{"no_ppdev_driver",
                  "/dev/parport-test",
                  "open:ENODEV",
                  no_device.c_str(),
                  {"open failed"}},
        // Another driver registered on the port: the exclusive claim is refused,
        // and the descriptor must not be left open.
        ErrorCase{"port_held_by_lp",
                  "/dev/parport-test",
                  "PPCLAIM:ENXIO",
                  claimed_elsewhere.c_str(),
                  {"open", "PPEXCL", "PPCLAIM failed", "close"}},
        ErrorCase{
            "device_busy", "/dev/parport-test", "open:EBUSY", busy_open.c_str(), {"open failed"}}),
    [](const testing::TestParamInfo<ErrorCase>& param_info) {
        return std::string(param_info.param.name);
    });

// On a machine where the test does not run as root, a ppdev device the user
// may not open gives the real permission error, with the group to join.
TEST(PpdevPermission, RealDeviceWithoutRightsNamesItsGroup) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens any file";
    const std::string device = "/dev/parport0";
    struct stat st {};
    if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != 99 ||
        access(device.c_str(), R_OK | W_OK) == 0)
        GTEST_SKIP() << "needs a parallel port device this user may not open";
    const RunResult run = run_tarnel({"-dev", device, "-i"});
    EXPECT_EQ(run.out.rfind("error: cannot open parallel port " + device +
                                ": Permission denied (the user must be in the lp group or the "
                                "device's group; the device's group is ",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.status, 1);
}

// With no port named, the first parport's device when the system has one: a
// user of the lp group reaches the board with a bare `tarnel -i`. -io names
// the direct port, and then ppdev is not tried.
TEST(PpdevDefault, FirstParportWhenItExists) {
    const std::string dir = make_temp_dir();
    struct Case {
        std::vector<std::string> args;
        bool through_ppdev;
    };
    const Case cases[] = {{{"-i"}, true}, {{"-io", "378", "-i"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TarnelRun call = ppdev_run(c.args);
        under_shim(call, {"TARNEL_SHIM_DEVICE=/dev/parport0", "TARNEL_SHIM_LOG=" + dir + "/log"});
        unlink((dir + "/log").c_str());
        const RunResult run = run_tarnel(call);
        if (c.through_ppdev) {
            EXPECT_EQ(run.out, "Signature Bytes: 1E 21 FF\nChiptype = AT89C2051, Vpp = 12 Volt, "
                               "flash size = 2048 bytes \n");
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(read_file(dir + "/log").find("PPCLAIM"), std::string::npos);
        } else {
            EXPECT_EQ(run.out.find("/dev/parport0"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("hint: tried the port at 0x378;"), std::string::npos) << run.out;
            EXPECT_EQ(access((dir + "/log").c_str(), F_OK), -1);
        }
    }
}

// A printer's device would take the board's bytes as print data: refused by
// its device number before it is opened, whatever its name.
TEST(PpdevDefault, PrinterDeviceIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making device nodes needs root";
    const std::string dir = make_temp_dir();
    for (const unsigned major : {180u, 6u}) {
        const std::string node = dir + "/port" + std::to_string(major);
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0600, makedev(major, 0)), 0) << node;
        const RunResult run = run_tarnel({"-dev", node, "-i"});
        EXPECT_EQ(run.out, "error: " + node +
                               " is a printer device, not a parallel port: it cannot drive the "
                               "board (tarnel -ports lists the ports)\n");
        EXPECT_EQ(run.status, 1);
    }
}

// Anything but ppdev's device is refused by what it is, before it is opened:
// an open alone arms a watchdog or raises a serial port's DTR.
TEST(PpdevDefault, OnlyAPpdevDeviceIsOpened) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/file", "");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string device;
        const char* what;
        dev_t node; // made by mknod where nonzero
    };
    const Case cases[] = {
        {dir + "/file", "a regular file", 0},
        {dir, "a folder", 0},
        // A FIFO's open for writing would wait for a reader.
        {dir + "/fifo", "a FIFO", 0},
        {"/dev/full", "a memory device (null, zero, full, random)", 0},
        {dir + "/watchdog", "a misc device such as a watchdog", makedev(10, 130)},
        {dir + "/ttyS0", "a terminal or serial port", makedev(4, 64)},
        {dir + "/ttyUSB0", "a terminal or serial port", makedev(188, 0)},
        {dir + "/video0", "a character device of major number 81 (ppdev's is 99)", makedev(81, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        if (c.node && (geteuid() != 0 || mknod(c.device.c_str(), S_IFCHR | 0600, c.node) != 0))
            continue; // making device nodes needs root
        const RunResult run = run_tarnel({"-dev", c.device, "-i"});
        EXPECT_EQ(run.out, "error: " + c.device + " is " + c.what +
                               ", not a parallel port: it cannot drive the board (tarnel -ports "
                               "lists the ports)\n");
        EXPECT_EQ(run.status, 1);
    }
}

TEST(PpdevOption, MissingValuePrintsMessageAndUsage) {
    const RunResult run = run_tarnel({"-dev"});
    EXPECT_EQ(run.out, "error: -dev needs device name.\n" + usage_text());
    EXPECT_EQ(run.status, 1);
}

TEST(PpdevOption, UsageListsDev) {
    EXPECT_NE(usage_text().find("  -dev device   Use the parallel port through ppdev"),
              std::string::npos);
}

// Every way out of a run that opened the device claims it exclusively first,
// and releases and closes it last, with no register access outside the claim.
struct PathCase {
    const char* name;
    const char* chip;
    std::vector<std::string> args;
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PpdevRelease : public testing::TestWithParam<PathCase> {};

TEST_P(PpdevRelease, ClaimedExclusivelyReleasedAndClosed) {
    const PathCase& c = GetParam();
    const std::string dir = make_temp_dir();
    TarnelRun call = ppdev_run({"-dev", "/dev/parport-test"});
    call.args.insert(call.args.end(), c.args.begin(), c.args.end());
    under_shim(call,
               {std::string("TARNEL_SHIM_CHIP=") + c.chip, "TARNEL_SHIM_LOG=" + dir + "/log"});
    const RunResult run = run_tarnel(call);
    const std::vector<std::string> expected{"open", "PPEXCL", "PPCLAIM", "PPRELEASE", "close"};
    EXPECT_EQ(calls_in(read_file(dir + "/log")), expected) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Paths, PpdevRelease,
                         testing::Values(PathCase{"hardware_not_found", "absent", {"-i"}},
                                         PathCase{"chip_information", "AT89C2051", {"-i"}},
                                         PathCase{"file_that_cannot_be_opened",
                                                  "AT89C2051",
                                                  {"-p", "/nonexistent/tarnel.bin"}},
                                         PathCase{"empty_socket", "empty", {"-r", "/dev/null"}}),
                         [](const testing::TestParamInfo<PathCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The timing self-test touches no port, so it neither opens the device nor
// needs any right to it.
TEST(PpdevTiming, SelfTestLeavesTheDeviceAlone) {
    const std::string dir = make_temp_dir();
    TarnelRun call = ppdev_run({"-dev", "/dev/parport-test", "-t"});
    under_shim(call, {"TARNEL_SHIM_LOG=" + dir + "/log"});
    const RunResult run = run_tarnel(call);
    EXPECT_EQ(run.out.rfind("PerFreq: ", 0), 0u) << run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir + "/log"), "");
}

} // namespace
