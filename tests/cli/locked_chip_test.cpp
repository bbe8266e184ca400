// Whole runs on the simulated board where what a read gives could be taken
// for what the chip holds and is not: a chip whose lock bit 2 reads 00
// everywhere, a file of another kind given as binary, a cell that fails
// after the run's own erase, a socket -c cannot name.
#include "image/checksum.h"
#include "scratch_test.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// 20 and 40 pins, 12 V and 5 V.
const RunChip chips[] = {
    {"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048},
    {"AT89C2051-5", "1E 21 5", "AT89C2051", 5, 2048},
    {"AT89C52", "1E 52 FF", "AT89C52", 12, 8192},
    {"AT89C52-5", "1E 52 5", "AT89C52", 5, 8192},
};

using LockedChip = ScratchTest;

std::string hex_file(const std::vector<std::pair<int, std::string>>& records) {
    std::string text;
    for (const auto& [at, bytes] : records)
        text += data_record(at, bytes);
    return text + ":00000001FF\n";
}

// Every byte of a flash of `size` as its state file lists it.
std::string flash_records(const std::string& bytes) {
    std::vector<std::pair<int, std::string>> records;
    for (size_t at = 0; at < bytes.size(); at += 16)
        if (bytes.substr(at, 16) != std::string(16, '\xFF'))
            records.emplace_back(static_cast<int>(at), bytes.substr(at, 16));
    return records.empty() ? "" : "flash\n" + hex_file(records);
}

const std::string refused_verify =
    "error: every byte read 00, as a chip whose lock bits forbid reading does: cannot verify "
    "against %s\n";
const std::string refused_program =
    "error: every byte read 00, as a chip whose lock bits forbid reading does: cannot tell what "
    "it holds; add -e to erase it first; nothing was written\n";

std::string with_file(std::string text, const std::string& file) {
    text.replace(text.find("%s"), 2, file);
    return text;
}

// A verify or program over reads of nothing but 00 fails unless this run
// erased the chip or read something else from it; -F goes on with the note.
// The bytes a file leaves out count: one past the last it names must read
// 00 too. Refused runs leave the chip as it was.
TEST_F(LockedChip, EveryByteReadZero) {
    for (const RunChip& t : chips) {
        SCOPED_TRACE(t.sim);
        const size_t size = static_cast<size_t>(t.size);
        const std::string type = std::string("chip ") + t.sim + "\n";
        std::string code(size, '\xFF');
        code.replace(0, 4, "\x12\x34\x56\x78");
        std::string zero_head(size, '\xFF');
        zero_head.replace(0, 16, std::string(16, '\0'));
        const std::string zeros(size, '\0');

        const std::string locked = type + "lock 2\n" + flash_records(code);
        const std::string locked12 = type + "lock 1 2\n" + flash_records(code);
        const std::string blank = type;
        const std::string programmed_head = type + flash_records(zero_head);
        const std::string programmed_all = type + flash_records(zeros);

        write_file(path("zeros.bin"), zeros);
        write_file(path("ones.bin"), "\x01\x02\x03");
        // One 00 byte near the end, and one at the very end.
        write_file(path("near.hex"), hex_file({{t.size - 16, std::string(1, '\0')}}));
        write_file(path("end.hex"), hex_file({{t.size - 1, std::string(1, '\0')}}));
        write_file(path("head.hex"), hex_file({{0, std::string(16, '\0')}}));
        write_file(path("head15.hex"), hex_file({{0, std::string(15, '\0')}}));
        const std::string sum_line =
            checksum_line("flash", checksums_of(reinterpret_cast<const uint8_t*>(zeros.data()),
                                                t.size)) +
            "\n";
        const std::string identical = "flash and file are identical\n";

        struct Case {
            std::string state;
            std::vector<std::string> args;
            std::string out; // after the chip lines
            int status;
            std::string after; // the state file afterwards; empty: as before
        };
        const Case cases[] = {
            {locked, {"-v", "zeros.bin"},
             "Verifying with zeros.bin\n" + with_file(refused_verify, "zeros.bin"), 1, ""},
            {locked, {"-vh", "near.hex"},
             "Verifying with near.hex\n" + with_file(refused_verify, "near.hex"), 1, ""},
            {locked, {"-vh", "end.hex"},
             "Verifying with end.hex\n" + with_file(refused_verify, "end.hex"), 1, ""},
            {locked, {"-vh", "near.hex", "-F"},
             "Verifying with near.hex\n" + identical + all_zero_note, 0, ""},
            {locked, {"-v", "ones.bin", "-F"},
             "Verifying with ones.bin\nfirst difference at 0x0000: flash 00, file 01; 3 bytes "
             "differ\nerror: flash and file not identical\n" + all_zero_note,
             1, ""},
            {locked, {"-p", "zeros.bin", "-v", "zeros.bin"},
             "Programing zeros.bin into flash\nfilesize: " + std::to_string(size) + "\n" +
                 refused_program,
             1, ""},
            {locked12, {"-ph", "near.hex", "-vh", "near.hex"},
             "Programing near.hex into flash\nfilesize: " + std::to_string(size - 15) + "\n" +
                 refused_program,
             1, ""},
            {locked, {"-n", "-p", "ones.bin"},
             "Programing ones.bin into flash\nfilesize: 3\n" + refused_program, 1, ""},
            {locked, {"-sum"}, sum_line + all_zero_note, 0, ""},
            // The erase clears the lock bits: the zeros read after it are the chip's.
            {locked, {"-e", "-p", "zeros.bin", "-v", "zeros.bin"},
             "Erasing flash\nPrograming zeros.bin into flash\nfilesize: " +
                 std::to_string(size) + "\n" + percents(t.size) + "Verifying with zeros.bin\n" +
                 identical,
             0, programmed_all},
            // The read before programming saw FF: the chip reads.
            {blank, {"-p", "zeros.bin", "-v", "zeros.bin"},
             "Programing zeros.bin into flash\nfilesize: " + std::to_string(size) + "\n" +
                 percents(t.size) + "Verifying with zeros.bin\n" + identical,
             0, programmed_all},
            // Zeros where the file names them, FF just past them.
            {programmed_head, {"-vh", "head.hex"}, "Verifying with head.hex\n" + identical, 0,
             ""},
            // 00 past the file as well: as a locked chip reads.
            {programmed_head, {"-vh", "head15.hex"},
             "Verifying with head15.hex\n" + with_file(refused_verify, "head15.hex"), 1, ""},
            {programmed_all, {"-v", "zeros.bin"},
             "Verifying with zeros.bin\n" + with_file(refused_verify, "zeros.bin"), 1, ""},
            {programmed_all, {"-v", "zeros.bin", "-F"},
             "Verifying with zeros.bin\n" + identical + all_zero_note, 0, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.args));
            write_file(path("s.sim"), c.state);
            std::vector<std::string> args = {"-sim", t.sim, "-simstate", "s.sim"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunResult r = run(args);
            EXPECT_EQ(r.out, chip_lines(t) + c.out);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(read_file(path("s.sim")), c.after.empty() ? c.state : c.after);
        }
    }
}

using OtherKind = ScratchTest;

// An S-record, ELF or text file given as binary leaves the chip untouched;
// with -F its bytes go in as they are.
TEST_F(OtherKind, GoesInAsBinaryOnlyWithF) {
    const struct {
        const char* file;
        std::string content;
        const char* refused; // after the name
    } kinds[] = {
        {"a.s19", "S00600004844521B\nS1070000123456781D\nS9030000FC\n",
         "is a Motorola S-record file; use -ph or -vh for it, or -F to take it as binary"},
        {"a.elf", std::string("\x7F" "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0", 18),
         "is an ELF file; convert it to binary or Intel HEX first (objcopy -O ihex)"},
        {"a.lst", "0000 02 00 30  LJMP START\n", "is a text file, not a binary image"},
    };
    for (const RunChip& t : chips) {
        SCOPED_TRACE(t.sim);
        const std::string state = std::string("chip ") + t.sim + "\n";
        for (const auto& k : kinds) {
            SCOPED_TRACE(k.file);
            write_file(path(k.file), k.content);
            write_file(path("s.sim"), state);
            const std::vector<std::string> args = {"-sim", t.sim, "-simstate", "s.sim", "-e",
                                                   "-p",   k.file, "-v",       k.file};
            RunResult r = run(args);
            EXPECT_EQ(r.out, chip_lines(t) + "Programing " + k.file + " into flash\nerror: " +
                                 k.file + " " + k.refused + "\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(read_file(path("s.sim")), state);

            std::vector<std::string> forced = args;
            forced.push_back("-F");
            r = run(forced);
            EXPECT_EQ(r.status, 0) << r.out;
            r = run({"-sim", t.sim, "-simstate", "s.sim", "-r", "dump.bin"});
            EXPECT_EQ(read_file(path("dump.bin")),
                      k.content + std::string(static_cast<size_t>(t.size) - k.content.size(), '\xFF'));
        }
    }
}

using OwnErase = ScratchTest;

// After the run's own erase a bit that stays 0 is the cell's fault: no hint
// to erase the chip follows.
TEST_F(OwnErase, NoHintToEraseAgain) {
    for (const RunChip& t : chips) {
        SCOPED_TRACE(t.sim);
        write_file(path("s.sim"), std::string("chip ") + t.sim + "\nstuck 0x0001 0x40 0\n");
        write_file(path("fw.bin"), "\x55\x55\x55");
        const RunResult r = run({"-sim", t.sim, "-simstate", "s.sim", "-e", "-p", "fw.bin"});
        EXPECT_EQ(r.out, chip_lines(t) + "Erasing flash\nPrograming fw.bin into flash\nfilesize: "
                                         "3\n0%\r33%\r\nerror: writing byte 1 not successful: "
                                         "wrote 55, read 15\nerror: programing not successful\n");
        EXPECT_EQ(r.status, 1);
    }
}

using ExpectedChip = ScratchTest;

// -c on a socket that holds no chip of the table says what it found.
TEST_F(ExpectedChip, EmptySocket) {
    const RunResult r = run({"-sim", "empty", "-F", "-c", "AT89C2051", "-i"});
    EXPECT_EQ(r.out, "Signature Bytes: 0 0 0\nChiptype = , Vpp = 0 Volt, flash size = 0 bytes \n"
                     "error: the socket is empty\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
