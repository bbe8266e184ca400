// Whole runs on the simulated board: what a user sees when reading, erasing,
// programming, verifying and locking, and what the chip holds afterwards.
#include "scratch_test.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const RunChip chip_types[] = {
    {"AT89C1051", "1E 11 FF", "AT89C1051", 12, 1024},
    {"AT89C1051-5", "1E 11 5", "AT89C1051", 5, 1024},
    {"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048},
    {"AT89C2051-5", "1E 21 5", "AT89C2051", 5, 2048},
    {"AT89C4051", "1E 41 FF", "AT89C4051", 12, 4096},
    {"AT89C4051-5", "1E 41 5", "AT89C4051", 5, 4096},
    {"AT89C51", "1E 51 FF", "AT89C51", 12, 4096},
    {"AT89C51-5", "1E 51 5", "AT89C51", 5, 4096},
    {"AT89C52", "1E 52 FF", "AT89C52", 12, 8192},
    {"AT89C52-5", "1E 52 5", "AT89C52", 5, 8192},
};

using Flash = ScratchTest;

const RunChip& type(const char* sim) {
    for (const RunChip& t : chip_types)
        if (std::string(t.sim) == sim)
            return t;
    throw std::runtime_error(sim);
}

TEST_F(Flash, EraseProgramVerifyReadOnEveryChip) {
    unsigned seed = 1;
    for (const RunChip& t : chip_types) {
        SCOPED_TRACE(t.sim);
        // Random data with some 0xFF bytes, most of the chip, the rest erased.
        const std::string fw = random_bytes(static_cast<size_t>(t.size) - 37, seed++);
        write_file(path("fw.bin"), fw);
        const std::string state = std::string(t.sim) + ".sim";

        RunResult r =
            run({"-sim", t.sim, "-simstate", state, "-e", "-p", "fw.bin", "-v", "fw.bin"});
        EXPECT_EQ(r.out, chip_lines(t) + "Erasing flash\nPrograming fw.bin into flash\nfilesize: " +
                             std::to_string(fw.size()) + "\n" +
                             percents(static_cast<int>(fw.size())) +
                             "Verifying with fw.bin\nflash and file are identical\n");
        EXPECT_EQ(r.status, 0);

        r = run({"-sim", t.sim, "-simstate", state, "-r", "dump.bin"});
        EXPECT_EQ(r.out, chip_lines(t) + "Reading flash and writing to dump.bin\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(path("dump.bin")), fw + std::string(37, '\xFF'));
    }
}

TEST_F(Flash, ActionsRunInTheirOwnOrder) {
    write_file(path("a.bin"), "\x12\x34\x56");
    const RunChip& t = type("AT89C2051");
    // Read first (old contents), then erase, program, verify, lock bits last.
    const RunResult r = run({"-l", "1", "-v", "a.bin", "-p", "a.bin", "-e", "-r", "old.bin", "-sim",
                             "AT89C2051", "-simstate", "c.sim"});
    EXPECT_EQ(r.out, chip_lines(t) + "Reading flash and writing to old.bin\nErasing flash\n"
                                     "Programing a.bin into flash\nfilesize: 3\n0%\r33%\r66%\r\n"
                                     "Verifying with a.bin\nflash and file are identical\n"
                                     "programming lockbits 1 \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("old.bin")), std::string(2048, '\xFF'));
}

// Without an erase, a file that needs a bit set again where the chip holds
// a 0 is refused before the first write: the chip keeps its old contents.
TEST_F(Flash, ProgrammingWithoutEraseRefusesWhatNeedsAnErase) {
    struct Case {
        const char* sim;
        std::string before, image;
        const char* error;
    };
    const Case cases[] = {
        // Byte 0 keeps its cleared bits; byte 1 would need bits set again.
        {"AT89C51", std::string("\x0F\xF0\x00\x55", 4), std::string("\x0F\xF1\x00\x55", 4),
         "error: 0x0001 holds F0 where two.bin needs F1: 1 bytes need an erase (add -e); nothing "
         "was written\n"},
        // An FF in the file over a programmed byte needs an erase too.
        {"AT89C2051", std::string(4, '\0'), std::string("\x00\xFF\x01\x00", 4),
         "error: 0x0001 holds 00 where two.bin needs FF: 2 bytes need an erase (add -e); nothing "
         "was written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        unlink(path("c.sim").c_str());
        write_file(path("one.bin"), c.before);
        ASSERT_EQ(run({"-sim", c.sim, "-simstate", "c.sim", "-p", "one.bin"}).status, 0);
        const std::string state = read_file(path("c.sim"));
        write_file(path("two.bin"), c.image);
        const RunResult r =
            run({"-sim", c.sim, "-simstate", "c.sim", "-p", "two.bin", "-v", "two.bin"});
        EXPECT_EQ(r.out, chip_lines(type(c.sim)) + "Programing two.bin into flash\nfilesize: 4\n" +
                             c.error);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("c.sim")), state);
    }
}

// A bit that stays 0 after the run's own erase is the cell's fault: no hint
// to erase follows.
TEST_F(Flash, StuckCellsDoNotReadBack) {
    struct Case {
        const char* sim;
        const char* stuck; // address mask value
        int address;
        const char* read;
    };
    const Case cases[] = {
        {"AT89C2051", "0x0000 0x01 0", 0, "7E"},
        {"AT89C2051", "0x0000 0x80 1", 0, "FF"},
        {"AT89C2051", "0x0400 0x80 1", 1024, "FF"},
        {"AT89C2051", "0x0400 0x40 0", 1024, "3F"},
        {"AT89C2051", "0x07FF 0x02 0", 2047, "7D"},
        {"AT89C2051", "0x07FF 0x80 1", 2047, "FF"},
        {"AT89C52", "0x0000 0x10 0", 0, "6F"},
        {"AT89C52", "0x0000 0x80 1", 0, "FF"},
        {"AT89C52", "0x1000 0x01 0", 4096, "7E"},
        {"AT89C52", "0x1000 0xC0 1", 4096, "FF"},
        {"AT89C52", "0x1FFF 0xF0 0", 8191, "F"},
        {"AT89C52", "0x1FFF 0x80 1", 8191, "FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stuck);
        const RunChip& t = type(c.sim);
        write_file(path("s.sim"), std::string("chip ") + c.sim + "\nstuck " + c.stuck + "\n");
        // All bytes 0x7F except the stuck one's neighbours, so any stuck bit shows.
        write_file(path("fw.bin"), std::string(static_cast<size_t>(t.size), '\x7F'));
        const RunResult r = run({"-sim", c.sim, "-simstate", "s.sim", "-e", "-p", "fw.bin"});
        const std::string tail = std::string("error: writing byte ") + std::to_string(c.address) +
                                 " not successful: wrote 7F, read " + c.read + "\n" +
                                 "error: programing not successful\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(r.status, 1);
    }
}

// A 40-pin chip is in programming mode only while EA/VPP is high: a read
// without it sees the pull-ups, FF, whatever the chip holds. Each way the
// programming pass reads without writing, on every chip: a byte already
// held, bits cleared over old contents, and FF bytes before the first write
// after an erase, where a cell stuck at 0 must still be found.
TEST_F(Flash, ProgrammingReadsTheChipInProgrammingMode) {
    const std::string old("\x12\x34\x56\x78\x9A\xBC\xDE\xF0", 8);
    const std::string cleared("\x12\x30\x56\x78\x8A\xBC\xDE\x70", 8);
    const std::string leading_ff("\xFF\xFF\xFF\x12\x34\x56\x78\x9A", 8);
    struct Case {
        const char* what;
        const char* stuck; // a stuck line of the state file, or empty
        bool erase;
        std::string image;
        std::string out; // after the programming header
        int status;
        std::string after; // the chip's first 8 bytes as a read gives them
    };
    const std::string identical = "Verifying with f.bin\nflash and file are identical\n";
    const Case cases[] = {
        {"what the chip holds", "", false, old, percents(8) + identical, 0, old},
        {"a few bits cleared", "", false, cleared, percents(8) + identical, 0, cleared},
        {"FF first after -e", "", true, leading_ff, percents(8) + identical, 0, leading_ff},
        {"stuck at 0 among the FF bytes", "stuck 0x0001 0x04 0\n", true, leading_ff,
         "0%\r12%\r\nerror: writing byte 1 not successful: wrote FF, read FB\n"
         "error: programing not successful\n",
         1, std::string("\xFF\xFB\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
    };
    for (const RunChip& t : chip_types) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(t.sim) + ", " + c.what);
            write_file(path("s.sim"), std::string("chip ") + t.sim + "\n" + c.stuck + "flash\n" +
                                          data_record(0, old) + ":00000001FF\n");
            write_file(path("f.bin"), c.image);
            std::vector<std::string> args = {"-sim", t.sim, "-simstate", "s.sim"};
            if (c.erase)
                args.push_back("-e");
            args.insert(args.end(), {"-p", "f.bin", "-v", "f.bin"});
            const RunResult r = run(args);
            EXPECT_EQ(r.out, chip_lines(t) + (c.erase ? "Erasing flash\n" : "") +
                                 "Programing f.bin into flash\nfilesize: 8\n" + c.out);
            EXPECT_EQ(r.status, c.status);
            ASSERT_EQ(run({"-sim", t.sim, "-simstate", "s.sim", "-r", "back.bin", "-F"}).status, 0);
            const std::string back = read_file(path("back.bin"));
            EXPECT_EQ(back.substr(0, 8), c.after);
            EXPECT_TRUE(back.substr(8) == std::string(static_cast<size_t>(t.size) - 8, '\xFF'));
        }
    }
}

TEST_F(Flash, LockBitsProtectTheChipUntilErased) {
    const RunChip& t = type("AT89C52");
    write_file(path("fw.bin"), "\x01\x02\x03\x04");
    const std::vector<std::string> sim = {"-sim", "AT89C52", "-simstate", "c.sim"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = sim;
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    };

    RunResult r = with({"-l", "1"});
    EXPECT_EQ(r.out, chip_lines(t) + "programming lockbits 1 \n");
    // Lock bit 1: programming changes nothing, so byte 0 fails.
    r = with({"-p", "fw.bin"});
    EXPECT_NE(r.out.find("error: writing byte 0 not successful: wrote 1, read FF\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 1);

    // Erase clears the lock bits; lock bit 2 then hides the code from reading.
    r = with({"-e", "-p", "fw.bin", "-l", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = with({"-v", "fw.bin"});
    EXPECT_EQ(r.out, chip_lines(t) + "Verifying with fw.bin\n"
                                     "error: every byte read 00, as a chip whose lock bits "
                                     "forbid reading does: cannot verify against fw.bin\n");
    EXPECT_EQ(r.status, 1);
    // A dump of zeros would pass for a backup: only -F writes it.
    write_file(path("dump.bin"), "old backup");
    r = with({"-r", "dump.bin", "-e"});
    EXPECT_EQ(r.out, chip_lines(t) + "Reading flash and writing to dump.bin\n"
                                     "error: every byte read 00, as a chip whose lock bits forbid "
                                     "reading does: dump.bin not written; nothing was erased or "
                                     "programmed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("dump.bin")), "old backup");
    r = with({"-r", "dump.bin", "-F"});
    EXPECT_EQ(r.out, chip_lines(t) + "Reading flash and writing to dump.bin\n" + all_zero_note);
    EXPECT_EQ(read_file(path("dump.bin")), std::string(8192, '\0'));

    r = with({"-e", "-p", "fw.bin", "-v", "fw.bin"});
    EXPECT_NE(r.out.find("flash and file are identical\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST_F(Flash, LockBitHeaderLines) {
    struct Case {
        const char* sim;
        const char* bits;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"AT89C51", "321", "programming lockbits 1 2 3\n", 0},
        // Refused before anything is programmed: no header line.
        {"AT89C2051", "3", "error: uC doesn't have lockbit 3\n", 1},
        {"AT89C2051", "12", "programming lockbits 1 2 \n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sim) + " " + c.bits);
        const RunResult r = run({"-sim", c.sim, "-l", c.bits});
        EXPECT_EQ(r.out, chip_lines(type(c.sim)) + c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(Flash, FileSizesAgainstTheFlash) {
    const RunChip& t = type("AT89C2051");
    struct Case {
        size_t size;
        std::string program; // output of -p after the header line
        std::string verify;  // output of -v after the header line
        int status;
    };
    const Case cases[] = {
        {0, "filesize: 0\n", "flash and file are identical\n", 0},
        {2048, "filesize: 2048\n" + percents(2048), "flash and file are identical\n", 0},
        // The run ends before the first action.
        {2049, "error: file too big: f.bin holds 2049 bytes, the AT89C2051 2048\n", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        write_file(path("f.bin"), random_bytes(c.size, 7));
        unlink(path("c.sim").c_str());
        const RunResult r =
            run({"-sim", "AT89C2051", "-simstate", "c.sim", "-p", "f.bin", "-v", "f.bin"});
        const std::string verify = c.verify.empty() ? "" : "Verifying with f.bin\n" + c.verify;
        EXPECT_EQ(r.out, chip_lines(t) + "Programing f.bin into flash\n" + c.program + verify);
        EXPECT_EQ(r.status, c.status);
    }
    // Nothing was programmed from the file that is too big.
    run({"-sim", "AT89C2051", "-simstate", "c.sim", "-r", "dump.bin"});
    EXPECT_EQ(read_file(path("dump.bin")), std::string(2048, '\xFF'));
}

} // namespace

namespace {

// With no chip recognised the run ends before any action unless -F asks for
// the actions; then the flash size is 0: only empty files fit, and lock bit 3
// is not refused (the chip may be a 40-pin one).
TEST_F(Flash, AnUnrecognisedChipHasNoFlash) {
    const std::string none = "Signature Bytes: 0 0 0\nChiptype = , Vpp = 0 Volt, flash size = 0 "
                             "bytes \n";
    write_file(path("one.bin"), "\x01");
    write_file(path("none.bin"), "");
    const RunResult r =
        run({"-sim", "empty", "-r", "e.bin", "-p", "one.bin", "-v", "none.bin", "-l", "3"});
    EXPECT_EQ(r.out, none + not_recognised);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(access(path("e.bin").c_str(), F_OK), 0);

    // A file too big for no flash at all stops the run before the read.
    const RunResult big =
        run({"-sim", "empty", "-F", "-r", "e.bin", "-p", "one.bin", "-v", "none.bin"});
    EXPECT_EQ(big.out, none + "Programing one.bin into flash\nerror: file too big: one.bin holds 1 byte, "
                              "an unrecognised chip has no flash\n");
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(access(path("e.bin").c_str(), F_OK), 0);

    const RunResult f = run({"-sim", "empty", "-F", "-r", "e.bin", "-v", "none.bin", "-l", "3"});
    EXPECT_EQ(f.out, none + "Reading flash and writing to e.bin\n"
                            "Verifying with none.bin\nflash and file are identical\n"
                            "programming lockbits 3\n");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(read_file(path("e.bin")), "");

    // A HEX file without data yields length 1, which such a chip never has:
    // nothing is read, so nothing can be called identical.
    write_file(path("eof.hex"), ":00000001FF\n");
    const RunResult v = run({"-sim", "empty", "-F", "-vh", "eof.hex"});
    EXPECT_EQ(v.out, none + "Verifying with eof.hex\nerror: flash and file not identical\n");
    EXPECT_EQ(v.status, 1);
}

} // namespace

namespace {

// What a typo or a bad file used to cost: each run below stops before its
// first action, the chip in the state file and every other file keep what
// they held, and the status says so.
TEST_F(Flash, NothingIsTouchedUntilEverythingIsKnownGood) {
    const RunChip& t = type("AT89C2051");
    const std::string fw = random_bytes(300, 11);
    write_file(path("fw.bin"), fw);
    write_file(path("big.bin"), random_bytes(2049, 12));
    write_file(path("bad.hex"), ":03000000020003F8\n:0300030002000 3F5\n:00000001FF\n");
    write_file(path("cut.hex"), ":03000000020003F8\n");
    write_file(path("sub.hex"), ":03000000020003F8\n\x1A:00000001FF\n");
    write_file(path("fw.ihx"), ":03000000020003F8\n:00000001FF\n");
    write_file(path("backup.bin"), "old backup");
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(run({"-sim", "AT89C2051", "-simstate", "s.sim", "-e", "-p", "fw.bin"}).status, 0);
    const std::string chip = read_file(path("s.sim"));

    const std::string head = chip_lines(t);
    const std::string program = "Programing %s into flash\n";
    auto on = [](std::string text, const char* name) {
        for (size_t at; (at = text.find("%s")) != std::string::npos;)
            text.replace(at, 2, name);
        return text;
    };
    const std::string too_big = "error: file too big: big.bin holds 2049 bytes, the AT89C2051 2048\n";
    struct Case {
        std::vector<std::string> args; // after -sim AT89C2051 -simstate s.sim
        std::string out;
    };
    // A name longer than any buffer a message could be made in.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "a/";
    deep += "x.bin";
    const Case cases[] = {
        {{"-e", "-p", "blnk.bin"}, head + on(program + "error: cannot open %s: No such file or directory\n", "blnk.bin")},
        {{"-e", "-p", deep}, head + on(program + "error: cannot open %s: No such file or directory\n", deep.c_str())},
        {{"-e", "-p", "big.bin"}, head + on(program, "big.bin") + too_big},
        {{"-e", "-ph", "bad.hex"},
         head +
             on(program + "Checksum error: ' ' is no hex digit\nerror: cannot load %s (line 2)\n",
                "bad.hex")},
        {{"-e", "-ph", "cut.hex"},
         head + on(program + "No end-of-file record\nerror: cannot load %s (line 2)\n", "cut.hex")},
        {{"-e", "-ph", "sub.hex"},
         head + on(program + "No end-of-file record\nerror: cannot load %s (line 2)\n", "sub.hex")},
        {{"-e", "-p", "fw.ihx", "-v", "fw.ihx"},
         head +
             on(program + "error: %s is an Intel HEX file; use -ph or -vh for it, or -F to take it "
                          "as binary\n",
                "fw.ihx")},
        {{"-e", "-ph", "/dev/zero"},
         head + on(program + "error: %s is not a regular file\n", "/dev/zero")},
        {{"-e", "-ph", "pipe"}, head + on(program + "error: %s is not a regular file\n", "pipe")},
        {{"-e", "-v", "fw.bin", "-p", "big.bin"}, head + on(program, "big.bin") + too_big},
        {{"-e", "-l", "123"}, head + "error: uC doesn't have lockbit 3\n"},
        // Two roles for one file: checked before the board is opened.
        {{"-r", "fw.bin", "-e", "-p", "fw.bin", "-v", "fw.bin"},
         "error: fw.bin is named by both -r and -p\n"},
        {{"-p", "./s.sim"}, "error: s.sim is named by both -simstate and -p\n"},
        {{"-simtrace", "backup.bin", "-e", "-r", "backup.bin"},
         "error: backup.bin is named by both -simtrace and -r\n"},
        {{"-r", "backup.bin", "-e", "-rh", "./backup.bin"},
         "error: backup.bin is named by both -r and -rh\n"},
        {{"-rh", "fw.bin", "-e", "-p", "fw.bin"}, "error: fw.bin is named by both -rh and -p\n"},
        {{"-rh", "s.sim"}, "error: s.sim is named by both -simstate and -rh\n"},
        // A program and a verify file that read one file two ways.
        {{"-e", "-p", "fw.bin", "-vh", "fw.bin"}, "error: fw.bin is named by both -p and -vh\n"},
        {{"-e", "-vh", "fw.ihx", "-F", "-p", "./fw.ihx"},
         "error: fw.ihx is named by both -vh and -p\n"},
        {{"-e", "-ph", "fw.ihx", "-v", "fw.ihx"}, "error: fw.ihx is named by both -ph and -v\n"},
        // A dump that cannot be written ends the run before the erase.
        {{"-r", "/dev/full", "-e", "-p", "fw.bin"},
         head + "Reading flash and writing to /dev/full\nerror: cannot write /dev/full: No space left on device\n"},
        {{"-e", "-rh", "/dev/full"},
         head + "Reading flash and writing to /dev/full\nerror: cannot write /dev/full: No space left on device\n"},
        {{"-rh", "no/such/dir.hex", "-e"},
         head + "Reading flash and writing to no/such/dir.hex\n"
                "error: cannot open no/such/dir.hex: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-sim", "AT89C2051", "-simstate", "s.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("s.sim")), chip);
        EXPECT_EQ(read_file(path("fw.bin")), fw);
        EXPECT_EQ(read_file(path("backup.bin")), "old backup");
    }

    // A socket without a chip of the table: the backup is not cut to nothing.
    for (const char* socket : {"empty", "absent"}) {
        SCOPED_TRACE(socket);
        const RunResult r = run({"-sim", socket, "-r", "backup.bin", "-e", "-l", "12"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("backup.bin")), "old backup");
    }

    // The one file in two roles that is allowed: program and verify, both
    // binary or both HEX.
    const std::vector<std::string> shared[] = {{"-p", "fw.bin", "-v", "fw.bin"},
                                                {"-ph", "fw.ihx", "-vh", "./fw.ihx"}};
    for (const std::vector<std::string>& both : shared) {
        std::vector<std::string> args = {"-sim", "AT89C2051", "-simstate", "s.sim", "-e"};
        args.insert(args.end(), both.begin(), both.end());
        const RunResult same = run(args);
        EXPECT_EQ(same.status, 0) << testing::PrintToString(both) << "\n" << same.out;
    }
}

// The dump replaces the old file only when it is whole.
TEST_F(Flash, ADumpThatCannotBeWrittenKeepsTheOldOne) {
    write_file(path("backup.bin"), "old backup");
    // A file size limit below the flash: the write fails, the shell ignores
    // the signal so the run sees the error.
    const std::string out = dir + ".out";
    const int status = std::system(("cd '" + dir + "' && trap '' XFSZ && prlimit --fsize=1000 " +
                                    TARNEL_EXE + " -sim AT89C2051 -r backup.bin -e >'" + out + "'")
                                       .c_str());
    EXPECT_EQ(read_file(out), chip_lines(type("AT89C2051")) +
                                  "Reading flash and writing to backup.bin\n"
                                  "error: cannot write backup.bin: File too large\n");
    std::remove(out.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(read_file(path("backup.bin")), "old backup");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"backup.bin"}); // no temporary file left

    ASSERT_EQ(run({"-sim", "AT89C2051", "-r", "backup.bin"}).status, 0);
    EXPECT_EQ(read_file(path("backup.bin")), std::string(2048, '\xFF'));
}

} // namespace

namespace {

// Right after the erase, the blank check reads the whole flash.
TEST_F(Flash, BlankCheck) {
    const RunChip& t = type("AT89C2051");
    write_file(path("fw.bin"), std::string("\xFF\x12\xFF\x34", 4));
    const std::string checking = "Checking that the flash is blank\n";
    struct Case {
        std::vector<std::string> args; // after -sim AT89C2051 -simstate c.sim
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"-b"}, checking + "flash is blank\n", 0},
        // The order is the run's: erase, blank check, program.
        {{"-p", "fw.bin", "-b", "-e"},
         "Erasing flash\n" + checking +
             "flash is blank\nPrograming fw.bin into flash\n"
             "filesize: 4\n0%\r25%\r50%\r75%\r\n",
         0},
        {{"-b"},
         checking + "error: flash is not blank: 2 bytes are not FF, the first at 0x0001\n",
         1},
        {{"-e", "-b"}, "Erasing flash\n" + checking + "flash is blank\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-sim", "AT89C2051", "-simstate", "c.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, chip_lines(t) + c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

// -c names the chip meant; any other stops the run before its first action.
TEST_F(Flash, ExpectedChip) {
    write_file(path("fw.bin"), "\x12");
    const std::string usage = run({"--help"}).out;
    struct Case {
        const char* sim;
        std::vector<std::string> args;
        std::string out; // after the chip lines, or the whole output when refused early
        int status;
    };
    const Case cases[] = {
        {"AT89C2051", {"-c", "AT89C2051"}, "", 0},
        {"AT89C2051-5", {"-c", "AT89C2051"}, "", 0},
        {"AT89C2051-5", {"-c", "AT89C2051-5"}, "", 0},
        {"AT89C2051",
         {"-c", "AT89C2051-5", "-e", "-p", "fw.bin"},
         "error: the socket holds an AT89C2051, not the AT89C2051-5 named by -c\n",
         1},
        {"AT89C52-5",
         {"-e", "-c", "AT89C2051"},
         "error: the socket holds an AT89C52-5, not the AT89C2051 named by -c\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sim) + " " + testing::PrintToString(c.args));
        unlink(path("c.sim").c_str());
        ASSERT_EQ(run({"-sim", c.sim, "-simstate", "c.sim", "-p", "fw.bin"}).status, 0);
        const std::string before = read_file(path("c.sim"));
        std::vector<std::string> args = {"-sim", c.sim, "-simstate", "c.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, chip_lines(type(c.sim)) + c.out);
        EXPECT_EQ(r.status, c.status);
        if (c.status) {
            EXPECT_EQ(read_file(path("c.sim")), before);
        }
    }
    // A name that is no chip's, or none at all: the usage text follows.
    const RunResult unknown = run({"-sim", "AT89C2051", "-c", "AT89C99", "-e"});
    EXPECT_EQ(unknown.out, "error: unknown chip type 'AT89C99' for -c.\nknown types: AT89C1051 "
                           "AT89C1051-5 AT89C2051 AT89C2051-5 AT89C4051 AT89C4051-5 AT89C51 "
                           "AT89C51-5 AT89C52 AT89C52-5\n" +
                               usage);
    EXPECT_EQ(unknown.status, 1);
    const RunResult missing = run({"-sim", "AT89C2051", "-c", "-e"});
    EXPECT_EQ(missing.out, "error: -c needs chip type.\n" + usage);
    EXPECT_EQ(missing.status, 1);
}

// On a terminal each operation shows what it does, how far and for how long,
// on one line, then a summary; in a log the seed's percentage alone stays.
TEST_F(Flash, ProgressOnATerminal) {
    write_file(path("fw.bin"), random_bytes(200, 3));
    TarnelRun on_terminal;
    on_terminal.args = {"-sim", "AT89C1051", "-simstate", "c.sim",  "-e", "-b",
                        "-p",   "fw.bin",    "-v",        "fw.bin", "-r", "back.bin"};
    on_terminal.dir = dir;
    on_terminal.terminal = true;
    const RunResult r = run_tarnel(on_terminal);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string out = without_times(r.out);
    for (const char* summary :
         {"\rchecking 1024 of 1024 bytes, 100%, T s\nchecked 1024 bytes in T s\nflash is blank\n",
          "\rprogramming 200 of 200 bytes, 100%, T s\nprogrammed 200 bytes in T s\nVerifying",
          "\rverifying 200 of 200 bytes, 100%, T s\nverified 200 bytes in T s\nflash and file are "
          "identical\n",
          "\rreading 1024 of 1024 bytes, 100%, T s\nread 1024 bytes in T s\n"})
        EXPECT_NE(out.find(summary), std::string::npos) << summary << "\nin:\n" << out;
    EXPECT_NE(out.find("\rprogramming 100 of 200 bytes,  50%, T s"), std::string::npos) << out;
    EXPECT_EQ(out.find("%\r"), std::string::npos) << out; // no bare percentage

    // Through a pipe: the percentage of programming alone.
    on_terminal.terminal = false;
    unlink(path("c.sim").c_str());
    const RunResult logged = run_tarnel(on_terminal);
    EXPECT_EQ(logged.out, chip_lines(type("AT89C1051")) +
                              "Reading flash and writing to back.bin\n"
                              "Erasing flash\nChecking that the flash is blank\nflash is blank\n"
                              "Programing fw.bin into flash\nfilesize: 200\n" +
                              percents(200) +
                              "Verifying with fw.bin\nflash and file are identical\n");
}

TEST_F(Flash, ReadIntoIntelHex) {
    const RunChip& t = type("AT89C1051");
    std::string fw;
    for (int b = 1; b <= 20; ++b)
        fw += static_cast<char>(b);
    write_file(path("fw.bin"), fw);
    ASSERT_EQ(run({"-sim", "AT89C1051", "-simstate", "c.sim", "-p", "fw.bin"}).status, 0);

    // -rh comes right after -r, wherever the two stand.
    RunResult r =
        run({"-rh", "dump.hex", "-sim", "AT89C1051", "-simstate", "c.sim", "-e", "-r", "dump.bin"});
    EXPECT_EQ(r.out, chip_lines(t) + "Reading flash and writing to dump.bin\n"
                                     "Reading flash and writing to dump.hex\nErasing flash\n");
    EXPECT_EQ(r.status, 0);
    const std::string dump = read_file(path("dump.bin"));
    ASSERT_EQ(dump, fw + std::string(1004, '\xFF'));
    std::string expected = ":100000000102030405060708090A0B0C0D0E0F1068\n"
                           ":1000100011121314FFFFFFFFFFFFFFFFFFFFFFFFA2\n";
    for (int at = 32; at < 1024; at += 16)
        expected += data_record(at, std::string(16, '\xFF'));
    expected += ":00000001FF\n";
    EXPECT_EQ(read_file(path("dump.hex")), expected);

    // The erased chip takes the dump back whole.
    r = run({"-sim", "AT89C1051", "-simstate", "c.sim", "-ph", "dump.hex", "-vh", "dump.hex", "-rh",
             "again.hex"});
    EXPECT_EQ(r.out, chip_lines(t) +
                         "Reading flash and writing to again.hex\n"
                         "Programing dump.hex into flash\nfilesize: 1024\n" +
                         percents(1024) +
                         "Verifying with dump.hex\nflash and file are identical\n");
    EXPECT_EQ(r.status, 0);
    std::string erased;
    for (int at = 0; at < 1024; at += 16)
        erased += data_record(at, std::string(16, '\xFF'));
    EXPECT_EQ(read_file(path("again.hex")), erased + ":00000001FF\n");
    ASSERT_EQ(run({"-sim", "AT89C1051", "-simstate", "c.sim", "-r", "back.bin"}).status, 0);
    EXPECT_EQ(read_file(path("back.bin")), dump);
}

TEST_F(Flash, FailedVerifyNamesTheFirstDifference) {
    const RunChip& t = type("AT89C2051");
    const std::string fw = random_bytes(2048, 5);
    write_file(path("fw.bin"), fw);
    ASSERT_EQ(run({"-sim", "AT89C2051", "-simstate", "s.sim", "-p", "fw.bin"}).status, 0);
    auto changed = [&](std::vector<int> at) {
        std::string file = fw;
        for (int a : at)
            file[static_cast<size_t>(a)] = static_cast<char>(file[static_cast<size_t>(a)] ^ 0x5A);
        return file;
    };
    auto hex = [](int v) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", v & 0xFF);
        return std::string(text);
    };
    struct Case {
        std::vector<int> at; // bytes of the file that differ from the chip
        const char* where;
    };
    const Case cases[] = {
        {{0}, "0x0000"},
        {{2047}, "0x07FF"},
        {{0x123, 0x124, 0x7FF, 0x400}, "0x0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string file = changed(c.at);
        write_file(path("v.bin"), file);
        const size_t first = static_cast<size_t>(c.at[0]);
        const RunResult r = run({"-sim", "AT89C2051", "-simstate", "s.sim", "-v", "v.bin"});
        EXPECT_EQ(r.out, chip_lines(t) + "Verifying with v.bin\nfirst difference at " + c.where +
                             ": flash " + hex(fw[first]) + ", file " + hex(file[first]) + "; " +
                             std::to_string(c.at.size()) +
                             " bytes differ\nerror: flash and file not identical\n");
        EXPECT_EQ(r.status, 1);
    }
    // A HEX file compares only the bytes its records name: the firmware in
    // its gaps is no difference, and a named byte that differs is counted alone.
    write_file(path("v.hex"), data_record(3, fw.substr(3, 1)) + ":00000001FF\n");
    RunResult r = run({"-sim", "AT89C2051", "-simstate", "s.sim", "-vh", "v.hex"});
    EXPECT_EQ(r.out, chip_lines(t) + "Verifying with v.hex\nflash and file are identical\n");
    EXPECT_EQ(r.status, 0);
    const std::string other(1, static_cast<char>(~fw[5]));
    write_file(path("v.hex"),
               data_record(3, fw.substr(3, 1)) + data_record(5, other) + ":00000001FF\n");
    r = run({"-sim", "AT89C2051", "-simstate", "s.sim", "-vh", "v.hex"});
    EXPECT_EQ(r.out, chip_lines(t) + "Verifying with v.hex\nfirst difference at 0x0005: flash " +
                         hex(fw[5]) + ", file " + hex(other[0]) +
                         "; 1 bytes differ\nerror: flash and file not identical\n");
    EXPECT_EQ(r.status, 1);
}

// A read of zeros writes no dump unless -F: a read-protected chip reads so.
// With -F the note says what the zeros may mean. A verify that reads only
// zeros fails, however short the file: the chip gives them beyond it too.
// Zeros this run programmed over an erased chip are the chip's own.
TEST_F(Flash, ANoteWhenEveryByteReadsZero) {
    const RunChip& t = type("AT89C52");
    write_file(path("zero16.bin"), std::string(16, '\0'));
    write_file(path("zero15.bin"), std::string(15, '\0'));
    write_file(path("ones.bin"), std::string(16, '\x01'));
    const std::string locked =
        "chip AT89C52\nlock 2\nflash\n" + data_record(0, std::string(16, 'A')) + ":00000001FF\n";
    const std::string differ16 = "Verifying with ones.bin\nfirst difference at 0x0000: flash 00, "
                                 "file 01; 16 bytes differ\nerror: flash and file not identical\n";
    struct Case {
        std::string state;
        std::vector<std::string> args;
        std::string out; // after the chip lines
        int status;
    };
    const Case cases[] = {
        {locked,
         {"-r", "d.bin"},
         "Reading flash and writing to d.bin\nerror: every byte read 00, as a chip whose lock "
         "bits forbid reading does: d.bin not written\n",
         1},
        {locked,
         {"-rh", "d.hex", "-r", "d.bin", "-v", "ones.bin"},
         "Reading flash and writing to d.bin\nerror: every byte read 00, as a chip whose lock "
         "bits forbid reading does: d.bin and d.hex not written\n",
         1},
        {locked, {"-r", "d.bin", "-F"}, "Reading flash and writing to d.bin\n" + all_zero_note, 0},
        {locked,
         {"-rh", "d.hex", "-r", "d.bin", "-F"},
         "Reading flash and writing to d.bin\n" + all_zero_note +
             "Reading flash and writing to d.hex\n" + all_zero_note,
         0},
        {locked,
         {"-v", "ones.bin"},
         "Verifying with ones.bin\nerror: every byte read 00, as a chip whose lock bits forbid "
         "reading does: cannot verify against ones.bin\n",
         1},
        {locked, {"-v", "ones.bin", "-F"}, differ16 + all_zero_note, 1},
        {locked,
         {"-v", "zero15.bin"},
         "Verifying with zero15.bin\nerror: every byte read 00, as a chip whose lock bits forbid "
         "reading does: cannot verify against zero15.bin\n",
         1},
        {locked,
         {"-v", "zero15.bin", "-F"},
         "Verifying with zero15.bin\nflash and file are identical\n" + all_zero_note,
         0},
        // Zeros programmed over an erased chip read as zeros too.
        {"chip AT89C52\n",
         {"-p", "zero16.bin", "-v", "zero16.bin"},
         "Programing zero16.bin into flash\nfilesize: 16\n" + percents(16) +
             "Verifying with zero16.bin\nflash and file are identical\n",
         0},
        {"chip AT89C52\n", {"-r", "d.bin"}, "Reading flash and writing to d.bin\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        write_file(path("s.sim"), c.state);
        std::vector<std::string> args = {"-sim", "AT89C52", "-simstate", "s.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, chip_lines(t) + c.out);
        EXPECT_EQ(r.status, c.status);
    }
    std::string zeros;
    for (int at = 0; at < 8192; at += 16)
        zeros += data_record(at, std::string(16, '\0'));
    EXPECT_EQ(read_file(path("d.hex")), zeros + ":00000001FF\n");
}

} // namespace
