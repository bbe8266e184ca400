// Faults of the board and the chip on the simulated board: no board, an empty
// socket, slow and dead chips, locked chips and faulty cells, each through a
// whole run with its exact output and status.
#include "fault_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using BoardFaults = FaultRun;

const std::string fw = "\x01\x02\x03";

// The run ends at the presence test, before any file is opened or written.
TEST_F(BoardFaults, NoBoardTouchesNoFile) {
    write_file(path("keep.bin"), "keep");
    write_file(path("fw.bin"), fw);
    const RunResult r =
        run({"-sim", "absent", "-r", "keep.bin", "-e", "-p", "fw.bin", "-v", "fw.bin", "-l", "12"});
    EXPECT_EQ(r.out, "error: FP51 hardware not found\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("keep.bin")), "keep");
}

// An empty socket reads 0xFF everywhere and is always ready: no signature
// and a flash size of 0. The run stops before any action; with -F every
// action does what that size allows.
TEST_F(BoardFaults, EmptySocket) {
    write_file(path("fw.bin"), fw);
    write_file(path("eof.hex"), ":00000001FF\n");
    write_file(path("data.hex"), ":0100000042BD\n:00000001FF\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const std::string too_big = "error: file too big: fw.bin holds 3 bytes, an unrecognised chip has no flash\n";
    const Case cases[] = {
        {{"-r", "dump.bin"}, "Reading flash and writing to dump.bin\n", 0},
        {{"-e"}, "Erasing flash\n", 0},
        {{"-p", "fw.bin"}, "Programing fw.bin into flash\n" + too_big, 1},
        {{"-v", "fw.bin"}, "Verifying with fw.bin\n" + too_big, 1},
        // An empty HEX file is one 0xFF byte, which the empty socket reads back.
        {{"-ph", "eof.hex"}, "Programing eof.hex into flash\nfilesize: 1\n0%\r\n", 0},
        {{"-ph", "data.hex"},
         "Programing data.hex into flash\nAddress out of range: 0x0000, an unrecognised chip has "
         "no flash\nerror: cannot load data.hex (line 1)\n",
         1},
        {{"-vh", "eof.hex"}, "Verifying with eof.hex\nerror: flash and file not identical\n", 1},
        {{"-l", "123"}, "programming lockbits 1 2 3\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-sim", "empty"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult refused = run(args);
        EXPECT_EQ(refused.out, unknown_chip_lines + not_recognised);
        EXPECT_EQ(refused.status, 1);

        args.push_back("-F");
        const RunResult r = run(args);
        EXPECT_EQ(r.out, unknown_chip_lines + c.out);
        EXPECT_EQ(r.status, c.status);
    }
    EXPECT_EQ(read_file(path("dump.bin")), "");
}

// The ready wait gives up 50 ms after the write pulse: a slow chip within
// that programs correctly, one just beyond it fails at its first byte.
TEST_F(BoardFaults, ChipReadyTimes) {
    write_file(path("fw.bin"), fw);
    const std::string slow_but_good =
        "filesize: 3\n0%\r33%\r66%\r\nVerifying with fw.bin\nflash and file are identical\n";
    const std::string never_ready =
        "filesize: 3\n0%\r\nerror: chip not ready after writing byte 0\n"
        "error: programing not successful\n";
    struct Case {
        const RunChip& chip;
        const char* write_time_us;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {at89c2051, "49900", slow_but_good, 0},       {at89c2051, "50100", never_ready, 1},
        {at89c2051, "1000000000000", never_ready, 1}, {at89c52, "49900", slow_but_good, 0},
        {at89c52, "50100", never_ready, 1},      {at89c4051, "100000", never_ready, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip.sim) + " " + c.write_time_us);
        write_file(path("s.sim"),
                   std::string("chip ") + c.chip.sim + "\nwrite_time_us " + c.write_time_us + "\n");
        const RunResult r = run_sim(c.chip, {"-p", "fw.bin", "-v", "fw.bin"});
        EXPECT_EQ(r.out, chip_lines(c.chip) + "Programing fw.bin into flash\n" + c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

// Lock bits the chip already carries: bit 1 stops every write, bit 2 hides
// the code from reading, and the erase clears both.
TEST_F(BoardFaults, LockedChipUntilErased) {
    write_file(path("fw.bin"), fw);
    for (const RunChip* chip : {&at89c2051, &at89c52}) {
        SCOPED_TRACE(chip->sim);
        const std::string head = chip_lines(*chip);
        const std::string type = std::string("chip ") + chip->sim + "\n";
        const std::string programmed = ":03000000010203F7\n:00000001FF\n";

        write_file(path("s.sim"), type + "lock 1\n");
        RunResult r = run_sim(*chip, {"-p", "fw.bin"});
        EXPECT_EQ(r.out, head + "Programing fw.bin into flash\nfilesize: 3\n0%\r\n"
                                "error: writing byte 0 not successful: wrote 1, read FF\n"
                                "error: programing not successful\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("s.sim")), type + "lock 1\n"); // no cell changed: not written

        write_file(path("s.sim"), type + "lock 2\nflash\n" + programmed);
        r = run_sim(*chip, {"-v", "fw.bin", "-r", "dump.bin"});
        EXPECT_EQ(r.out, head + "Reading flash and writing to dump.bin\nerror: every byte read 00, "
                                "as a chip whose lock bits forbid reading does: dump.bin not "
                                "written\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(std::filesystem::exists(path("dump.bin")));
        r = run_sim(*chip, {"-v", "fw.bin"});
        EXPECT_EQ(r.out, head + "Verifying with fw.bin\nerror: every byte read 00, as a chip "
                                "whose lock bits forbid reading does: cannot verify against "
                                "fw.bin\n");
        EXPECT_EQ(r.status, 1);

        write_file(path("s.sim"), type + "lock 1 2\nflash\n" + programmed);
        r = run_sim(*chip, {"-e", "-p", "fw.bin", "-v", "fw.bin"});
        EXPECT_EQ(r.out, head + "Erasing flash\nPrograming fw.bin into flash\nfilesize: 3\n" +
                             percents(3) + "Verifying with fw.bin\nflash and file are identical\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(path("s.sim")), type + "flash\n" + programmed);
    }
}

// A faulty cell stays faulty through an erase, and the state file keeps it.
TEST_F(BoardFaults, StuckCellsSurviveErase) {
    const std::string state = "chip AT89C2051\nstuck 0x0000 0x01 0\nstuck 0x07FF 0x80 1\n";
    write_file(path("s.sim"), state + "flash\n:0107FF0000F9\n:00000001FF\n");
    const RunResult r = run_sim(at89c2051, {"-e", "-r", "dump.bin"});
    EXPECT_EQ(r.out,
              chip_lines(at89c2051) + "Reading flash and writing to dump.bin\nErasing flash\n");
    EXPECT_EQ(r.status, 0);
    // Read before the erase: the last cell holds 0x00 but bit 7 reads 1.
    std::string dump(2048, '\xFF');
    dump[0] = '\xFE';
    dump[2047] = '\x80';
    EXPECT_EQ(read_file(path("dump.bin")), dump);
    EXPECT_EQ(read_file(path("s.sim")), state + "flash\n:00000001FF\n");
}

} // namespace
