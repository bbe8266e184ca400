// The chip kept in a state file between runs: loading, writing back,
// faulty cells, and every way a file can be wrong.
#include "bench.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A replaced file can hold the same text as the old one, so comparing contents cannot show whether
// it was written. A rename puts a new inode under the name, and the tests compare this number
// before and after a run to tell the two apart. A failed stat gives 0.
ino_t inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A missing file is a new erased chip; it is written at the close of a run
// whose pulses changed the chip, and only then.
TEST(SimState, MissingFileIsANewChipWrittenOnceChanged) {
    // The first run gives no pulses, so its close must not create the file. The second run erases
    // a chip that is already blank, and that still counts as a change: the file appears although
    // every byte is 0xFF before and after.
    const std::string path = test_dir() + "/chip.sim";
    ASSERT_EQ(bench_open_files("AT89C2051", path.c_str(), nullptr), 0);
    for (int a = 0; a < sim_flash_size(); ++a)
        ASSERT_EQ(sim_flash()[a], 0xFF);
    EXPECT_EQ(sim_close(), 0);
    EXPECT_FALSE(file_exists(path));

    const ChipFacts& f = facts("AT89C2051");
    ASSERT_EQ(bench_open_files(f.name, path.c_str(), nullptr), 0);
    EXPECT_FALSE(file_exists(path)); // nothing before the run ends
    bench_power_up(1);
    bench_erase(f, 10000);
    EXPECT_EQ(sim_close(), 0);
    // An erased chip has no data records and no lock item, so the flash section is just the
    // end-of-file record.
    EXPECT_EQ(read_file(path), "chip AT89C2051\nflash\n:00000001FF\n");
    EXPECT_FALSE(file_exists(path + ".tmp"));
}

// A record ends at an address that is a multiple of 16 and also at an erased byte. The four bytes
// from 0x0E therefore become two records of two, and 0x20 and 0x22 get one each because 0x21 still
// holds 0xFF.
TEST(SimState, WrittenFileListsOnlyProgrammedBytesSixteenToARecord) {
    const std::string path = test_dir() + "/chip.sim";
    const ChipFacts& f = facts("AT89C51-5");
    ASSERT_EQ(bench_open_files(f.name, path.c_str(), nullptr), 0);
    bench_power_up(1);
    // 0x0E-0x11 crosses a record boundary; 0x100 and 0xFFF stand alone;
    // 0x20-0x22 has an erased byte in the middle.
    const struct {
        int address;
        uint8_t value;
    } bytes[] = {{0x0E, 0x11},  {0x0F, 0x22},  {0x10, 0x33}, {0x11, 0x44},
                 {0x100, 0x55}, {0xFFF, 0x66}, {0x20, 0x01}, {0x22, 0x02}};
    // The table is not in address order: 0x100 and 0xFFF are programmed before 0x20. The file must
    // still come out in ascending order, so it follows the chip's contents and not the history of
    // the writes.
    for (const auto& b : bytes) {
        bench_address(b.address);
        bench_write(f, b.value);
    }
    // Two separate lock calls end up as the single item 'lock 2 3', placed ahead of the flash.
    // Lock bit 1 was not programmed and is not listed.
    bench_lock(f, 12);
    bench_lock(f, 10);
    ASSERT_EQ(sim_close(), 0);
    // The last byte of a record makes the sum of all its bytes 0 modulo 256. For the first one, 02
    // + 00 + 0E + 00 + 11 + 22 is 0x43, and 0x100 - 0x43 gives BD.
    EXPECT_EQ(read_file(path), "chip AT89C51-5\n"
                               "lock 2 3\n"
                               "flash\n"
                               ":02000E001122BD\n"
                               ":02001000334477\n"
                               ":0100200001DE\n"
                               ":0100220002DB\n"
                               ":0101000055A9\n"
                               ":010FFF00668B\n"
                               ":00000001FF\n");
}

