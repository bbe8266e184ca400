// The Intel HEX loader on hand-made files: digits, malformed and unsupported
// lines, address records, line ends, the end of the file and the image it leaves.
#include "image/hex_record.h"
#include "image/image.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests that pass this limit accept addresses 0x0000 to 0x07FF. The limit also picks the chip
// named in the range message: 2048 prints AT89C2051, 8192 prints AT89C52, and 0 says that an
// unrecognised chip has no flash.
constexpr unsigned at89c2051_size = 2048;
// Expected whenever the input runs out, or a 0x1A byte ends it, before a type 01 record was read.
// Data that loaded well up to that point does not make the file acceptable.
const std::string no_end_record = "No end-of-file record\n";

// Builds the whole text the loader must print, prefix and final newline included, because the
// tests compare messages for equality and not for a matching part.
std::string checksum(const std::string& detail) {
    return "Checksum error: " + detail + "\n";
}
const std::string blank_line = checksum("blank line");
const std::string no_colon = checksum("no ':' at the start of the line");
const std::string too_short = checksum("too short for its length byte");
const std::string too_long = checksum("too long for its length byte");
const std::string type_06 = "Unsupported Hex record: type 06\n";
// The address printed is the first one that does not fit, not the start of the record: three bytes
// at 0x07FE fill 0x07FE and 0x07FF and are reported as 0x0800.
const std::string past_2051 = "Address out of range: 0x0800, the AT89C2051 ends at 0x07FF\n";

TEST(HexDigits, EveryCharacter) {
    // The counter is an int so that it can reach 256 and end the loop; an 8-bit counter would wrap
    // to 0 and run forever.
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, codes from 0x80 up arrive here as negative values, so a decoder
        // that indexed a table with the plain char would read outside it.
        const char ch = static_cast<char>(c);
        // Holds for every code except the 22 digit characters, which the branches below replace:
        // '7' gives 7, 'B' and 'b' both give 11.
        uint8_t expected = hex_not_digit;
        if (c >= '0' && c <= '9')
            expected = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            expected = static_cast<uint8_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            expected = static_cast<uint8_t>(c - 'a' + 10);
        // The code is printed as a number because many of the 256 characters have no visible form.
        EXPECT_EQ(hex_digit(ch), expected) << "character " << c;
    }
}

// The first digit is the high one: "a5" is 10 * 16 + 5 = 0xA5, and "5a" beside it would catch
// swapped digits. Words put their high byte first in the same way, so "07fF" is 0x07FF. Mixed case
// within one value must work too.
TEST(HexDigits, PairsAndWordsInEitherCase) {
    EXPECT_EQ(hex_byte("a5"), 0xA5);
    EXPECT_EQ(hex_byte("5a"), 0x5A);
    EXPECT_EQ(hex_byte("Ff"), 0xFF);
    EXPECT_EQ(hex_byte("09"), 0x09);
    EXPECT_EQ(hex_word("BEEF"), 0xBEEF);
    EXPECT_EQ(hex_word("beef"), 0xBEEF);
    EXPECT_EQ(hex_word("07fF"), 0x07FF);
}

