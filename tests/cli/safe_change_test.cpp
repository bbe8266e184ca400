// Runs that must not change a chip or a file unless the whole change can
// succeed: programming over old contents, HEX files and their gaps, refused
// and failed runs, dry runs, the state file and its lock, dumps.
#include "sim_output.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const RunChip at89c2051{"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048};
const std::string head = chip_lines(at89c2051);
const std::string end_record = ":00000001FF\n";

class SafeChange : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // On the simulated AT89C2051 whose state is s.sim.
    RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-sim", "AT89C2051", "-simstate", "s.sim"});
        return run_tarnel(args, dir);
    }
    // What the chip holds now, read by a run of its own.
    std::string chip() const {
        const RunResult r = run({"-r", "now.bin", "-F"});
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path("now.bin"));
    }
    // A file's bytes and its modification time, to show it was not rewritten.
    std::string stamp(const std::string& name) const {
        struct stat st {};
        if (stat(path(name).c_str(), &st) != 0)
            return "missing";
        return read_file(path(name)) + "@" + std::to_string(st.st_ino) + "." +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
};

// The old firmware: bytes 0-3, and a block at 0x100 the patches leave alone.
const std::string old_low("\xF0\xFF\x55\xAA", 4);
const std::string old_block = "firmware in gaps";
std::string programmed_state() {
    return "chip AT89C2051\nflash\n" + data_record(0, old_low) + data_record(0x100, old_block) +
           end_record;
}

std::string old_flash() {
    std::string flash(2048, '\xFF');
    flash.replace(0, 4, old_low);
    flash.replace(0x100, old_block.size(), old_block);
    return flash;
}

// Without an erase, only the bytes that differ are written, which works
// wherever the file only clears bits: old AND new where the file names a
// byte, the old contents everywhere else, HEX gaps included.
TEST_F(SafeChange, PatchingWithoutAnEraseWritesWhatDiffers) {
    struct Case {
        const char* file;
        std::string bytes;
        const char* option;
        int filesize;
        std::vector<std::pair<int, char>> after; // bytes that change
        const char* would;                       // what -n says
        const char* seconds;                     // and the time it gives
    };
    const Case cases[] = {
        {"patch.bin", std::string("\xF0\x0F\x55\x2A", 4), "-p", 4, {{1, '\x0F'}, {3, '\x2A'}},
         "would program 2 bytes of patch.bin (2 skipped: 0xFF or already held)\n", "0.049"},
        // A serial number and a calibration byte between the firmware's blocks.
        {"patch.hex", data_record(0x102, std::string(1, '\0')) + data_record(0x7FE, "\x12\x34") + end_record,
         "-ph", 0x800, {{0x102, '\0'}, {0x7FE, '\x12'}, {0x7FF, '\x34'}},
         "would program 3 bytes of patch.hex (0 skipped: 0xFF or already held)\n", "0.798"},
        {"held.hex", data_record(0x100, "firm") + end_record, "-ph", 0x104, {},
         "would program 0 bytes of held.hex (4 skipped: 0xFF or already held)\n", "0.085"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path("s.sim"), programmed_state());
        write_file(path(c.file), c.bytes);
        const std::string verify = c.option[2] ? "-vh" : "-v";

        const RunResult dry = run({"-n", c.option, c.file, verify, c.file});
        EXPECT_EQ(dry.out, head + c.would + "would verify against " + c.file +
                               "\nwould take about " + c.seconds + " s on the board\n");
        EXPECT_EQ(dry.status, 0);
        EXPECT_EQ(read_file(path("s.sim")), programmed_state());

        const RunResult r = run({c.option, c.file, verify, c.file});
        EXPECT_EQ(r.out, head + "Programing " + c.file + " into flash\nfilesize: " +
                             std::to_string(c.filesize) + "\n" + percents(c.filesize) +
                             "Verifying with " + c.file + "\nflash and file are identical\n");
        EXPECT_EQ(r.status, 0);
        std::string want = old_flash();
        for (const auto& [at, value] : c.after)
            want[static_cast<size_t>(at)] = value;
        EXPECT_EQ(chip(), want);
    }
}