TEST(SimState, RoundTripLoadModifyCloseReload) {
    const std::string path = test_dir() + "/chip.sim";
    // The input uses CRLF line ends and has comments, which the loader accepts but the rewrite
    // does not keep. The items that describe the chip itself, its write time and its stuck cell,
    // must survive the erase further down.
    write_file(path, "# left in the socket yesterday\r\n"
                     "chip AT89C2051\r\n"
                     "lock 1\r\n"
                     "write_time_us 5000\r\n"
                     "stuck 0x0010 0x81 0\r\n"
                     "flash\r\n"
                     "# the first four bytes\r\n"
                     ":0400000001020304F2\r\n"
                     ":0107FF0012E7\r\n"
                     ":00000001FF\r\n");
    const ChipFacts& f = facts("AT89C2051");
    ASSERT_EQ(bench_open_files(f.name, path.c_str(), nullptr), 0);
    // sim_lock_bits() is a mask in which lock bit n has the value 1 << (n - 1), so 'lock 1' reads
    // as 1 and bits 1 and 2 together would read as 3.
    EXPECT_EQ(sim_lock_bits(), 1);
    EXPECT_EQ(sim_flash()[0], 0x01);
    EXPECT_EQ(sim_flash()[3], 0x04);
    EXPECT_EQ(sim_flash()[4], 0xFF);
    EXPECT_EQ(sim_flash()[0x7FF], 0x12);
    bench_power_up(1);
    bench_goto(f, 2);
    EXPECT_EQ(bench_read_code(f), 0x03);

    // Locked: the write is refused. Erased: the lock goes, the write lands
    // and the chip is busy for the file's write time.
    bench_write(f, 0x00);
    // Had the refused write of 0x00 landed, this would read 0x00 instead of the loaded 0x03.
    EXPECT_EQ(bench_read_code(f), 0x03);
    bench_erase(f, 10000);
    bench_goto(f, 5);
    bench_pulse_byte(bench_to_chip(f, 0xC3), 2);
    // The pulse and the wait are separate calls so that the wait can be measured. It may fall
    // short of the file's 5000 us by up to 100 us, for time already gone since the pulse, but may
    // not exceed it.
    const int64_t waited = bench_wait_ready(100000);
    EXPECT_GE(waited, 4900);
    EXPECT_LE(waited, 5000);
    ASSERT_EQ(sim_close(), 0);

    // The erase took the lock item and all the loaded bytes, leaving 0xC3 at address 5 as the one
    // data record. The faulty cell at 0x0010 gets no record: its stored byte is 0xFF, whatever its
    // stuck bits make it read.
    const std::string expected = "chip AT89C2051\n"
                                 "write_time_us 5000\n"
                                 "stuck 0x0010 0x81 0\n"
                                 "flash\n"
                                 ":01000500C337\n"
                                 ":00000001FF\n";
    EXPECT_EQ(read_file(path), expected);

    // Loading the rewritten file shows that the simulator accepts its own output. This second run
    // gives no pulses, so the text must be the same after its close.
    ASSERT_EQ(bench_open_files(f.name, path.c_str(), nullptr), 0);
    EXPECT_EQ(sim_flash()[5], 0xC3);
    EXPECT_EQ(sim_lock_bits(), 0);
    ASSERT_EQ(sim_close(), 0);
    EXPECT_EQ(read_file(path), expected);
}

