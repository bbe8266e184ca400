// A batch at the bench, driven as a person drives it: tarnel waits at its
// prompt, the test looks at the files and changes the next chip, then
// presses Enter. On the simulated board every Enter is a new chip, read
// again from the state file.
#include "records/records.h"
#include "image/checksum.h"
#include "scratch_test.h"
#include "session.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const RunChip at89c2051{"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048};
const char prompt[] = "Insert the next chip and press Enter (q and Enter to stop)\n";

class Batch : public ScratchTest {
  protected:
    const std::string fw = random_bytes(100, 7);
    void SetUp() override {
        write_file(path("fw.bin"), fw);
        write_file(path("serial.txt"), "1000\n");
        write_file(path("s.sim"), "chip AT89C2051\n");
    }
    // The chip the state file holds, read by a run of its own while the
    // batch waits: the file is free between chips.
    std::string chip_now() const {
        const RunResult r =
            run_tarnel({"-sim", "AT89C2051", "-simstate", "s.sim", "-r", "peek.bin", "-F"}, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path("peek.bin"));
    }
    // The image with serial number `n` at 0x7FE, most significant byte first.
    std::string image(unsigned n) const {
        std::string bytes(2048, '\xFF');
        bytes.replace(0, fw.size(), fw);
        bytes[0x7FE] = static_cast<char>(n >> 8);
        bytes[0x7FF] = static_cast<char>(n & 0xFF);
        return bytes;
    }
    static std::string crc(const std::string& bytes) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X",
                      crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return text;
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        const std::string text = read_file(path("log.csv"));
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
};

const std::vector<std::string> batch_args = {
    "-sim", "AT89C2051", "-simstate", "s.sim", "-loop", "-p", "fw.bin", "-v", "fw.bin",
    "-serial", "7FE:2:serial.txt", "-log", "log.csv"};

// What the chips are and how each ends: a state file put in the socket
// before the chip (empty: a new chip), and the result line it gets.
struct ChipStep {
    std::string state;
    bool passed;
    const char* error; // the result line's reason when it failed
    bool used = false; // failed once a byte of its number may have reached it: it keeps the number
};

struct BatchCase {
    const char* name;
    std::vector<ChipStep> chips;
    const char* last; // what ends the batch: "q\n", or "" for the end of input
    int status;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Batches : public Batch, public testing::WithParamInterface<BatchCase> {};

TEST_P(Batches, EachChipItsNumberItsLineAndItsState) {
    const BatchCase& c = GetParam();
    Session tarnel(batch_args, dir);
    unsigned next = 1000;
    int passed = 0;
    for (size_t i = 0; i < c.chips.size(); ++i) {
        const ChipStep& chip = c.chips[i];
        SCOPED_TRACE("chip " + std::to_string(i + 1));
        if (i > 0) {
            write_file(path("s.sim"), "chip AT89C2051\n" + chip.state);
            tarnel.type("\n");
        }
        const std::string out = tarnel.until(prompt);
        const std::string number = std::to_string(next);
        const std::string result =
            "chip " + std::to_string(i + 1) + ": AT89C2051 " +
            (chip.passed ? "passed" : std::string("failed: ") + chip.error);
        const std::string tail = "; serial " + number + "; CRC-32 " + crc(image(next)) + "\n";
        const size_t at = out.find(result);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find(tail + prompt, at), out.size() - tail.size() - std::strlen(prompt))
            << out;
        EXPECT_EQ(out.rfind(chip_lines(at89c2051), 0), 0u) << out;

        // The serial file moves on past a chip that may hold the number;
        // one that took none of it gives it back.
        const unsigned held = next;
        if (chip.passed || chip.used)
            ++next;
        if (chip.passed) {
            ++passed;
            EXPECT_EQ(chip_now(), image(held));
        }
        EXPECT_EQ(read_file(path("serial.txt")), std::to_string(next) + "\n");
        const std::vector<std::string> log = log_lines();
        ASSERT_EQ(log.size(), i + 2);
        const std::string& line = log.back();
        EXPECT_EQ(line.find("," + std::to_string(i + 1) + ",AT89C2051,1E 21 FF,"), 25u) << line;
        EXPECT_NE(line.find(",fw.bin," + crc(image(held)) + ","), std::string::npos)
            << line;
        EXPECT_NE(line.find("," + number + (chip.passed ? ",passed,," : ",failed,")),
                  std::string::npos)
            << line;
    }
    if (*c.last)
        tarnel.type(c.last);
    const RunResult r = tarnel.end();
    const int chips = static_cast<int>(c.chips.size());
    EXPECT_EQ(r.out, std::to_string(chips) + " chips: " + std::to_string(passed) + " passed, " +
                         std::to_string(chips - passed) + " failed\n");
    EXPECT_EQ(r.status, c.status);
}

