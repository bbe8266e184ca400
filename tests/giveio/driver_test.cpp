// The GIVEIO lifecycle on a fake NT machine: whole runs of tarnel, each in a
// forked child, with what it printed, its status, and the service database
// it left behind (the fake keeps it in memory the child shares).
#include "fake_nt.h"

#include "cli/cli.h"
#include "giveio/giveio.h"
#include "platform/inpout.h"
#include "run_tarnel.h"
#include "vcd_registers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each test sets the fake machine through `fake_nt` first and then calls this. The run sees that
// situation through the shared memory, and what it changed there can be checked once this returns.
// `linked_main` is the program's own entry function, linked into this test.
RunResult run_nt(const std::vector<const char*>& args) {
    TarnelRun run;
    run.args.assign(args.begin(), args.end());
    run.linked_main = tarnel_main;
    return run_tarnel(run);
}

// The two lines of the timing self-test, whose measured value varies.
bool is_timing_output(const std::string& text) {
    int diff = 0;
    char tail = 0;
    // `sscanf` returns 2 when both the number and the character after "us" were read. Whitespace
    // in its format matches any run of whitespace, even none, so the newline searches are needed
    // too: there must be two different newlines, the last one ending the text. "PerFreq: 1000000
    // Hz\nDiff: 12 us\n" passes; without its final newline it fails.
    return std::sscanf(text.c_str(), "PerFreq: 1000000 Hz\nDiff: %d us%c", &diff, &tail) == 2 &&
           tail == '\n' && text.find('\n') != text.rfind('\n') &&
           text.rfind('\n') == text.size() - 1;
}

// `out` may contain the mark <timing> where the self-test's two lines stand.
void expect_output(const std::string& out, const std::string& expected) {
    const std::string mark = "<timing>\n";
    const size_t at = expected.find(mark);
    // Without the mark the output must match to the byte, so a stray message fails the test.
    if (at == std::string::npos) {
        EXPECT_EQ(out, expected);
        return;
    }
    const std::string before = expected.substr(0, at);
    const std::string after = expected.substr(at + mark.size());
    // The sizes are unsigned: were the output shorter than the two fixed parts, the subtractions
    // below would wrap. The assertion returns from this helper alone, so the caller's remaining
    // checks still run.
    ASSERT_GE(out.size(), before.size() + after.size()) << out;
    EXPECT_EQ(out.substr(0, before.size()), before);
    EXPECT_EQ(out.substr(out.size() - after.size()), after);
    // What is left between the fixed parts must be the self-test's lines. For the expected text
    // "<timing>\nerror: cannot stop ...", `before` is empty, `after` is the error line, and the
    // middle is all that was printed ahead of it.
    const std::string middle = out.substr(before.size(), out.size() - before.size() - after.size());
    EXPECT_TRUE(is_timing_output(middle)) << middle;
}

// The line after a failure to reach the port or the board.
std::string tried(const char* what) {
    return std::string("hint: tried ") + what + "; tarnel -ports lists the ports of this machine\n";
}
const std::string not_found = "error: FP51 hardware not found\n" + tried("the port at 0x378");
// A plain array, not a `std::string`, so an expected text that joins it to a literal has to start
// from a `std::string`.
const char not_installed[] = "giveio.sys not installed. Use -install option to install it (you "
                             "need administrator privileges to do so).\n";
// After every failed start-up, the other way to the port.
const std::string inpout_hint =
    "(with InpOut32 installed, -inpout reaches the port without GIVEIO)\n";

// What a test sets up before the run. The defaults are a machine with nothing registered, the
// driver file on the search path and loadable, and no call told to fail; an error field other than
// 0 is the code the run is expected to report. A field added here also has to be copied in the
// lifecycle test's body, or it has no effect.
struct Machine {
    int registered = 0;
    int running = 0;
    int on_search_path = 1;
    int loadable = 1;
    int manager_refused = 0;
    uint32_t create_error = 0;
    uint32_t stop_error = 0;
    uint32_t delete_error = 0;
    uint32_t device_error = 0;
};

// One situation with everything expected of it. The rows fill the fields by position, so a new
// field belongs at the end or in every row.
struct Case {
    // Becomes part of the test's name, so it must be unique among the rows and made of letters and
    // digits.
    const char* name;
    Machine before;
    std::vector<const char*> args;
    std::string out;
    // The exit status. In the rows it is the first of the three closing numbers, followed by the
    // registered and running flags expected afterwards.
    int status;
    int registered_after;
    int running_after;
};