// One refused input. It has no status field: the test derives the status from the start of the
// printed text, so a new kind of message with a status of its own needs a change there as well.
struct BadCase {
    const char* name;
    std::string text;
    // Flash size in bytes given to the loader, 0 for a chip it does not recognise.
    unsigned max;
    // The complete output, compared for equality, so it must end in a newline like the loader's
    // own text.
    std::string printed;
    int line; // the offending one, 1-based
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter by name
// in its output. It must stay in the same namespace as BadCase to be found.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Pads start with '0' up to length characters in total, so a 17-character record with length 273
// gains 256 zeros. The length must not be below start.size(), or the unsigned subtraction wraps to
// a huge count.
std::string long_line(const std::string& start, size_t length) {
    return start + std::string(length - start.size(), '0');
}

// A 255-byte record is the longest line there is; one more character of any
// kind after it must not pass.
const std::string record_255 = hex_record(0, 0, std::vector<uint8_t>(255, 0x5A));

// The parameterised cases register under the prefix Lines/, so the plain TESTs named HexRejects
// further down form a separate suite. A filter of HexRejects.* alone picks only those plain tests.
class HexRejects : public testing::TestWithParam<BadCase> {};

// Besides the message, each case pins the line where the loader gave up, which must be the
// offending line and not the last one of the file.
TEST_P(HexRejects, WithItsMessage) {
    const BadCase& c = GetParam();
    const HexLoad load = load_hex_text(c.text, c.max);
    // True only when the message starts with these words, since rfind with position 0 tries no
    // other place. Whatever else is printed, be it an unsupported type, a missing end record or an
    // address given twice, must come with the malformed status.
    const bool range = c.printed.rfind("Address out of range", 0) == 0;
    EXPECT_EQ(load.status, range ? LoadStatus::out_of_range : LoadStatus::malformed);
    EXPECT_EQ(load.printed, c.printed);
    EXPECT_EQ(load.line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HexRejects,
    testing::Values(
        BadCase{"BadChecksum", ":03000000020003F7\n:00000001FF\n", 2048,
                checksum("line 1 carries 0xF7, its bytes want 0xF8"), 1},
        BadCase{"NonHexCharacter", ":0300000002G003F8\n", 2048, checksum("'G' is no hex digit"), 1},
        // 'x' and 'G' would pass a digit decoder that maps every letter.
        BadCase{"NonHexInChecksum", ":00000001Fx\n", 2048, checksum("'x' is no hex digit"), 1},
        BadCase{"NulInLine",
                std::string(":0300000002\0"
                            "003F8\n",
                            18),
                2048, checksum("byte 0x00 is no hex digit"), 1},
        BadCase{"NoColon", "03000000020003F8\n", 2048, no_colon, 1},
        BadCase{"LeadingBlank", " :03000000020003F8\n", 2048, no_colon, 1},
        BadCase{"BlankAfterChecksum", ":03000000020003F8 \n", 2048, checksum("' ' is no hex digit"),
                1},
        BadCase{"DigitsAfterChecksum", ":03000000020003F800\n", 2048, too_long, 1},
        BadCase{"TooShortForAnyRecord", ":00000001F\n", 2048, too_short, 1},
        BadCase{"FewerDataThanCount", ":0300000002F8\n", 2048, too_short, 1},
        // Count 2, three data bytes, a checksum that fits all of them.
        BadCase{"CountBelowData", ":02000000020003F9\n", 2048, too_long, 1},
        // 17 + 256 characters: right modulo 256, so an 8-bit length passes it.
        BadCase{"LengthWrapsAt256", long_line(":03000000020003F8", 17 + 256) + "\n", 2048, too_long,
                1},
        BadCase{"LongestRecordPlusOne", record_255 + "0\n", 2048, too_long, 1},
        BadCase{"HugeLineAfterLongestRecord", long_line(record_255, 1 << 20) + "\n", 2048, too_long,
                1},
        BadCase{"EmptyLineBeforeEnd", ":03000000020003F8\n\n:00000001FF\n", 2048, blank_line, 2},
        BadCase{"CrLfThenEmptyLine", ":03000000020003F8\r\n\r\n:00000001FF\r\n", 2048, blank_line,
                2},
        // Address records of the wrong size say nothing certain.
        BadCase{"ExtendedSegmentOfThreeBytes", hex_record(2, 0, {0, 0x10, 0}) + "\n", 2048,
                checksum("type 02 wants 2 bytes, the line has 3"), 1},
        BadCase{"ExtendedLinearOfOneByte", hex_record(4, 0, {0}) + "\n", 2048,
                checksum("type 04 wants 2 bytes, the line has 1"), 1},
        BadCase{"StartSegmentOfTwoBytes", hex_record(3, 0, {0, 0}) + "\n", 2048,
                checksum("type 03 wants 4 bytes, the line has 2"), 1},
        BadCase{"StartLinearOfFiveBytes", hex_record(5, 0, {0, 0, 0, 0, 0}) + "\n", 2048,
                checksum("type 05 wants 4 bytes, the line has 5"), 1},
        BadCase{"ExtendedLinearBadChecksum", ":020000040000FB\n:00000001FF\n", 2048,
                checksum("line 1 carries 0xFB, its bytes want 0xFA"), 1},
        BadCase{"TypeAfterData", ":03000000020003F8\n:00000006FA\n", 2048, type_06, 2},
        BadCase{"TypeAfterAddressRecord", ":020000040000FA\n" + hex_record(6, 0, {0, 0}) + "\n",
                2048, type_06, 2},
        BadCase{"LinearBasePastFlash", ":020000040001F9\n" + hex_record(0, 0, {0x55}) + "\n", 8192,
                "Address out of range: 0x10000, the AT89C52 ends at 0x1FFF\n", 2},
        BadCase{"SegmentBaseAtFlashEnd",
                hex_record(2, 0, {0x00, 0x80}) + "\n" + hex_record(0, 0, {0x55}) + "\n", 2048,
                past_2051, 2},
        BadCase{"SegmentBasePlusOffsetPastFlash",
                hex_record(2, 0, {0x00, 0x7F}) + "\n" + hex_record(0, 0x0010, {0x55}) + "\n", 2048,
                past_2051, 2},
        // The full address of the second byte is 2^32: it must not wrap to 0.
        BadCase{"LinearBaseDoesNotWrap",
                hex_record(4, 0, {0xFF, 0xFF}) + "\n" + hex_record(0, 0xFFFF, {1, 2}) + "\n", 2048,
                "Address out of range: 0xFFFFFFFF, the AT89C2051 ends at 0x07FF\n", 2},
        BadCase{"FirstByteBeyondFlash", hex_record(0, 0x0800, {0x55}) + "\n", 2048, past_2051, 1},
        BadCase{"RecordRunsPastFlash", hex_record(0, 0x07FE, {1, 2, 3}) + "\n", 2048, past_2051, 1},
        BadCase{"UnknownChipAnyData", ":0100000000FF\n", 0,
                "Address out of range: 0x0000, an unrecognised chip has no flash\n", 1},
        BadCase{"LineCountCrLfOnce", ":03000000020003F8\r\n:03000000020003F7\r\n", 2048,
                checksum("line 2 carries 0xF7, its bytes want 0xF8"), 2},
        BadCase{"LineCountCrOnly", ":03000000020003F8\r:03000000020003F8\r:0100000000\r", 2048,
                too_short, 3},
        // A file cut short: its line after the last is the one missing.
        BadCase{"EmptyFile", "", 2048, no_end_record, 1},
        BadCase{"DataWithoutEndRecord", ":03000000020003F8\n", 2048, no_end_record, 2},
        BadCase{"NoLineEndNoEndRecord", ":02001000AA55EF\n:03000000020003F8", 2048, no_end_record,
                3},
        BadCase{"MixedLineEndsNoEndRecord", ":03000000020003F8\r:02001000AA55EF\r\n:01000800C730\n",
                2048, no_end_record, 4},
        // 0x1A ends the file, so what follows it does not count.
        BadCase{"EofByteEndsTheFile", ":03000000020003F8\n\x1A:00000001FF\n", 2048, no_end_record,
                2},
        BadCase{"EofByteRightAfterRecord", ":03000000020003F8\x1A:00000001FF", 2048, no_end_record,
                2},
        BadCase{"EofByteAfterCr", ":03000000020003F8\r\x1A\n", 2048, no_end_record, 2},
        BadCase{"BlankLineFirst", "\n:0100000042BD\n:00000001FF\n", 2048, blank_line, 1},
        BadCase{"BlanksOnlyLine", ":0100000042BD\n \t \n:00000001FF\n", 2048, blank_line, 2},
        // Only the file's first three bytes can be a byte order mark.
        BadCase{"ByteOrderMarkOnALaterLine", ":0100000042BD\n\xEF\xBB\xBF:00000001FF\n", 2048,
                no_colon, 2},
        BadCase{"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF:00000001FF\n", 2048, no_colon, 1},
        BadCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", 2048, no_end_record, 1},
        BadCase{"ByteOrderMarkThenBlankLine", "\xEF\xBB\xBF\r\n:00000001FF\r\n", 2048, blank_line,
                1},
        // One address, two values: which one the flash should hold is unknown.
        BadCase{"AddressGivenTwoValues",
                hex_record(0, 0, {0x42, 0x43}) + "\n" + hex_record(0, 1, {0x44}) +
                    "\n:00000001FF\n",
                2048, "Address given twice with different data: 0x0001\n", 2},
        // Through another base: the full address counts, not the record's.
        BadCase{"AddressGivenTwoValuesThroughBase",
                hex_record(0, 0x0110, {0x11}) + "\n" + hex_record(2, 0, {0x00, 0x10}) + "\n" +
                    hex_record(0, 0x0010, {0x22}) + "\n:00000001FF\n",
                2048, "Address given twice with different data: 0x0110\n", 3}),
    [](const testing::TestParamInfo<BadCase>& param_info) {
        // GoogleTest appends this to the test's name, so each name must be unique in the table and
        // hold only letters, digits and underscores.
        return std::string(param_info.param.name);
    });

// Storing goes byte by byte: of the three values, 1 and 2 land at 0x07FE and 0x07FF before the
// third is refused. A caller that gets a failed load therefore still holds a partly filled image
// and must look at the status first.
TEST(HexRejects, KeepsTheBytesStoredBeforeTheFailingOne) {
    const HexLoad load = load_hex_text(hex_record(0, 0x07FE, {1, 2, 3}) + "\n", at89c2051_size);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    EXPECT_EQ(load.image[0x07FE], 1);
    EXPECT_EQ(load.image[0x07FF], 2);
    // The image reaches past this chip's 2048 bytes, so the index is valid, and the fill value
    // shows that the refused 3 was not written.
    EXPECT_EQ(load.image[0x0800], 0xFF);
}

// The image a good file leaves: its length and the bytes it names; every
// address not listed must be unnamed and hold the 0xFF fill.
struct GoodCase {
    const char* name;
    std::string text;
    // One more than the highest address named, wherever in the file that address came: a byte at
    // 0x07FF gives 2048. A file that names no byte has length 1, not 0, and an empty data record
    // at 0x0100 does not raise the length.
    int length;
    std::vector<std::pair<unsigned, uint8_t>> bytes;
};

// Has the same role as the overload for BadCase: a failing case shows its name.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

// Each '|' marks a line end that with_line_end fills in, so one text serves LF, CR LF and CR; the
// character cannot occur in a record. The addresses run 0, 0x10, 8, so the highest is not in the
// last data record and a length taken from that one would be wrong.
const std::string three_records = ":03000000020003F8|:02001000AA55EF|:01000800C730|:00000001FF|";

// The text is taken by value because it is edited in place and returned.
std::string with_line_end(std::string text, const std::string& end) {
    // Each search resumes where the last replacement was put, so end must not contain '|' itself,
    // or the loop would find it again without end.
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at))
        text.replace(at, 1, end);
    return text;
}