// Every refusal: one line, status 1, and the chip and its state file exactly
// as before, the file's time included.
TEST_F(SafeChange, RefusedRunsLeaveEverythingAsItWas) {
    const std::string hex_error =
        "error: %s is an Intel HEX file; use -ph or -vh for it, or -F to take it as binary\n";
    std::string big_hex; // more text than the chip has bytes
    for (int at = 0; at < 2048; at += 16)
        big_hex += data_record(at, std::string(16, '\x11'));
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"fw.hex", data_record(0, "\x02\x00\x03") + end_record},
        {"bad.hex", ":03000000020003F7\n" + end_record},
        {"cut.hex", ":1000000002000"},
        {"bom.hex", "\xEF\xBB\xBF\r\n" + data_record(0, "\x02") + end_record},
        {"blanks.hex", ":0100000002FD  \n" + end_record},
        {"big.hex", big_hex + end_record},
        {"twice.hex", data_record(0, "\x55") + data_record(0, "\x56") + end_record},
        {"needs.bin", std::string("\xF0\xFF\x55\xFF", 4)},
        {"fw.bin", std::string("\x02\x00\x03", 3)},
    };
    for (const auto& f : files)
        write_file(path(f.name), f.bytes);
    auto on = [](std::string text, const std::string& name) {
        for (size_t at; (at = text.find("%s")) != std::string::npos;)
            text.replace(at, 2, name);
        return text;
    };
    const std::string program = "Programing %s into flash\n";
    const std::string needs_erase =
        "filesize: 4\nerror: 0x0003 holds AA where needs.bin needs FF: 1 bytes need an erase (add "
        "-e); nothing was written\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    std::vector<Case> cases;
    for (const char* hex : {"fw.hex", "bad.hex", "cut.hex", "bom.hex", "blanks.hex", "big.hex"}) {
        cases.push_back({{"-e", "-p", hex}, head + on(program + hex_error, hex)});
        cases.push_back({{"-v", hex}, head + on("Verifying with %s\n" + hex_error, hex)});
    }
    cases.push_back({{"-e", "-ph", "twice.hex"},
                     head + on(program, "twice.hex") +
                         "Address given twice with different data: 0x0000\nerror: cannot load "
                         "twice.hex (line 2)\n"});
    cases.push_back({{"-p", "needs.bin", "-v", "needs.bin", "-l", "12"},
                     head + on(program, "needs.bin") + needs_erase});
    cases.push_back({{"-n", "-p", "needs.bin"}, head + on(program, "needs.bin") + needs_erase});
    cases.push_back({{"-c", "AT89C52", "-e"},
                     head + "error: the socket holds an AT89C2051, not the AT89C52 named by -c\n"});
    cases.push_back({{"-e", "-l", "3"}, head + "error: uC doesn't have lockbit 3\n"});
    cases.push_back({{"-b", "-p", "fw.bin"},
                     head + "Checking that the flash is blank\nerror: flash is not blank: 19 "
                            "bytes are not FF, the first at 0x0000\n"});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        write_file(path("s.sim"), programmed_state());
        const std::string state = stamp("s.sim");
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(stamp("s.sim"), state);
    }
    // -F takes a HEX file as binary all the same.
    write_file(path("s.sim"), "chip AT89C2051\n");
    const RunResult forced = run({"-e", "-p", "cut.hex", "-F"});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(chip().substr(0, 14), ":1000000002000");

    // A run refused before any pulse makes no state file that was not there.
    std::filesystem::remove(path("s.sim"));
    EXPECT_EQ(run({"-c", "AT89C4051", "-e", "-p", "fw.bin"}).status, 1);
    EXPECT_EQ(run({"-l", "3"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(path("s.sim")));
}

TEST_F(SafeChange, CommandLineRefusals) {
    const std::string usage = std::string(usage_head);
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"-sim", "AT89C2051", "-simstate", "", "-e"}, "error: -simstate needs filename.\n"},
        {{"-sim", "AT89C2051", "-e", "-t"}, nullptr},
        {{"-sim", "AT89C2051", "-p", "a.bin", "-p", "b.bin"}, "error: -p given twice.\n"},
        {{"-sim", "AT89C2051", "-v", "a.bin", "-vh", "a.hex"},
         "error: -v and -vh both name the file to verify against.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run_tarnel(c.args, dir);
        if (c.error) {
            EXPECT_EQ(r.out.substr(0, std::string(c.error).size()), c.error) << r.out;
        }
        EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The first action that fails ends the run: a chip that did not take its
// image is not locked, and one that is not blank is not programmed.
TEST_F(SafeChange, TheFirstFailedActionEndsTheRun) {
    write_file(path("fw.bin"), std::string("\x03\x03", 2));
    // Bit 0 of byte 1 stays 0 whatever is written.
    write_file(path("s.sim"), "chip AT89C2051\nstuck 0x0001 0x01 0\n");
    RunResult r = run({"-e", "-p", "fw.bin", "-v", "fw.bin", "-l", "12"});
    EXPECT_EQ(r.out, head + "Erasing flash\nPrograming fw.bin into flash\nfilesize: 2\n0%\r50%\r\n"
                            "error: writing byte 1 not successful: wrote 3, read 2\n"
                            "error: programing not successful\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("s.sim")).find("lock"), std::string::npos) << read_file(path("s.sim"));

    write_file(path("s.sim"), programmed_state());
    r = run({"-b", "-p", "fw.bin", "-l", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Programing"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(path("s.sim")), programmed_state());
}

// -n does everything that only looks and says what it would change.
TEST_F(SafeChange, ADryRunChangesNothing) {
    write_file(path("fw.bin"), std::string("\x02\xFF\x03", 3));
    write_file(path("s.sim"), programmed_state());
    write_file(path("dump.bin"), "old backup");
    const std::string state = stamp("s.sim");
    const RunResult r = run({"-n", "-r", "dump.bin", "-rh", "new.hex", "-e", "-b", "-p", "fw.bin",
                             "-v", "fw.bin", "-l", "12"});
    EXPECT_EQ(r.out, head + "would read the flash into dump.bin\nwould read the flash into new.hex\n"
                            "would erase the flash\nwould check that the flash is blank\n"
                            "would program 2 bytes of fw.bin (1 skipped: 0xFF or already held)\n"
                            "would verify against fw.bin\nwould program lock bits 1 2\n"
                            "would take about 1.954 s on the board\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(stamp("s.sim"), state);
    EXPECT_EQ(read_file(path("dump.bin")), "old backup");
    EXPECT_FALSE(std::filesystem::exists(path("new.hex")));

    // What only looks still fails as it would: a blank check of a programmed chip.
    const RunResult blank = run({"-n", "-b"});
    EXPECT_EQ(blank.status, 1);
    EXPECT_EQ(stamp("s.sim"), state);
}

// A user's file that happens to be called FILE.lock is locked as it stands
// and kept; the lock file a run makes itself goes with it.
TEST_F(SafeChange, TheLockBesideAStateFileRemovesNothingItDidNotMake) {
    write_file(path("fw.bin"), "\x01\x02");
    write_file(path("flake.lock"), "a user's lock file");
    EXPECT_EQ(run_tarnel({"-sim", "AT89C2051", "-simstate", "flake", "-e", "-p", "fw.bin"}, dir)
                  .status,
              0);
    EXPECT_EQ(read_file(path("flake.lock")), "a user's lock file");
    EXPECT_EQ(run({"-e", "-p", "fw.bin"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(path("s.sim.lock")));
}

// New files that killed runs left beside a target are removed by the next
// replacement once their makers are gone; others' files are not touched.
TEST_F(SafeChange, ANewFileAKilledRunLeftIsRemoved) {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0); // a PID no process has now
    const std::string orphan = ".dump.bin." + std::to_string(child) + ".1.5f3a";
    const std::string living = ".dump.bin." + std::to_string(getpid()) + ".1.5f3a";
    const std::string other = ".dump.bin.notes";
    for (const std::string& name : {orphan, living, other})
        write_file(path(name), "half written");
    write_file(path("s.sim"), programmed_state());
    EXPECT_EQ(run({"-r", "dump.bin"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(path(orphan)));
    EXPECT_TRUE(std::filesystem::exists(path(living)));
    EXPECT_TRUE(std::filesystem::exists(path(other)));
}

// Files that cannot take the result are found before the chip is touched,
// and the reason says whose fault it is. Root writes anything, so the runs
// drop to an unprivileged user where the test runs as root.
TEST_F(SafeChange, FilesThatCannotTakeTheResult) {
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    write_file(path("fw.bin"), "\x01\x02");
    write_file(path("s.sim"), programmed_state());
    ASSERT_EQ(chmod(path("s.sim").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(path("ro").c_str(), 0555), 0);
    write_file(path("ro/d.bin"), "old backup");
    ASSERT_EQ(chmod(path("ro/d.bin").c_str(), 0666), 0);
    // A copy the unprivileged user can reach, wherever the build lies.
    std::filesystem::copy_file(TARNEL_EXE, path("tarnel"));
    ASSERT_EQ(chmod(path("tarnel").c_str(), 0755), 0);
    auto as_user = [&](std::vector<std::string> args) {
        TarnelRun call;
        call.args = std::move(args);
        call.dir = dir;
        call.program = path("tarnel");
        call.setup = [] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(125);
        };
        return run_tarnel(call);
    };
    const std::string state = stamp("s.sim");
    RunResult r = as_user({"-sim", "AT89C2051", "-simstate", "s.sim", "-e", "-p", "fw.bin"});
    EXPECT_EQ(r.out, "error: cannot write state file s.sim: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(stamp("s.sim"), state);
    // A run that changes nothing needs no write.
    r = as_user({"-sim", "AT89C2051", "-simstate", "s.sim", "-i"});
    EXPECT_EQ(r.status, 0) << r.out;

    // A serial number the file could not count past would go into the next
    // chip too: refused before the chip.
    write_file(path("serial.txt"), "1000\n");
    ASSERT_EQ(chmod(path("serial.txt").c_str(), 0444), 0);
    write_file(path("n.sim"), programmed_state());
    ASSERT_EQ(chmod(path("n.sim").c_str(), 0666), 0);
    const std::string fresh = stamp("n.sim");
    r = as_user({"-sim", "AT89C2051", "-simstate", "n.sim", "-e", "-p", "fw.bin", "-serial",
                 "7FE:2:serial.txt"});
    EXPECT_EQ(r.out, "error: -serial 7FE:2:serial.txt: cannot write serial.txt: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(stamp("n.sim"), fresh);
    EXPECT_EQ(as_user({"-sim", "AT89C2051", "-simstate", "n.sim", "-n", "-e", "-p", "fw.bin",
                       "-serial", "7FE:2:serial.txt"})
                  .status,
              0);

    r = as_user({"-sim", "AT89C2051", "-r", "ro/d.bin"});
    EXPECT_EQ(r.out, head + "Reading flash and writing to ro/d.bin\nerror: cannot open ro/d.bin: "
                            "Permission denied (its folder takes no new file)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("ro/d.bin")), "old backup");
}

// -r and -rh write their files from one read of the chip.
TEST_F(SafeChange, ReadAndReadHexShareOneRead) {
    write_file(path("s.sim"), programmed_state());
    auto end_of = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-simtrace", "t.vcd"});
        EXPECT_EQ(run(args).status, 0);
        return trace_end(read_file(path("t.vcd")));
    };
    const long long identify = end_of({"-i"});
    const long long one = end_of({"-r", "a.bin"});
    const long long both = end_of({"-r", "a.bin", "-rh", "a.hex"});
    EXPECT_GT(one - identify, 0);
    EXPECT_LT(both - one, (one - identify) / 10);
    EXPECT_EQ(read_file(path("a.bin")), old_flash());
}

} // namespace