// A faulty cell reads its stuck bits whatever is written or erased; the
// stored bits underneath still follow the writes.
TEST(SimState, StuckBitsApplyToEveryRead) {
    const std::string path = test_dir() + "/chip.sim";
    // Two items name the same cell, once as 0x0010 and once as decimal 16, with different masks
    // and values. Both must apply together and both must be kept, the decimal address being
    // rewritten in hex.
    write_file(path, "chip AT89C52\n"
                     "stuck 0x0010 0x81 0\n"
                     "stuck 16 0x02 1\n"
                     "stuck 0x1FFF 0xF0 1\n"
                     "flash\n"
                     ":00000001FF\n");
    const ChipFacts& f = facts("AT89C52");
    ASSERT_EQ(bench_open_files(f.name, path.c_str(), nullptr), 0);
    bench_power_up(1);
    bench_address(0x10);
    // The erased cell stores 0xFF. Mask 0x81 stuck at 0 takes that to 0x7E, and mask 0x02 stuck at
    // 1 changes nothing because that bit is already set.
    EXPECT_EQ(bench_read_code(f), 0x7E);
    bench_write(f, 0x00);
    // With 0x00 stored, the bits of 0x81 are 0 anyway and the stuck bit 0x02 shows through, so the
    // read gives 0x02 while sim_flash() holds the plain 0x00.
    EXPECT_EQ(bench_read_code(f), 0x02);
    EXPECT_EQ(sim_flash()[0x10], 0x00);
    bench_erase(f, 10000);
    bench_address(0x10);
    EXPECT_EQ(bench_read_code(f), 0x7E);
    bench_address(0x1FFF);
    bench_write(f, 0x05);
    // The read is 0x05 | 0xF0 = 0xF5. The file below must record 0x05, the stored byte, or the
    // fault would be burned into the chip's contents at the next load.
    EXPECT_EQ(bench_read_code(f), 0xF5);
    ASSERT_EQ(sim_close(), 0);
    EXPECT_EQ(read_file(path), "chip AT89C52\n"
                               "stuck 0x0010 0x81 0\n"
                               "stuck 0x0010 0x02 1\n"
                               "stuck 0x1FFF 0xF0 1\n"
                               "flash\n"
                               ":011FFF0005DC\n"
                               ":00000001FF\n");
}

TEST(SimState, AcceptedSpellings) {
    struct Case {
        const char* what;
        const char* text;
        // One flash byte is checked per case, at this address, with 0xFF standing for a cell the
        // text leaves erased. lock_bits is the mask from sim_lock_bits(), so 'lock 21' gives 3.
        int address;
        uint8_t value;
        int lock_bits;
    };
    // In the extended segment case the base 0x0010 is multiplied by 16, which moves the record for
    // address 0 to 0x100. The extended linear record supplies the upper 16 address bits, here 0,
    // so its data stays at 0x100.
    const Case cases[] = {
        {"LF, no comment", "chip AT89C2051\nflash\n:0400000001020304F2\n:00000001FF\n", 3, 4, 0},
        {"no final newline", "chip AT89C2051\nflash\n:0400000001020304F2\n:00000001FF", 0, 1, 0},
        {"indented, trailing blanks, blank lines",
         "\n  chip   AT89C2051  \n\n\tflash\n  :0400000001020304F2 \n:00000001FF\t\n", 1, 2, 0},
        {"lock bits run together", "chip AT89C2051\nlock 21\n", 0, 0xFF, 3},
        {"items after the flash", "chip AT89C2051\nflash\n:00000001FF\nlock 2\n", 0, 0xFF, 2},
        {"lower-case hex", "chip AT89C2051\nflash\n:02001000aabb89\n:00000001ff\n", 0x11, 0xBB, 0},
        {"extended linear address 0",
         "chip AT89C2051\nflash\n:020000040000FA\n:0101000055A9\n"
         ":00000001FF\n",
         0x100, 0x55, 0},
        {"extended segment address",
         "chip AT89C2051\nflash\n:020000020010EC\n:010000009966\n"
         ":00000001FF\n",
         0x100, 0x99, 0},
        {"no flash section", "chip AT89C2051\n", 0, 0xFF, 0},
        {"write time 0", "chip AT89C2051\nwrite_time_us 0\n", 0, 0xFF, 0},
    };
    const std::string dir = test_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/chip.sim";
        write_file(path, c.text);
        testing::internal::CaptureStdout();
        const int result = bench_open_files("AT89C2051", path.c_str(), nullptr);
        // Accepted files must load without a word of output. The capture is ended before the
        // ASSERT below, which leaves the test on failure and would otherwise leave stdout
        // captured.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(result, 0);
        EXPECT_EQ(sim_flash()[c.address], c.value);
        EXPECT_EQ(sim_lock_bits(), c.lock_bits);
        EXPECT_EQ(sim_close(), 0);
    }
}

