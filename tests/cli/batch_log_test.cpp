// -log: fields quoted as RFC 4180 has them, the line of each chip, the
// header only on a new or empty file, and the failures that end a batch.
#include "records/batch_log.h"
#include "run_tarnel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the batch log's CSV text first as plain strings, then as a file on disk. The BatchLog
// tests compare the functions that format fields, rows, times, signatures and arguments with
// literals. The LogFile tests take a log through open, append and close in a temporary directory,
// where a return of 1 comes with a message in `error`. Both groups build on passed_line(), so
// changing one of its fields also changes the row expected in OneLinePerChip.
struct QuoteCase {
    const char* text;
    const char* field;
};

// A comma, a double quote, CR or LF forces quoting; spaces, tabs, semicolons and an empty text do
// not. Inner quotes are doubled, so a lone quote becomes four: the doubled one inside the outer
// pair.
TEST(BatchLog, QuotesOnlyWhatNeedsIt) {
    const QuoteCase cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" spaces kept ", " spaces kept "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"crlf\r\nend", "\"crlf\r\nend\""},
        {"-p \"my file.hex\",-v", "\"-p \"\"my file.hex\"\",-v\""},
        {"semicolon; tab\t", "semicolon; tab\t"},
    };
    for (const QuoteCase& c : cases)
        EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

BatchLogLine passed_line() {
    BatchLogLine line;
    line.time = "2026-12-25T03:10:00+01:00";
    line.chip = 1;
    line.chip_type = "AT89C2051";
    line.signature = "1E 21 FF";
    line.actions = "-e -ph blink.hex -v blink.hex -serial 7FE:2:s.txt -log run.csv";
    line.program_file = "blink.hex";
    // The small value shows the zero padding: the row must hold eight hex digits, 0000ABCD.
    line.program_crc32 = 0x0000ABCD;
    line.verify_file = "blink.hex";
    line.verify_crc32 = 0xCBF43926;
    line.serial = "1000";
    line.passed = true;
    // Rows carry one decimal, so 12.34 comes out as 12.3, and the 0.04 of the failed chip as 0.0.
    line.seconds = 12.34;
    return line;
}

// A macro, not a constant, so that the compiler can join it to a following literal, as in HEADER
// "old\r\n".
#define HEADER                                                                                     \
    "time,chip,type,signature,actions,program file,program CRC-32,verify file,verify CRC-32,"      \
    "serial,result,error,seconds\r\n"

TEST(BatchLog, OneLinePerChip) {
    EXPECT_EQ(batch_log_header(), HEADER);
    EXPECT_EQ(batch_log_row(passed_line()),
              "2026-12-25T03:10:00+01:00,1,AT89C2051,1E 21 FF,-e -ph blink.hex -v blink.hex "
              "-serial 7FE:2:s.txt -log run.csv,blink.hex,0000ABCD,blink.hex,CBF43926,1000,"
              "passed,,12.3\r\n");

    // A chip that failed, with neither file nor serial: those fields empty,
    // not a CRC of nothing.
    BatchLogLine failed;
    failed.time = "2026-01-15T07:00:00-05:00";
    failed.chip = 12;
    failed.signature = "00 00 00";
    failed.actions = "-e";
    // The commas and quotes in this message make its field the only quoted one in the row.
    failed.error = "error: verify failed at 0x0012, flash 0x00, file \"0x02\"";
    failed.seconds = 0.04;
    EXPECT_EQ(batch_log_row(failed),
              "2026-01-15T07:00:00-05:00,12,,00 00 00,-e,,,,,,failed,\"error: verify failed at "
              "0x0012, flash 0x00, file \"\"0x02\"\"\",0.0\r\n");
}

TEST(BatchLog, TimeWithItsOffset) {
    struct TimeCase {
        LocalTime time;
        const char* text;
    };
    // The last number is the offset from UTC in seconds: 19800 is 5 h 30 min, giving +05:30. For
    // -12600 the sign appears once, before the hours, and the minutes stay positive: -03:30. Zero
    // is written +00:00.
    const TimeCase cases[] = {
        {{2026, 12, 25, 3, 10, 0, 3600}, "2026-12-25T03:10:00+01:00"},
        {{2026, 1, 5, 23, 59, 59, 0}, "2026-01-05T23:59:59+00:00"},
        {{2026, 7, 15, 8, 0, 0, -14400}, "2026-07-15T08:00:00-04:00"},
        {{2026, 1, 15, 17, 30, 0, 19800}, "2026-01-15T17:30:00+05:30"},
        {{2026, 1, 15, 8, 30, 0, -12600}, "2026-01-15T08:30:00-03:30"},
        {{2026, 1, 15, 17, 45, 0, 20700}, "2026-01-15T17:45:00+05:45"},
        {{2026, 12, 25, 16, 10, 0, 50400}, "2026-12-25T16:10:00+14:00"},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(iso8601(c.time), c.text);

    const std::string now = iso8601_now();
    // The clock's value can't be predicted, so only the shape is checked: 19 characters of date
    // and time plus 6 of offset. The assertion also guards the indexing below.
    ASSERT_EQ(now.size(), 25u) << now;
    EXPECT_EQ(now[10], 'T');
    EXPECT_TRUE(now[19] == '+' || now[19] == '-') << now;
}

TEST(BatchLog, SignatureAndActions) {
    const uint8_t signature[3] = {0x1E, 0x0A, 0xFF};
    EXPECT_EQ(signature_text(signature), "1E 0A FF");
    const char* args[] = {"tarnel", "-sim", "AT89C2051", "-p", "a b.bin", "-log", "x.csv"};
    // The program name is dropped and the rest joined by single spaces. An argument with a space
    // in it gets no quotes here; quoting is left to the CSV field.
    EXPECT_EQ(log_actions(7, const_cast<char**>(args)), "-sim AT89C2051 -p a b.bin -log x.csv");
    EXPECT_EQ(log_actions(1, const_cast<char**>(args)), "");
}

class LogFile : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    // Built from `dir`, so it must stay declared after it: members are initialized in declaration
    // order.
    std::string path = dir + "/run.csv";
    // Runs after a failed assertion or a skip too, so the directory goes away however the test
    // ends.
    void TearDown() override { fs::remove_all(dir); }
};

