// What a file looks like from its first bytes: the kinds -p and -v refuse
// to take as binary, and the binary images they must not refuse.
#include "image/sniff.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(Sniff, EachKindByItsFirstBytes) {
    // The explicit length is needed because the second byte is NUL, where a plain literal would
    // end.
    const std::string code("\x02\x00\x30\x75\x81\x07\x12\x00\x0A\x80\xFE", 11);
    struct Case {
        const char* name;
        std::string bytes;
        FileKind kind;
    };
    // Several cases sit in pairs on either side of a rule. "S10" counts as an S-record, while "S1"
    // lacks a hex digit after the type and, having no line end either, is binary. The 600 blank
    // lines push the first record past byte 512, and it must still be found. The long text case is
    // 511 letters and a line end, exactly 512 bytes, so the code after it must not change the
    // answer. The ELF literals are split after \x7F because the escape would otherwise swallow the
    // E as another hex digit.
    const Case cases[] = {
        {"Intel HEX", ":03000000020003F8\n:00000001FF\n", FileKind::intel_hex},
        {"Intel HEX after 600 blank lines", std::string(600, '\n') + ":00000001FF\n",
         FileKind::intel_hex},
        {"S-record header", "S00600004844521B\nS9030000FC\n", FileKind::motorola_srecord},
        {"S-record data first", "S1130000285F245F2212226A000424290008237C2A\n",
         FileKind::motorola_srecord},
        {"S-record after a mark and blank lines", "\xEF\xBB\xBF\r\n \tS9030000FC\r\n",
         FileKind::motorola_srecord},
        {"S-record cut short", "S10", FileKind::motorola_srecord},
        {"S and a digit alone", "S1", FileKind::binary},
        {"S-record with a bad line", "S1130000285F245F2212226A000424290008237C2A\nS1 bad\n",
         FileKind::motorola_srecord},
        {"S and a letter", "Some notes\n", FileKind::text},
        {"S, digit, no hex", "S9 is the end\n", FileKind::text},
        {"ELF", std::string("\x7F" "ELF\x01\x01\x01\0\0\0\0\0", 12), FileKind::elf},
        {"ELF magic cut", "\x7F" "EL", FileKind::binary},
        {"a listing", "\tORG 0\r\n\tSJMP $\r\n", FileKind::text},
        {"text with a form feed", "page 1\n\fpage 2\n", FileKind::text},
        {"text after a byte order mark", "\xEF\xBB\xBFmain:\n", FileKind::text},
        {"printable without a line end", "ABCDEFGH", FileKind::binary},
        {"text with a NUL", std::string("line\n\0", 6), FileKind::binary},
        {"text with a byte above 7E", "caf\xC3\xA9\n", FileKind::binary},
        // Only the first 512 bytes are looked at.
        {"text, then code after 512 bytes", std::string(511, 'a') + "\n" + code, FileKind::text},
        {"code, then text", code + "text\n", FileKind::binary},
        {"code", code, FileKind::binary},
        {"empty", "", FileKind::binary},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the checks below share one line for the whole
        // table.
        SCOPED_TRACE(c.name);
        FILE* file = temp_file_with(c.bytes);
        // Ends the test here, as the calls below need an open file; the EXPECT further down lets
        // the file be closed and the remaining cases run.
        ASSERT_TRUE(file);
        std::fseek(file, 0, SEEK_END); // it reads from the start all the same
        EXPECT_EQ(sniff_file(file), c.kind);
        std::fclose(file);
    }
}

} // namespace