// Each way a file can be wrong, on an AT89C2051 run: one error line naming
// the file and the line, sim_open fails, and the file stays as it was.
TEST(SimState, MalformedFilesAreRefusedAndLeftAlone) {
    struct Case {
        const char* text;
        const char* message; // after "error: state file F"
    };
    const Case cases[] = {
        {"", ": no 'chip NAME' item"},
        {"# nothing\n\n", ": no 'chip NAME' item"},
        {"lock 1\nchip AT89C2051\n", " line 1: the first item must be 'chip NAME'"},
        {"chip\n", " line 1: chip needs one type name"},
        {"chip AT89C2051 AT89C51\n", " line 1: chip needs one type name"},
        {"chip AT89C9999\n", " line 1: unknown chip type 'AT89C9999'"},
        {"chip empty\n", " line 1: 'empty' is not a chip"},
        {"# mine\nchip AT89C51\n", " line 2: chip AT89C51 does not match -sim AT89C2051"},
        {"chip AT89C2051-5\n", " line 1: chip AT89C2051-5 does not match -sim AT89C2051"},
        {"chip AT89C2051\nchip AT89C2051\n", " line 2: chip given twice"},
        {"chip AT89C2051\nlock\n", " line 2: lock needs the programmed lock bits (1, 2, 3)"},
        {"chip AT89C2051\nlock 4\n", " line 2: bad lock bit '4'"},
        {"chip AT89C2051\nlock 1 x\n", " line 2: bad lock bit 'x'"},
        {"chip AT89C2051\nlock 3\n", " line 2: AT89C2051 has no lock bit 3"},
        {"chip AT89C2051\nlock 1\nlock 2\n", " line 3: lock given twice"},
        {"chip AT89C2051\nwrite_time_us\n",
         " line 2: write_time_us needs a number of microseconds (0 to 1000000000000)"},
        {"chip AT89C2051\nwrite_time_us -5\n",
         " line 2: write_time_us needs a number of microseconds (0 to 1000000000000)"},
        {"chip AT89C2051\nwrite_time_us 12ms\n",
         " line 2: write_time_us needs a number of microseconds (0 to 1000000000000)"},
        {"chip AT89C2051\nwrite_time_us 99999999999999999999\n",
         " line 2: write_time_us needs a number of microseconds (0 to 1000000000000)"},
        {"chip AT89C2051\nwrite_time_us 1\nwrite_time_us 2\n",
         " line 3: write_time_us given twice"},
        {"chip AT89C2051\nstuck 0x10 0x81\n", " line 2: stuck needs ADDRESS MASK VALUE"},
        {"chip AT89C2051\nstuck zz 0x81 0\n", " line 2: bad stuck address 'zz'"},
        {"chip AT89C2051\nstuck 0x800 0x01 0\n",
         " line 2: stuck address 0x800 outside the 2048-byte flash"},
        {"chip AT89C2051\nstuck 0x10 0x100 0\n", " line 2: bad stuck mask '0x100' (0x01 to 0xFF)"},
        {"chip AT89C2051\nstuck 0x10 0 0\n", " line 2: bad stuck mask '0' (0x01 to 0xFF)"},
        {"chip AT89C2051\nstuck 0x10 0x81 2\n", " line 2: stuck value must be 0 or 1, not '2'"},
        {"chip AT89C2051\nfrobnicate 1\n", " line 2: unknown item 'frobnicate'"},
        {"chip AT89C2051\n:00000001FF\n", " line 2: Intel HEX record outside the flash section"},
        {"chip AT89C2051\nflash now\n",
         " line 2: flash takes no value; its records follow on the next lines"},
        {"chip AT89C2051\nflash\n:0400000001020304F2\n",
         " line 2: flash has no end-of-file record (:00000001FF)"},
        {"chip AT89C2051\nflash\nlock 1\n",
         " line 3: expected an Intel HEX record (the flash ends with :00000001FF)"},
        {"chip AT89C2051\nflash\n:0400000001020304F3\n:00000001FF\n",
         " line 3: Intel HEX record checksum wrong"},
        {"chip AT89C2051\nflash\n:0500000001020304F2\n:00000001FF\n",
         " line 3: Intel HEX record length does not match its data"},
        {"chip AT89C2051\nflash\n:04000000010203G4F2\n:00000001FF\n",
         " line 3: bad Intel HEX record"},
        {"chip AT89C2051\nflash\n:0400000001020304F\n:00000001FF\n",
         " line 3: bad Intel HEX record"},
        {"chip AT89C2051\nflash\n:00\n", " line 3: bad Intel HEX record"},
        {"chip AT89C2051\nflash\n:0108000000F7\n:00000001FF\n",
         " line 3: Intel HEX record outside the 2048-byte flash"},
        {"chip AT89C2051\nflash\n:0107FF0012E7\n:0207FF001234B2\n",
         " line 4: Intel HEX record outside the 2048-byte flash"},
        {"chip AT89C2051\nflash\n:00000006FA\n:00000001FF\n",
         " line 3: unsupported Intel HEX record type 06"},
        {"chip AT89C2051\nflash\n:020000040001F9\n:0100000000FF\n",
         " line 4: Intel HEX record outside the 2048-byte flash"},
        {"chip AT89C2051\nflash\n:00000001FF\nflash\n:00000001FF\n", " line 4: flash given twice"},
        {"chip AT89C2051\nflash\n:01000001FFFF\n", " line 3: bad Intel HEX end-of-file record"},
    };
    const std::string dir = test_dir();
    const std::string path = dir + "/bad.sim";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(path, c.text);
        // Taken after write_file, so that it belongs to this case's file. Together with the text
        // comparison below it catches a refused file being replaced by an identical copy.
        const ino_t before = inode(path);
        testing::internal::CaptureStdout();
        const int result = bench_open_files("AT89C2051", path.c_str(), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -1);
        // The whole output is compared, not searched, so a second error line or any other chatter
        // fails the case.
        EXPECT_EQ(out, "error: state file " + path + c.message + "\n");
        testing::internal::CaptureStdout();
        EXPECT_EQ(sim_close(), 0); // nothing to write for a run that never opened
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(read_file(path), c.text);
        EXPECT_EQ(inode(path), before);
        EXPECT_FALSE(file_exists(path + ".tmp"));
    }
}