// The second record ends at 0x11, which makes the expected length 0x12. Addresses 3 to 7 and 9 to
// 0x0F are absent here and must stay unnamed.
const std::vector<std::pair<unsigned, uint8_t>> three_records_bytes = {
    {0, 0x02}, {1, 0x00}, {2, 0x03}, {8, 0xC7}, {0x10, 0xAA}, {0x11, 0x55}};

class HexLoads : public testing::TestWithParam<GoodCase> {};

// Every case in this table runs with the 2048-byte limit, so one that needs more flash does not
// belong here.
TEST_P(HexLoads, TheImage) {
    const GoodCase& c = GetParam();
    expect_loaded(load_hex_text(c.text, at89c2051_size), c.length, c.bytes);
}

// Sixteen bytes at 0x100 end at 0x10F, hence length 0x110. Segment value 0x0070 gives base 0x0700,
// and offset 0x00FF reaches 0x07FF, the last byte that fits. With segment value 0x0010, offset 2
// lands at 0x102; the type 04 record then sets the base to 0, so offset 1 lands at 0x001 and not
// at 0x101. A data byte inside an end record is not stored, and nothing after that record is
// looked at, not even a line that is no record. An address may come twice if both values agree.
INSTANTIATE_TEST_SUITE_P(
    Files, HexLoads,
    testing::Values(
        GoodCase{"ThreeBytes", ":03000000020003F8\n:00000001FF\n", 3, {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"SixteenBytesAt256NoLineEndAtTheEnd",
                 ":10010000000102030405060708090A0B0C0D0E0F77\n:00000001FF",
                 0x110,
                 {{0x100, 0x00},
                  {0x101, 0x01},
                  {0x102, 0x02},
                  {0x103, 0x03},
                  {0x104, 0x04},
                  {0x105, 0x05},
                  {0x106, 0x06},
                  {0x107, 0x07},
                  {0x108, 0x08},
                  {0x109, 0x09},
                  {0x10A, 0x0A},
                  {0x10B, 0x0B},
                  {0x10C, 0x0C},
                  {0x10D, 0x0D},
                  {0x10E, 0x0E},
                  {0x10F, 0x0F}}},
        GoodCase{"OnlyEndRecord", ":00000001FF\n", 1, {}},
        GoodCase{"EndRecordWithData", ":0100000100FE\n:03000000020003F8\n", 1, {}},
        GoodCase{"EmptyDataRecordKeepsLength",
                 ":03000000020003F8\n:00010000FF\n:00000001FF\n",
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"LowercaseDigits",
                 ":0300000002a05a01\n:00000001ff\n",
                 3,
                 {{0, 0x02}, {1, 0xA0}, {2, 0x5A}}},
        GoodCase{"LastByteOfFlash", ":0107FF00AA4F\n:00000001FF\n", 2048, {{0x07FF, 0xAA}}},
        GoodCase{"OutOfOrderLf", with_line_end(three_records, "\n"), 0x12, three_records_bytes},
        GoodCase{"CrLf", with_line_end(three_records, "\r\n"), 0x12, three_records_bytes},
        GoodCase{"CrOnly", with_line_end(three_records, "\r"), 0x12, three_records_bytes},
        GoodCase{"MixedLineEnds",
                 ":03000000020003F8\r:02001000AA55EF\r\n:01000800C730\n:00000001FF\r", 0x12,
                 three_records_bytes},
        GoodCase{
            "NoLineEndAtTheEnd", ":03000000020003F8\n:00000001FF", 3, {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"EofByteAfterEndRecord",
                 ":03000000020003F8\n:00000001FF\x1A",
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"ExtendedLinearZeroFirst",
                 ":020000040000FA\n:03000000020003F8\n:00000001FF\n",
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"StartAddressRecordsIgnored",
                 ":03000000020003F8\n:0400000300000000F9\n:0400000500000000F7\n:00000001FF\n",
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"SegmentBaseThatFits",
                 hex_record(2, 0, {0x00, 0x70}) + "\n" + hex_record(0, 0x00FF, {0xAA}) +
                     "\n:00000001FF\n",
                 2048,
                 {{0x07FF, 0xAA}}},
        // Each address record replaces the base, whichever kind it is.
        GoodCase{"LinearRecordResetsSegmentBase",
                 hex_record(2, 0, {0x00, 0x10}) + "\n" + hex_record(0, 0x0002, {0x11}) + "\n" +
                     hex_record(4, 0, {0, 0}) + "\n" + hex_record(0, 0x0001, {0x22}) +
                     "\n:00000001FF\n",
                 0x103,
                 {{0x102, 0x11}, {0x001, 0x22}}},
        // The bytes a file names and no others, however far apart.
        GoodCase{"SixteenBytesAndOneFarAway",
                 hex_record(0, 0, std::vector<uint8_t>(16, 0x00)) + "\n" +
                     hex_record(0, 0x0100, {0x5A}) + "\n:00000001FF\n",
                 0x101,
                 {{0x0, 0},
                  {0x1, 0},
                  {0x2, 0},
                  {0x3, 0},
                  {0x4, 0},
                  {0x5, 0},
                  {0x6, 0},
                  {0x7, 0},
                  {0x8, 0},
                  {0x9, 0},
                  {0xA, 0},
                  {0xB, 0},
                  {0xC, 0},
                  {0xD, 0},
                  {0xE, 0},
                  {0xF, 0},
                  {0x100, 0x5A}}},
        // A byte the file gives as 0xFF is named all the same.
        GoodCase{
            "NamedFF", hex_record(0, 0x0020, {0xFF}) + "\n:00000001FF\n", 0x21, {{0x20, 0xFF}}},
        GoodCase{"ByteOrderMark", "\xEF\xBB\xBF:0100000042BD\r\n:00000001FF\r\n", 1, {{0, 0x42}}},
        GoodCase{"ByteOrderMarkBeforeEndRecord", "\xEF\xBB\xBF:00000001FF", 1, {}},
        GoodCase{"SameValueTwice",
                 hex_record(0, 0, {0x42, 0x43}) + "\n" + hex_record(0, 1, {0x43, 0x44}) +
                     "\n:00000001FF\n",
                 3,
                 {{0, 0x42}, {1, 0x43}, {2, 0x44}}},
        GoodCase{"LinesAfterEndRecordIgnored",
                 ":03000000020003F8\n:00000001FF\nnot a record\n:020000040000FA\n\n",
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}}),
    [](const testing::TestParamInfo<GoodCase>& param_info) {
        // Bound by the same naming rule as the table of refused files.
        return std::string(param_info.param.name);
    });

// The upper limit that the loader must still accept; the refused cases built on record_255 go one
// character beyond it.
TEST(HexLoads, LongestRecord) {
    const std::vector<uint8_t> data = random_bytes(255, 7);
    // Starting at 0x0100 leaves a free byte on either side, at 0xFF and 0x1FF, which the checks at
    // the end use to see that nothing spilled over.
    const std::string line = hex_record(0, 0x0100, data);
    // The characters are 1 colon, 2 for the count, 4 for the address, 2 for the type, 510 for the
    // data and 2 for the checksum, 521 in all. A smaller hex_line_max would refuse a valid record.
    ASSERT_EQ(line.size(), hex_line_max);
    const HexLoad load = load_hex_text(line + "\r\n:00000001FF\r\n", at89c2051_size);
    EXPECT_EQ(load.printed, "");
    EXPECT_EQ(load.length, 0x100 + 255);
    // The end of the range is exclusive: the last data byte sits at 0x1FE.
    EXPECT_EQ(std::vector<uint8_t>(load.image.begin() + 0x100, load.image.begin() + 0x1FF), data);
    EXPECT_EQ(load.image[0xFF], 0xFF);
    EXPECT_EQ(load.image[0x1FF], 0xFF);
}

// Records of 128 bytes, last first, that fill the flash exactly; one byte
// more at its end is out of range.
std::string whole_flash(const std::vector<uint8_t>& data) {
    std::string text;
    // Here at is the end of the block to write, so for 2048 bytes the records start at 0x0780,
    // 0x0700 and so on down to 0. The size must be a multiple of 128, since otherwise the unsigned
    // counter would step past 0 and wrap.
    for (size_t at = data.size(); at > 0; at -= 128)
        text += hex_record(0, static_cast<uint16_t>(at - 128),
                           std::vector<uint8_t>(data.begin() + static_cast<long>(at - 128),
                                                data.begin() + static_cast<long>(at))) +
                "\n";
    return text;
}

// The two loads share the same 16 data lines, so the extra byte alone decides between acceptance
// and refusal.
TEST(HexLoads, ExactlyTheFlashSizeAndOneByteBeyond) {
    const std::vector<uint8_t> data = random_bytes(at89c2051_size, 11);
    const std::string text = whole_flash(data);

    // The first record read already holds the highest addresses, so the length must stay at 2048
    // while the lower ones follow.
    const HexLoad load = load_hex_text(text + ":00000001FF\n", at89c2051_size);
    EXPECT_EQ(load.printed, "");
    EXPECT_EQ(load.length, 2048);
    EXPECT_EQ(std::vector<uint8_t>(load.image.begin(), load.image.begin() + 2048), data);

    const HexLoad beyond =
        load_hex_text(text + hex_record(0, 0x0800, {0}) + "\n:00000001FF\n", at89c2051_size);
    EXPECT_EQ(beyond.status, LoadStatus::out_of_range);
    EXPECT_EQ(beyond.printed, past_2051);
    EXPECT_EQ(beyond.line, 2048 / 128 + 1);
}

// The loader must leave the stream just behind the end record's line, so that whatever follows in
// the same stream is still there to read.
TEST(HexLoads, StopsReadingAtTheEndRecord) {
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        // NEXT stands for data after the file. With a lone CR the character behind it is the 'N',
        // which must not be lost while finding out whether an LF follows.
        FILE* file = temp_file_with(":00000001FF" + end + "NEXT");
        ASSERT_TRUE(file);
        const HexLoad load = load_hex_from(file, at89c2051_size);
        EXPECT_EQ(load.status, LoadStatus::ok);
        EXPECT_EQ(load.length, 1);
        EXPECT_EQ(load.line, 1);
        // Reading 'N' proves both halves: the complete line end was taken, including the LF of a
        // CR LF pair, and nothing beyond it.
        EXPECT_EQ(std::fgetc(file), 'N') << "line end " << testing::PrintToString(end);
        std::fclose(file);
    }
}