// Bit 0 of the serial number's first byte stays 0 (1001 is 03 E9): the
// read before the first write finds it.
const std::string stuck = "stuck 0x07FE 0x01 0\n";
const std::string locked = "lock 1\n";             // no byte takes a write

INSTANTIATE_TEST_SUITE_P(
    , Batches,
    testing::Values(
        BatchCase{"AllPass", {{"", true, ""}, {"", true, ""}, {"", true, ""}}, "q\n", 0},
        BatchCase{"OneChipStuck",
                  {{"", true, ""},
                   {stuck, false,
                    "0x07FE holds FE where fw.bin needs 03: 1 bytes need an erase (add -e); "
                    "nothing was written"},
                   {"", true, ""}},
                  "q\n",
                  1},
        BatchCase{"ALockedChip",
                  {{"", true, ""}, {locked, false, "writing byte ", true}, {"", true, ""}},
                  "",
                  1},
        BatchCase{"QAtOnce", {{"", true, ""}}, "q\n", 0},
        BatchCase{"EndOfInput", {{"", true, ""}}, "", 0}),
    [](const testing::TestParamInfo<BatchCase>& param_info) { return std::string(param_info.param.name); });

// A chip of the wrong type counts as failed and the batch goes on; nothing
// is written to it and its number goes to the next chip.
TEST_F(Batch, TheWrongChipFailsAndTheBatchGoesOn) {
    std::vector<std::string> args = batch_args;
    args.insert(args.end(), {"-c", "AT89C4051"});
    Session tarnel(args, dir);
    const std::string wrong = "failed: the socket holds an AT89C2051, not the AT89C4051 named by -c";
    EXPECT_NE(tarnel.until(prompt).find("chip 1: AT89C2051 " + wrong + "; serial 1000\n"),
              std::string::npos);
    tarnel.type("\n");
    EXPECT_NE(tarnel.until(prompt).find("chip 2: AT89C2051 " + wrong + "; serial 1000\n"),
              std::string::npos);
    const RunResult r = tarnel.end();
    EXPECT_EQ(r.out, "2 chips: 0 passed, 2 failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("serial.txt")), "1000\n");
    EXPECT_EQ(read_file(path("s.sim")), "chip AT89C2051\n");
}

// What one chip's reads showed is not taken for the next's: a chip that
// reads 00 everywhere after one that read FF is refused all the same.
TEST_F(Batch, EachChipIsJudgedByItsOwnReads) {
    write_file(path("zeros.bin"), std::string(16, '\0'));
    const struct {
        const char* sim;  // as -sim and the state file name it
        const char* name; // as the result line does
    } chips[] = {
        {"AT89C2051", "AT89C2051"},
        {"AT89C4051-5", "AT89C4051"},
        {"AT89C52", "AT89C52"},
        {"AT89C51-5", "AT89C51"},
    };
    for (const auto& chip : chips) {
        SCOPED_TRACE(chip.sim);
        const std::string held = std::string("chip ") + chip.sim + "\nlock 2\n";
        std::remove(path("s.sim").c_str());
        Session tarnel({"-sim", chip.sim, "-simstate", "s.sim", "-loop", "-p", "zeros.bin", "-v",
                        "zeros.bin"},
                       dir);
        EXPECT_NE(tarnel.until(prompt).find("chip 1: " + std::string(chip.name) + " passed"),
                  std::string::npos);
        write_file(path("s.sim"), held);
        tarnel.type("\n");
        EXPECT_NE(tarnel.until(prompt).find(
                      "chip 2: " + std::string(chip.name) +
                      " failed: every byte read 00, as a chip whose lock bits forbid reading does: "
                      "cannot tell what it holds; add -e to erase it first; nothing was written"),
                  std::string::npos);
        const RunResult r = tarnel.end();
        EXPECT_EQ(r.out, "2 chips: 1 passed, 1 failed\n");
        EXPECT_EQ(read_file(path("s.sim")), held);
    }
}

// Ctrl-C at the prompt ends the batch as q does: the board is off already.
TEST_F(Batch, CtrlCAtThePromptEndsTheBatch) {
    Session tarnel(batch_args, dir);
    EXPECT_NE(tarnel.until(prompt).find("chip 1: AT89C2051 passed; serial 1000"), std::string::npos);
    tarnel.interrupt();
    const RunResult r = tarnel.end();
    EXPECT_EQ(r.out, "1 chips: 1 passed, 0 failed\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("serial.txt")), "1001\n");
}

// Only an empty line starts the next chip; q may stand among blanks, and a
// word typed by mistake, however long, asks again.
TEST_F(Batch, AnswersAtThePrompt) {
    const struct {
        const char* name;
        std::string input;
        int chips, prompts;
    } cases[] = {
        {"blank line", " \t\r\n q\n", 2, 2},
        {"q among blanks", "\t q \r\n", 1, 1},
        {"a word", "y\nq\n", 1, 2},
        {"a long line", std::string(1000, 'a') + "\n\nq\n", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TarnelRun call;
        call.args = {"-sim", "AT89C2051", "-loop", "-i"};
        call.dir = dir;
        call.input = c.input.c_str();
        const RunResult r = run_tarnel(call);
        size_t prompts = 0;
        for (size_t at = 0; (at = r.out.find(prompt, at)) != std::string::npos; at += 1)
            ++prompts;
        EXPECT_EQ(prompts, static_cast<size_t>(c.prompts)) << r.out;
        const std::string tally = std::to_string(c.chips) + " chips: " + std::to_string(c.chips) +
                                  " passed, 0 failed\n";
        EXPECT_NE(r.out.find(tally), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

// -sum: the flash as read before the chip is changed, and each file over the
// chip's size, unnamed bytes as FF, so a chip programmed from it shows the same.
TEST_F(Batch, ChecksumsOfTheFlashAndTheFiles) {
    const std::string hex = data_record(0x10, "\x01\x02\x03") + ":00000001FF\n";
    write_file(path("fw.hex"), hex);
    std::string from_hex(2048, '\xFF');
    from_hex.replace(0x10, 3, "\x01\x02\x03");
    const RunResult r = run_tarnel(
        {"-sim", "AT89C2051", "-simstate", "s.sim", "-sum", "-e", "-ph", "fw.hex"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    uint16_t sum = 0;
    for (const char b : from_hex)
        sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(b));
    char line[96];
    std::snprintf(line, sizeof line, "fw.hex: CRC-32 %s, sum %04X (2048 bytes)\n",
                  crc(from_hex).c_str(), sum);
    EXPECT_NE(r.out.find("flash: CRC-32 " + crc(std::string(2048, '\xFF')) +
                         ", sum F800 (2048 bytes)\n" + line),
              std::string::npos)
        << r.out;
    // The programmed chip read back gives the file's figures.
    const RunResult after = run_tarnel({"-sim", "AT89C2051", "-simstate", "s.sim", "-sum"}, dir);
    EXPECT_NE(after.out.find("flash: CRC-32 " + crc(from_hex)), std::string::npos) << after.out;
}

// A backup of every chip in the batch: each chip's contents go to a file of
// their own, so the second chip's read cannot replace the first one's.
TEST_F(Batch, EachChipIsReadIntoAFileOfItsOwn) {
    const std::string first = random_bytes(2048, 11), second = random_bytes(2048, 12);
    auto put_in_socket = [&](const std::string& bytes) {
        write_file(path("old.bin"), bytes);
        const RunResult r = run_tarnel(
            {"-sim", "AT89C2051", "-simstate", "s.sim", "-e", "-p", "old.bin"}, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        std::filesystem::remove(path("old.bin"));
    };
    put_in_socket(first);
    Session tarnel({"-sim", "AT89C2051", "-simstate", "s.sim", "-loop", "-r", "old.bin", "-rh",
                    "old.hex", "-e", "-p", "fw.bin"},
                   dir);
    EXPECT_NE(tarnel.until(prompt).find("Reading flash and writing to old-1.bin\n"),
              std::string::npos);
    put_in_socket(second);
    tarnel.type("\n");
    EXPECT_NE(tarnel.until(prompt).find("Reading flash and writing to old-2.bin\n"),
              std::string::npos);
    EXPECT_EQ(tarnel.end().status, 0);
    EXPECT_EQ(read_file(path("old-1.bin")), first);
    EXPECT_EQ(read_file(path("old-2.bin")), second);
    EXPECT_NE(read_file(path("old-2.hex")), read_file(path("old-1.hex")));
    EXPECT_FALSE(std::filesystem::exists(path("old.bin")));
}

TEST(BatchDumpNames, TheNumberGoesBeforeTheExtension) {
    const struct {
        const char* given;
        int chip;
        const char* file;
    } cases[] = {
        {"old.bin", 1, "old-1.bin"},     {"old", 12, "old-12"},
        {"dir.d/old", 2, "dir.d/old-2"}, {".old", 3, ".old-3"},
        {"a/.old.hex", 4, "a/.old-4.hex"}, {"C:\\dumps\\x.bin", 5, "C:\\dumps\\x-5.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_dump(c.given, c.chip), c.file) << c.given;
}

// A dry run of a batch names its numbers and writes neither file.
TEST_F(Batch, ADryRunWritesNoSerialAndNoLog) {
    std::vector<std::string> args = batch_args;
    args.push_back("-n");
    TarnelRun call;
    call.args = args;
    call.dir = dir;
    call.input = "\nq\n";
    const RunResult r = run_tarnel(call);
    EXPECT_NE(r.out.find("chip 1: AT89C2051 passed; serial 1000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("chip 2: AT89C2051 passed; serial 1000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 chips: 2 passed, 0 failed\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("serial.txt")), "1000\n");
    EXPECT_FALSE(std::filesystem::exists(path("log.csv")));
    EXPECT_EQ(read_file(path("s.sim")), "chip AT89C2051\n");
}

// Refused before anything is touched: one line naming the option and value.
TEST_F(Batch, BadSerialsAndLogsAreRefusedFirst) {
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    write_file(path("word.txt"), "one thousand\n");
    write_file(path("big.txt"), "65536\n");
    // Fits in 8 bytes, but the file could not count past it.
    write_file(path("max.txt"), "18446744073709551615\n");
    write_file(path("named.bin"), std::string(0x7FF, '\xFF') + "\x12");
    struct Case {
        std::vector<std::string> args;
        const char* starts; // the first line's start
    };
    const Case cases[] = {
        {{"-p", "fw.bin", "-serial", "7FE:2:missing.txt"}, "error: -serial 7FE:2:missing.txt: "},
        {{"-p", "fw.bin", "-serial", "7FE:2:word.txt"}, "error: -serial 7FE:2:word.txt: "},
        {{"-p", "fw.bin", "-serial", "7FE:2:big.txt"}, "error: -serial 7FE:2:big.txt: "},
        {{"-p", "fw.bin", "-serial", "7F0:8:max.txt"}, "error: -serial 7F0:8:max.txt: "},
        {{"-p", "fw.bin", "-serial", "7FF:2:serial.txt"}, "Signature Bytes"},
        {{"-p", "named.bin", "-serial", "7FE:2:serial.txt"}, "Signature Bytes"},
        {{"-e", "-serial", "7FE:2:serial.txt"}, "error: -serial 7FE:2:serial.txt: "},
        {{"-p", "fw.bin", "-serial", "7FE:9:serial.txt"}, "error: -serial 7FE:9:serial.txt: "},
        {{"-p", "fw.bin", "-log", "folder"}, "error: -log folder: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-sim", "AT89C2051", "-simstate", "s.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_tarnel(args, dir);
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("error: -"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("s.sim")), "chip AT89C2051\n");
        EXPECT_EQ(read_file(path("serial.txt")), "1000\n");
    }
}

} // namespace