TEST(SimState, NulByteIsNoText) {
    const std::string path = test_dir() + "/bad.sim";
    // The length is given because a std::string built from a bare literal would stop at the NUL.
    // The 23 bytes are 15 for the chip line and 8 for the second line, the NUL included.
    write_file(path, std::string("chip AT89C2051\nlo\0ck 1\n", 23));
    testing::internal::CaptureStdout();
    EXPECT_EQ(bench_open_files("AT89C2051", path.c_str(), nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: state file " + path + " line 2: not a text line\n");
}

TEST(SimState, NeedsABoard) {
    const std::string path = test_dir() + "/chip.sim";
    // 'absent' is refused before any state file is made. The type 'empty' is different:
    // fault_test.cpp opens it with a state file of fault lines.
    for (const char* type : {"absent"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(test_sim_open(type, path.c_str(), nullptr), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("error: -simstate needs a chip in the socket, not -sim ") + type +
                      "\n");
        EXPECT_EQ(sim_close(), 0);
        EXPECT_FALSE(file_exists(path));
    }
}

TEST(SimState, UnreadableFile) {
    const std::string dir = test_dir();
    testing::internal::CaptureStdout();
    // The directory itself is passed as the state file. The error concerns the path and not its
    // text, so it has no line number.
    EXPECT_EQ(test_sim_open("AT89C2051", dir.c_str(), nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: state file " + dir + " is not a regular file\n");
}

// The file is replaced whole by a rename: a new file, never the old one
// rewritten in place, and the old one untouched when the new cannot be made.
TEST(SimState, ReplacedWholeOrNotAtAll) {
    const std::string dir = test_dir();
    const std::string path = dir + "/chip.sim";
    // This is exactly the form sim_close() writes, so a rewrite that leaves byte 0 at 0x01
    // reproduces the text and the inode is what shows that a save took place.
    const std::string old_text = "chip AT89C52\nflash\n:0400000001020304F2\n:00000001FF\n";
    write_file(path, old_text);
    const ino_t before = inode(path);
    const ChipFacts& f = facts("AT89C52");
    // A write of the byte the cell holds: a change of the chip that leaves
    // its contents as they were.
    auto rewrite_byte_0 = [&f] {
        // Call this between an open and its close. Byte 0 already holds 0x01, so the pulse marks
        // the chip as changed without altering the text that will be saved.
        bench_power_up(2);
        bench_address(0);
        bench_write(f, 0x01);
    };
    ASSERT_EQ(bench_open_files("AT89C52", path.c_str(), nullptr), 0);
    ASSERT_EQ(sim_close(), 0);
    EXPECT_EQ(inode(path), before); // unchanged: not written
    ASSERT_EQ(bench_open_files("AT89C52", path.c_str(), nullptr), 0);
    rewrite_byte_0();
    ASSERT_EQ(sim_close(), 0);
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_NE(inode(path), before);
    EXPECT_FALSE(file_exists(path + ".tmp"));

    // A file by the old temporary name is someone else's: left alone.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    // With a directory at the '.tmp' name, a save that insisted on that name could not succeed.
    // The close must return 0 all the same, and the directory must still be there afterwards.
    ASSERT_EQ(bench_open_files("AT89C52", path.c_str(), nullptr), 0);
    rewrite_byte_0();
    ASSERT_EQ(sim_close(), 0);
    EXPECT_EQ(read_file(path), old_text);
    struct stat st {};
    EXPECT_TRUE(stat((path + ".tmp").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

    // The new file cannot be written whole (a file size limit, as a full
    // disk): error, old file as it was.
    const ino_t kept = inode(path);
    ASSERT_EQ(bench_open_files("AT89C52", path.c_str(), nullptr), 0);
    rewrite_byte_0();
    // The chip is changed before the fork, so the child inherits a run that has something to save.
    // The size limit and the ignored signal then apply to the child alone and cannot disturb the
    // rest of the tests.
    const pid_t child = fork();
    if (child == 0) {
        // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail with
        // an error that sim_close() can report.
        signal(SIGXFSZ, SIG_IGN);
        // 16 bytes are too few even for the 'chip AT89C52' line, 13 bytes with its newline, and
        // the 'flash' line after it, so the new file cannot be completed.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The child exits with 0 when the close failed as expected. _exit skips the exit handlers
        // and stdio buffers copied from the parent and keeps the child from running on into the
        // remaining tests.
        _exit(sim_close() == -1 ? 0 : 1);
    }
    // Starting from -1 keeps a waitpid that fills nothing in from passing as a clean exit.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_EQ(inode(path), kept);
    // The parent's own copy of the run is still open and changed, and has no size limit, so its
    // close succeeds. It comes after the checks above because it replaces the file they look at.
    EXPECT_EQ(sim_close(), 0);
}

// Found before the run: there would be nowhere to write the chip back.
TEST(SimState, CannotWriteIntoMissingDirectory) {
    const std::string path = test_dir() + "/no/such/dir/chip.sim";
    testing::internal::CaptureStdout();
    EXPECT_EQ(bench_open_files("AT89C1051", path.c_str(), nullptr), -1);
    // The failure comes from the lock file, which is created beside the state file at open, so a
    // missing directory is noticed before any pulse is given.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error: cannot lock state file " + path +
                                                          ": cannot create " + path +
                                                          ".lock: No such file or directory\n");
    EXPECT_EQ(sim_close(), 0);
}

// A run that ends half way leaves the chip as it is.
TEST(SimState, HalfProgrammedChipIsSavedAsItIs) {
    const std::string path = test_dir() + "/chip.sim";
    const ChipFacts& f = facts("AT89C1051-5");
    ASSERT_EQ(bench_open_files(f.name, path.c_str(), nullptr), 0);
    bench_power_up(1);
    bench_rst_edge();
    bench_write(f, 0x12);
    bench_xtal1();
    // The second byte's pulse is given, the run stops before it is ready.
    bench_present(bench_to_chip(f, 0x34), 1);
    // The strobe is given directly, with no wait for ready after it. The byte must be saved even
    // so: the record holds both 12 and 34, the second at address 1, where bench_xtal1() moved the
    // chip.
    bench_strobe_pulse(200);
    ASSERT_EQ(sim_close(), 0);
    EXPECT_EQ(read_file(path), "chip AT89C1051-5\nflash\n:020000001234B8\n:00000001FF\n");
}

} // namespace