Machine registered_running() {
    Machine m;
    m.registered = 1;
    m.running = 1;
    return m;
}

Machine registered_stopped() {
    Machine m;
    m.registered = 1;
    return m;
}

// Works on its own copy of the machine, so `fresh` and the other starting points stay unchanged.
// The member pointer picks the field: `with(fresh, &Machine::loadable, 0)` is a new machine whose
// driver does not load.
Machine with(Machine m, int Machine::*field, int value) {
    m.*field = value;
    return m;
}

// The same for the error codes, which are `uint32_t`: a pointer to an `int` member cannot name
// them.
Machine with_code(Machine m, uint32_t Machine::*field, uint32_t value) {
    m.*field = value;
    return m;
}

const Machine fresh{};

// In the expected messages, rc tells which step failed: -1 when the service manager refuses, -2
// when the service cannot be opened or created, -3 when the operation on the service fails. The
// closing numbers show what a failed release leaves: 0, 0, 1 after a refused stop means status 0
// and the service unregistered yet still running, while 1, 1, 0 after a refused delete means
// status 1 and the service stopped but still registered.
std::vector<Case> cases() {
    return {
        // An ordinary run leaves the database as it found it.
        {"FreshMachineIsRestored", fresh, {"-i"}, not_found, 1, 0, 0},
        {"FreshMachineTimingRunIsRestored", fresh, {"-t"}, "<timing>\n", 0, 0, 0},
        {"RegisteredAndRunningIsLeftAlone", registered_running(), {"-i"}, not_found, 1, 1, 1},
        {"RegisteredAndStoppedIsStoppedAgain", registered_stopped(), {"-t"}, "<timing>\n", 0, 1, 0},
        {"NoRightsButRunningGoesOn",
         with(registered_running(), &Machine::manager_refused, 1),
         {"-t"},
         "<timing>\n",
         0,
         1,
         1},

        // Start-up failures end the run, and what the run set up goes again.
        {"NoRightsAndNotRegistered",
         with(fresh, &Machine::manager_refused, 1),
         {"-i"},
         std::string("error: cannot open giveio.sys. LastError = 2\n") + not_installed +
             inpout_hint,
         1,
         0,
         0},
        {"NotOnSearchPathEvenWhenRunning",
         with(registered_running(), &Machine::on_search_path, 0),
         {"-i"},
         "error: cannot find the file 'giveio.sys'. LastError = 2\n" + inpout_hint,
         1,
         1,
         1},
        {"NotOnSearchPathFreshMachine",
         with(fresh, &Machine::on_search_path, 0),
         {"-install"},
         "error: cannot find the file 'giveio.sys'. LastError = 2\n" + inpout_hint,
         1,
         0,
         0},
        {"ServiceMarkedForDeletion",
         with_code(fresh, &Machine::create_error, 1072),
         {"-i"},
         "error: cannot install giveio.sys. rc = -2  LastError = 1072\n" + inpout_hint,
         1,
         0,
         0},
        {"NotALoadableDriverIsUnregistered",
         with(fresh, &Machine::loadable, 0),
         {"-i"},
         "error: cannot start giveio.sys. rc = -3  LastError = 1114\n" + inpout_hint,
         1,
         0,
         0},
        {"NotLoadableButRegisteredBefore",
         with(registered_stopped(), &Machine::loadable, 0),
         {"-i"},
         "error: cannot start giveio.sys. rc = -3  LastError = 1114\n" + inpout_hint,
         1,
         1,
         0},
        {"DeviceMissingAfterStartIsReleased",
         with_code(fresh, &Machine::device_error, 2),
         {"-i"},
         std::string("error: cannot open giveio.sys. LastError = 2\n") + not_installed +
             inpout_hint,
         1,
         0,
         0},
        {"DeviceRefusedHasNoInstallHint",
         with_code(registered_running(), &Machine::device_error, 5),
         {"-i"},
         "error: cannot open giveio.sys. LastError = 5\n" + inpout_hint,
         1,
         1,
         1},

        // -install keeps what the start-up set up, whatever the run's end.
        {"InstallKeepsAfterMissingProgrammer", fresh, {"-install"}, not_found, 1, 1, 1},
        {"InstallKeepsAfterTiming", fresh, {"-install", "-t"}, "<timing>\n", 0, 1, 1},
        {"InstallKeepsAfterFailedStart",
         with(fresh, &Machine::loadable, 0),
         {"-install"},
         "error: cannot start giveio.sys. rc = -3  LastError = 1114\n" + inpout_hint,
         1,
         1,
         0},

        // -remove ends the run at once and takes the driver away.
        {"RemoveRunning", registered_running(), {"-remove"}, "", 0, 0, 0},
        {"RemoveStopped",
         registered_stopped(),
         {"-remove"},
         "error: cannot stop giveio.sys. rc = -3  LastError = 1062\n",
         0,
         0,
         0},
        {"RemoveNothingRegistered",
         fresh,
         {"-remove"},
         "error: cannot stop giveio.sys. rc = -2  LastError = 1060\n"
         "error: cannot remove giveio.sys. rc = -2  LastError = 1060\n",
         1,
         0,
         0},
        {"RemoveWithoutRights",
         with(registered_running(), &Machine::manager_refused, 1),
         {"-remove"},
         "error: cannot stop giveio.sys. rc = -1  LastError = 5\n"
         "error: cannot remove giveio.sys. rc = -1  LastError = 5\n",
         1,
         1,
         1},
        {"RemoveNeedsNoDriverFile",
         with(registered_running(), &Machine::on_search_path, 0),
         {"-remove", "-e", "-F"},
         "",
         0,
         0,
         0},
        {"RemoveWithInstallDoesNothing",
         registered_running(),
         {"-remove", "-install"},
         "",
         0,
         1,
         1},

        // Failures of the release itself.
        {"StopFailureKeepsStatus",
         with_code(fresh, &Machine::stop_error, 1052),
         {"-t"},
         "<timing>\nerror: cannot stop giveio.sys. rc = -3  LastError = 1052\n",
         0,
         0,
         1},
        {"RemoveFailureTurnsStatus",
         with_code(fresh, &Machine::delete_error, 1072),
         {"-t"},
         "<timing>\nerror: cannot remove giveio.sys. rc = -3  LastError = 1072\n",
         1,
         1,
         0},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Case`.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DriverLifecycle : public testing::TestWithParam<Case> {};

TEST_P(DriverLifecycle, MessagesStatusAndDatabase) {
    const Case& c = GetParam();
    // The fake's memory outlives a test, so it is reset before the situation is copied in; a reset
    // after the copying would wipe it.
    fake_nt_reset();
    fake_nt->registered = c.before.registered;
    fake_nt->running = c.before.running;
    fake_nt->on_search_path = c.before.on_search_path;
    fake_nt->loadable = c.before.loadable;
    fake_nt->manager_refused = c.before.manager_refused;
    fake_nt->create_error = c.before.create_error;
    fake_nt->stop_error = c.before.stop_error;
    fake_nt->delete_error = c.before.delete_error;
    fake_nt->device_error = c.before.device_error;

    const RunResult run = run_nt(c.args);

    expect_output(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    // The database is compared after the child has ended, so this is the state the whole run left,
    // its release included.
    EXPECT_EQ(fake_nt->registered, c.registered_after);
    EXPECT_EQ(fake_nt->running, c.running_after);
    // These three hold for every row, so a start-up that fails halfway must close its handles just
    // as a good run does.
    EXPECT_EQ(fake_nt->open_handles, 0);
    EXPECT_EQ(fake_nt->bad_handle_closes, 0);
    EXPECT_EQ(fake_nt->port_touched_early, 0);
}

// The lambda names each test after its row instead of its index, as in
// Situations/DriverLifecycle.MessagesStatusAndDatabase/RemoveRunning, so one situation can be
// picked with a filter and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P(Situations, DriverLifecycle, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// Calls the driver function directly in the test's own process, without a run of the program, and
// then reads the arguments the fake recorded. A failed installation stops the test, since those
// records would then mean nothing.
TEST(DriverRegistration, KernelDriverServiceFromTheFoundFile) {
    fake_nt_reset();
    GiveioState state{};
    ASSERT_EQ(install_driver(state, fake_nt_driver_path), giveio_done);
    EXPECT_EQ(fake_nt->manager_access, 0xF003Fu);
    EXPECT_STREQ(fake_nt->created_path, fake_nt_driver_path);
    EXPECT_STREQ(fake_nt->created_display_name, "GIVEIO");
    EXPECT_EQ(fake_nt->created_access, 0xF01FFu);
    EXPECT_EQ(fake_nt->created_type, 1u);          // kernel driver
    EXPECT_EQ(fake_nt->created_start, 2u);         // automatic start
    EXPECT_EQ(fake_nt->created_error_control, 1u); // normal
    EXPECT_EQ(fake_nt->open_handles, 0);
}

// One sequence in which each call depends on the state the last one left, so the order matters.
// Starting before installing finds no service; a second start or stop reaches the service but the
// call fails; a second removal finds no service again.
TEST(DriverRegistration, ServiceOperationResults) {
    fake_nt_reset();
    GiveioState state{};
    EXPECT_EQ(start_driver(state), giveio_no_service);
    EXPECT_EQ(state.last_error, 1060);
    ASSERT_EQ(install_driver(state, fake_nt_driver_path), giveio_done);
    // Installing over an existing registration gives `giveio_no_service` too: that result also
    // covers a service that could not be created.
    EXPECT_EQ(install_driver(state, fake_nt_driver_path), giveio_no_service);
    EXPECT_EQ(start_driver(state), giveio_done);
    EXPECT_EQ(start_driver(state), giveio_call_failed);
    EXPECT_EQ(stop_driver(state), giveio_done);
    EXPECT_EQ(stop_driver(state), giveio_call_failed);
    EXPECT_EQ(remove_driver(state), giveio_done);
    EXPECT_EQ(remove_driver(state), giveio_no_service);
    // With the manager refused, the result is `giveio_no_manager` whatever the service's state,
    // since no operation gets as far as the service.
    fake_nt->manager_refused = 1;
    EXPECT_EQ(install_driver(state, fake_nt_driver_path), giveio_no_manager);
    EXPECT_EQ(stop_driver(state), giveio_no_manager);
    EXPECT_EQ(fake_nt->open_handles, 0);
    EXPECT_EQ(fake_nt->bad_handle_closes, 0);
}

// Outside the NT family, and on the simulated board, no driver step runs.
TEST(DriverRegistration, NoDriverStepsOffNtOrOnTheSimulatedBoard) {
    const std::vector<std::vector<const char*>> nt_runs = {{"-sim", "AT89C2051", "-t"},
                                                           {"-sim", "AT89C2051", "-install"}};
    for (const auto& args : nt_runs) {
        fake_nt_reset();
        const RunResult run = run_nt(args);
        EXPECT_EQ(run.out.find("giveio"), std::string::npos) << run.out;
        EXPECT_EQ(fake_nt->manager_opens, 0);
        EXPECT_EQ(fake_nt->port_touched_early, 0);
    }

    const std::vector<std::vector<const char*>> win9x_runs = {{"-remove"}, {"-install"}, {"-t"}};
    for (const auto& args : win9x_runs) {
        fake_nt_reset();
        fake_nt->platform_id = 1;
        // A service is registered beforehand so that a `-remove` that wrongly went ahead would
        // show as a changed flag, not just in the output.
        fake_nt->registered = 1;
        const RunResult run = run_nt(args);
        EXPECT_EQ(run.out.find("giveio"), std::string::npos) << run.out;
        EXPECT_EQ(fake_nt->manager_opens, 0);
        EXPECT_EQ(fake_nt->registered, 1);
    }
}

// On 64-bit Windows, and with -inpout, the port is InpOut32's and GIVEIO
// never runs: whatever the DLL answers, the service database is not touched
// and no byte goes through the processor's own port instructions.
struct InpoutCase {
    // The rows fill these by position, and `base` comes last with a default so that only a row
    // with another `-io` address has to give it.
    const char* name;
    int wow64;
    int inpout_result;
    std::vector<const char*> args;
    std::string out;
    int status;
    // How often the run is expected to try opening the DLL, whether or not that succeeds: the rows
    // without a DLL still expect 1, while a refused `-install` or `-remove` expects 0.
    int inpout_opens;
    uint16_t base = 0x378; // where the port bytes go
};

// Strings at namespace scope are initialised in the order they are defined within a file, so this
// one must stay above the two built from it.
const std::string via_inpout = tried("the port at 0x378 through InpOut32");
const std::string not_found_via_inpout = "error: FP51 hardware not found\n" + via_inpout;
// The 126 is the error the test's loop puts into `fake_nt->inpout_error`; the two must change
// together.
const std::string no_dll = "error: cannot load inpout32.dll (LastError = 126); put InpOut32's "
                           "inpout32.dll next to tarnel.exe\n" +
                           via_inpout;
const char no_giveio_here[] =
    "error: GIVEIO cannot run on 64-bit Windows; tarnel uses InpOut32 there\n";

TEST(InpOut32, TheWayToThePortWithoutGiveio) {
    const InpoutCase cases[] = {
        {"64-bit, loaded", 1, os_inpout_ready, {"-i"}, not_found_via_inpout, 1, 1},
        {"64-bit, at another address",
         1,
         os_inpout_ready,
         {"-io", "E800", "-i"},
         "error: FP51 hardware not found\n" + tried("the port at 0xE800 through InpOut32"),
         1,
         1,
         0xE800},
        {"64-bit, no DLL", 1, os_inpout_no_dll, {"-i"}, no_dll, 1, 1},
        {"64-bit, a function missing",
         1,
         os_inpout_no_function,
         {"-e"},
         "error: inpout32.dll has no IsInpOutDriverOpen\n" + via_inpout,
         1,
         1},
        {"64-bit, driver not installed",
         1,
         os_inpout_driver_closed,
         {"-i"},
         "error: the InpOut32 driver is not open; run tarnel once as administrator so that "
         "InpOut32 installs it\n" + via_inpout,
         1,
         1},
        // The timing test needs no port, so not the DLL either.
        {"64-bit, timing without the DLL", 1, os_inpout_no_dll, {"-t"}, "<timing>\n", 0, 0},
        {"64-bit, -install", 1, os_inpout_ready, {"-install", "-e"}, no_giveio_here, 1, 0},
        {"64-bit, -remove", 1, os_inpout_ready, {"-remove"}, no_giveio_here, 1, 0},
        {"64-bit, -install on the simulated board",
         1,
         os_inpout_ready,
         {"-sim", "AT89C2051", "-install"},
         no_giveio_here,
         1,
         0},
        {"32-bit with -inpout", 0, os_inpout_ready, {"-inpout", "-i"}, not_found_via_inpout, 1, 1},
        {"32-bit with -inpout, no DLL", 0, os_inpout_no_dll, {"-inpout", "-i"}, no_dll, 1, 1},
    };
    for (const InpoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_nt_reset();
        fake_nt->wow64 = c.wow64;
        fake_nt->inpout_result = c.inpout_result;
        fake_nt->inpout_error = 126;
        // The driver is registered in every row, so a run that touched the service would be seen
        // in the checks below.
        fake_nt->registered = 1;
        const RunResult run = run_nt(c.args);
        expect_output(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(fake_nt->inpout_opens, c.inpout_opens);
        EXPECT_EQ(fake_nt->manager_opens, 0);
        EXPECT_EQ(fake_nt->registered, 1);
        EXPECT_EQ(fake_nt->direct_accesses, 0);
        // Port bytes are expected exactly when the DLL was opened and answered ready. A row with
        // one open but no DLL makes the right side false, so a single byte sent there fails; so
        // does a ready DLL that the run had no reason to open.
        EXPECT_EQ(fake_nt->inpout_accesses > 0,
                  c.inpout_opens && c.inpout_result == os_inpout_ready);
        // The address means something only once a byte went through; rows without port access
        // carry the default `base`, which is not compared.
        if (fake_nt->inpout_accesses > 0) {
            EXPECT_EQ(fake_nt->inpout_base, c.base);
        }
        EXPECT_EQ(fake_nt->inpout_loaded, 0); // released at the end
        EXPECT_EQ(fake_nt->port_touched_early, 0);
    }
}

// -trace on the Windows ways to the port: the check's first steps through
// GIVEIO and through InpOut32 land in the trace as the port saw them.
TEST(PortTrace, ThroughGiveioAndInpout) {
    struct Way {
        int wow64;
        const char* about;
    };
    for (const Way& c : {Way{0, "the port at 0x378 through GIVEIO"},
                         Way{1, "the port at 0x378 through InpOut32"}}) {
        SCOPED_TRACE(c.about);
        fake_nt_reset();
        fake_nt->wow64 = c.wow64;
        fake_nt->inpout_result = os_inpout_ready;
        // With a programmer on the port the loop-back check can answer; without one the run would
        // not give the "ok" lines expected below.
        fake_nt->programmer_present = 1;
        const std::string trace = make_temp_dir() + "/check.vcd";
        const RunResult run = run_nt({"-check", "-trace", trace.c_str()});
        // Compares only what comes before the socket check. If that text is missing, `find` gives
        // `npos` and `substr` the whole output, so the comparison still fails on anything extra.
        EXPECT_EQ(run.out.substr(0, run.out.find("check: the socket")),
                  std::string("check: the port opens: ") + c.about +
                      " ... ok\n"
                      "check: the control register reads back bits 0-3 ... ok\n"
                      "check: the loop-back: status bit 6 (pin 10) follows control bit 3 (pin "
                      "17), inverted ... ok\n");
        const std::string vcd = read_file(trace);
        EXPECT_NE(vcd.find(std::string("$comment port: ") + c.about + " $end"), std::string::npos);
        // The control readback's values, then the loop-back answering each
        // change of control bit 3.
        std::vector<std::string> seen = register_sequence(vcd);
        // Must come before the `resize`, which would fill a shorter sequence up with empty strings
        // instead of cutting it.
        ASSERT_GE(seen.size(), 9u);
        seen.resize(9);
        // From the sixth entry on this is the inverted loop-back: control 0 has bit 3 clear, so
        // status bit 6 is set and reads 64; control 8 sets bit 3, and status drops to 0.
        EXPECT_EQ(seen, (std::vector<std::string>{"control=0", "control=1", "control=2",
                                                  "control=8", "control=11", "control=0",
                                                  "status=64", "control=8", "status=0"}));
    }
}

// 32-bit Windows keeps GIVEIO by default; 64-bit Windows never asks for it.
TEST(InpOut32, GiveioStaysTheDefaultOn32BitWindows) {
    fake_nt_reset();
    fake_nt->programmer_present = 1;
    run_nt({"-i"});
    // Only the counters are checked, and loosely: what matters is which way the run took, not how
    // many calls it needed.
    EXPECT_GT(fake_nt->manager_opens, 0);
    EXPECT_EQ(fake_nt->inpout_opens, 0);
    EXPECT_GT(fake_nt->direct_accesses, 0);
    EXPECT_EQ(fake_nt->inpout_accesses, 0);
}

// -inpout takes the port at -io's address, so it goes with -io but not with
// the two options that are no port at all.
TEST(InpOut32, OptionAndUsageText) {
    fake_nt_reset();
    // Taken from a real `--help` run, so the error cases below can demand the full usage text
    // without a second copy of it here.
    const std::string usage = run_nt({"--help"}).out;
    EXPECT_NE(usage.find("  -inpout       Reach the port through InpOut32's inpout32.dll\n"),
              std::string::npos)
        << usage;
    EXPECT_EQ(usage.find("-dev"), std::string::npos) << usage;

    const std::string clash =
        "error: -inpout reaches the port at -io; it does not go with -sim or -dev.\n";
    // The two rows put `-inpout` before and after the option it clashes with, so the refusal
    // cannot depend on the order of the arguments.
    for (const std::vector<const char*>& args : std::vector<std::vector<const char*>>{
             {"-inpout", "-sim", "AT89C2051"}, {"-dev", "/dev/parport0", "-inpout", "-e"}}) {
        fake_nt_reset();
        const RunResult run = run_nt(args);
        EXPECT_EQ(run.out, clash + usage);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(fake_nt->inpout_opens, 0);
    }
    // A forgotten value is not taken from the option after it.
    fake_nt_reset();
    // Were `-inpout` taken as the file name, the run would go on to read the chip into a file of
    // that name.
    EXPECT_EQ(run_nt({"-r", "-inpout"}).out, "error: -r needs filename.\n" + usage);
}

// A run that ends inside a delay still takes the driver away.
TEST(DriverRegistration, MissingCounterLeavesNoDriverBehind) {
    fake_nt_reset();
    fake_nt->counter_missing = 1;
    const RunResult run = run_nt({"-t"});
    // Compared exactly, not through the <timing> mark: the frequency is 0 here and the run ends
    // before a "Diff" line, so nothing in the output varies.
    EXPECT_EQ(run.out, "PerFreq: 0 Hz\nerror: hardware doesn't support performance counter.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(fake_nt->registered, 0);
    EXPECT_EQ(fake_nt->running, 0);
    EXPECT_EQ(fake_nt->open_handles, 0);
}

TEST(PlatformQuery, FailureEndsTheRun) {
    fake_nt_reset();
    // The platform query comes before any driver step, so even `-remove` must end with this one
    // message and status 1, without opening the service manager.
    fake_nt->version_error = 87;
    const RunResult run = run_nt({"-remove"});
    EXPECT_EQ(run.out, "error: GetVersionEx(). rc = 0 LastError = 87\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(fake_nt->manager_opens, 0);
}

} // namespace