// A file without line ends is refused one character past the longest record,
// not read whole.
TEST(HexRejects, StopsReadingInALineLongerThanAnyRecord) {
    // A little over a million characters without a line end, of which the first 521 form a valid
    // record.
    FILE* file = temp_file_with(long_line(record_255, 1 << 20));
    ASSERT_TRUE(file);
    const HexLoad load = load_hex_from(file, at89c2051_size);
    EXPECT_EQ(load.status, LoadStatus::malformed);
    EXPECT_EQ(load.printed, too_long);
    EXPECT_EQ(load.line, 1);
    // The stream position shows how much was read: the 521 characters of the longest record and
    // the one that proved the line too long.
    EXPECT_EQ(std::ftell(file), static_cast<long>(hex_line_max + 1));
    std::fclose(file);
}

// What a file given as binary must be to be refused as Intel HEX: a first
// line that starts as a record does, loadable or not.
TEST(LooksLikeHex, AFileWhoseFirstLineStartsAsARecord) {
    struct Case {
        const char* name;
        std::string bytes;
        bool hex;
    };
    // Texts with a zero byte give their length explicitly, because a plain literal would end at
    // that byte. Being recognised does not mean being loadable: leading blank lines are accepted
    // here, while the loader refuses them. In the last case a full record follows three other
    // bytes, and it does not count because the line does not start with it.
    const Case cases[] = {
        {"EndRecordOnly", ":00000001FF", true},
        {"BrokenLaterLine", ":03000000020003F8\r\n:0300030002000 3F5\r\n", true},
        {"ByteOrderMark", "\xEF\xBB\xBF:03000000020003F8\n", true},
        {"BlankLinesFirst", "\n \r\n:03000000020003F8\n", true},
        {"BadChecksumFirst", ":03000000020003F7\n:00000001FF\n", true},
        {"CutShort", ":1000000002", true},
        {"TrailingBlanks", ":00000001FF  \n", true},
        {"ColonAndDigits", std::string(":02\x00\x12\x34", 6), true},
        {"ColonAndNoDigit", std::string(":\x02\x00\x12", 4), false},
        {"ColonAtTheEnd", ":", false},
        {"Empty", "", false},
        {"ByteOrderMarkOnly", "\xEF\xBB\xBF", false},
        {"Code", std::string("\x02\x00\x30:00000001FF\n", 15), false},
    };
    for (const Case& c : cases) {
        FILE* file = temp_file_with(c.bytes);
        ASSERT_TRUE(file);
        // A function that read on from the current position would see an empty file and answer
        // false for every case that expects true.
        std::fseek(file, 0, SEEK_END); // it reads from the start all the same
        EXPECT_EQ(looks_like_hex(file), c.hex) << c.name;
        std::fclose(file);
    }
}

// In stdio a failed read and a real end of file both look like EOF to the reading call, so the
// loader has to tell them apart. Taken for an empty file, this one would be reported as malformed
// with the missing end record message.
TEST(HexLoads, UnreadableFileIsNotAnEmptyOne) {
    // A directory opens for reading on Linux, and every read of it fails.
    FILE* file = std::fopen(".", "rb");
    // This holds only where fopen accepts a directory; elsewhere the test stops here.
    ASSERT_TRUE(file);
    const HexLoad load = load_hex_from(file, at89c2051_size);
    std::fclose(file);
    // The failure has a status of its own and leaves the printed text empty, unlike the refusals
    // above, so a caller must go by the status to notice it.
    EXPECT_EQ(load.status, LoadStatus::read_failed);
    EXPECT_EQ(load.printed, "");
}

} // namespace