// The header goes only at the top of a file that has nothing yet; another
// run's lines stay and the new ones follow them.
TEST_F(LogFile, HeaderOnlyWhenNewOrEmpty) {
    const std::string row = batch_log_row(passed_line());
    struct HeaderCase {
        const char* what;
        const char* before; // null: no file
        std::string after;  // after two chips
    };
    const HeaderCase cases[] = {
        {"a new file", nullptr, HEADER + row + row},
        {"an empty file", "", HEADER + row + row},
        {"an earlier run's log", HEADER "old\r\n", HEADER "old\r\n" + row + row},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left; on the first pass there is no file, which fs::remove
        // accepts.
        fs::remove(path);
        if (c.before)
            write_file(path, c.before);
        BatchLog log;
        std::string error;
        ASSERT_EQ(batch_log_open(path.c_str(), log, error), 0) << error;
        // The header comes with the first append, not with the open, and the second append must
        // not repeat it.
        EXPECT_EQ(read_file(path), c.before ? c.before : "") << "nothing written at the open";
        ASSERT_EQ(batch_log_append(log, passed_line(), error), 0) << error;
        ASSERT_EQ(batch_log_append(log, passed_line(), error), 0) << error;
        batch_log_close(log);
        // Closing a second time must do no harm.
        batch_log_close(log);
        EXPECT_EQ(read_file(path), c.after);
    }
}

// What a reader of RFC 4180 gets back: Python's csv module, when there is one.
TEST_F(LogFile, ReadsBackAsTheFieldsWritten) {
    BatchLogLine line = passed_line();
    line.passed = false;
    line.actions = "-p \"odd, name.bin\"";
    line.error = "error: line one\r\nline \"two\"";
    BatchLog log;
    std::string error;
    ASSERT_EQ(batch_log_open(path.c_str(), log, error), 0) << error;
    ASSERT_EQ(batch_log_append(log, line, error), 0) << error;
    batch_log_close(log);
    // Columns 4, 10 and 11, counted from 0, are actions, result and error. The empty newline
    // argument stops Python from translating the CR LF inside the quoted error.
    const std::string command =
        "python3 -c 'import csv, sys\n"
        "for row in csv.reader(open(sys.argv[1], newline=\"\")):\n"
        "    print(repr(row[4]), repr(row[10]), repr(row[11]), len(row))' " +
        path + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    // Skips only if the command failed without printing; a failure after some output still reaches
    // the comparison.
    if (pclose(out) != 0 && text.empty())
        GTEST_SKIP() << "no python3 to read the CSV";
    // repr() shows CR and LF as backslash escapes, hence the doubled backslashes.
    EXPECT_EQ(text, "'actions' 'result' 'error' 13\n"
                    "'-p \"odd, name.bin\"' 'failed' 'error: line one\\r\\nline \"two\"' 13\n");
}

TEST_F(LogFile, OpenFailsBeforeAnyChip) {
    fs::create_directory(dir + "/folder");
    struct OpenCase {
        std::string path;
        int err;
    };
    for (const OpenCase& c :
         {OpenCase{dir + "/folder", EISDIR}, OpenCase{dir + "/none/run.csv", ENOENT}}) {
        SCOPED_TRACE(c.path);
        BatchLog log;
        std::string error;
        EXPECT_EQ(batch_log_open(c.path.c_str(), log, error), 1);
        EXPECT_EQ(error, "error: -log " + c.path +
                             ": cannot open it for appending: " + std::strerror(c.err));
        // A failed open must leave the handle at -1, and the append below then reports "not open"
        // instead of a system error.
        EXPECT_EQ(log.handle, -1);
        // Nothing to write to, and saying so is an error too.
        EXPECT_EQ(batch_log_append(log, passed_line(), error), 1);
        EXPECT_EQ(error, "error: -log " + c.path + ": cannot write the line of chip 1: not open");
    }
    // The failed open must not have created the missing parent directory.
    EXPECT_FALSE(fs::exists(dir + "/none"));
}

TEST_F(LogFile, LineThatCannotBeWrittenIsAnError) {
    BatchLog log;
    std::string error;
    // On Linux this device opens normally but fails every write with ENOSPC, so the error shows up
    // at the append.
    ASSERT_EQ(batch_log_open("/dev/full", log, error), 0) << error;
    BatchLogLine line = passed_line();
    // Differs from the sample's 1, to show that the message takes its number from the line.
    line.chip = 3;
    EXPECT_EQ(batch_log_append(log, line, error), 1);
    EXPECT_EQ(error, std::string("error: -log /dev/full: cannot write the line of chip 3: ") +
                         std::strerror(ENOSPC));
    batch_log_close(log);
}

} // namespace
