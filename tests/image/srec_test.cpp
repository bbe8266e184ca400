// The Motorola S-record loader on hand-made files: the record types and
// their address widths, checksums, counts, the optional end record, and the
// image it leaves.
#include "image/image.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned at89c2051_size = 2048;

// The line end is the one load_hex_from adds after the reason, so these strings compare equal to
// the whole printed text.
std::string error_of(const std::string& detail) {
    return "S-record error: " + detail + "\n";
}
const std::string blank_line = error_of("blank line");
const std::string no_s = error_of("no 'S' at the start of the line");
const std::string too_short = error_of("too short for its length byte");
const std::string too_long = error_of("too long for its length byte");
// 2048 bytes of flash end at 0x07FF, so 0x0800 is the first address refused. The text has no
// S-record prefix, and SrecRejects tells a range error by how it begins.
const std::string past_2051 = "Address out of range: 0x0800, the AT89C2051 ends at 0x07FF\n";

// An empty string in the list becomes a blank line, and the last record gets a line end as well; a
// case that wants none appends its last record outside this call.
std::string lines(std::initializer_list<std::string> records) {
    std::string text;
    for (const std::string& record : records)
        text += record + "\n";
    return text;
}

const std::string header = srec_record(0, 0, {'h', 'd', 'r'});
// Comes out as S1060000020003F4: 06 + 02 + 03 is 0x0B, whose complement is 0xF4. The hand-written
// bad lines in the table below are variations of this one.
const std::string data_0 = srec_record(1, 0, {0x02, 0x00, 0x03});
const std::string data_10 = srec_record(1, 0x10, {0xAA, 0x55});
const std::string end_9 = srec_record(9, 0, {});

// `max` is the flash size given to the loader and also selects the chip named in the message.
// `printed` is the complete output, and `line` counts from 1.
struct BadCase {
    const char* name;
    std::string text;
    unsigned max;
    std::string printed;
    int line;
};

// GoogleTest finds this overload through the type's namespace and shows the case name instead of a
// dump of the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// The longest record there is: 255 bytes after the count, of which 2 are
// the address and 1 the checksum.
const std::string record_255 = srec_record(1, 0, std::vector<uint8_t>(252, 0x5A));

// Instantiated tests run under the prefix Lines/, so the plain TEST of the same suite name further
// down does not clash with this fixture.
class SrecRejects : public testing::TestWithParam<BadCase> {};

TEST_P(SrecRejects, WithItsMessage) {
    const BadCase& c = GetParam();
    const HexLoad load = load_hex_text(c.text, c.max, load_srec);
    // The expected status follows from the message: only text that starts with these words means
    // out_of_range. "Address given twice" starts differently and counts as malformed, like the
    // checksum and count errors.
    const bool range = c.printed.rfind("Address out of range", 0) == 0;
    EXPECT_EQ(load.status, range ? LoadStatus::out_of_range : LoadStatus::malformed);
    EXPECT_EQ(load.printed, c.printed);
    EXPECT_EQ(load.line, c.line);
}

// Most numbers here are chosen so that a shortcut in the loader would show. The 24-bit count
// 0x010001 has 1 in its low 16 bits, which would match the single data record if the top byte were
// dropped. Likewise 0x010000 cut to 16 bits would land on address 0. A record of three bytes at
// 0x07FE has two that fit, so the error must name 0x0800 and not the record's own address. An S2
// record needs 3 address bytes and a checksum, hence the minimum of 4.
INSTANTIATE_TEST_SUITE_P(
    Lines, SrecRejects,
    testing::Values(
        BadCase{"BadChecksum", "S1060000020003F3\n", 2048,
                "S-record checksum error: line 1 carries 0xF3, its bytes want 0xF4\n", 1},
        // HEX's two's complement is not the S-record's ones' complement.
        BadCase{"TwosComplementChecksum", "S1060000020003F5\n", 2048,
                "S-record checksum error: line 1 carries 0xF5, its bytes want 0xF4\n", 1},
        BadCase{"BadChecksumOnALaterLine", lines({header, data_0}) + "S10500100102E6\n", 2048,
                "S-record checksum error: line 3 carries 0xE6, its bytes want 0xE7\n", 3},
        BadCase{"BadChecksumInTheEndRecord", lines({data_0}) + "S9030000FD\n", 2048,
                "S-record checksum error: line 2 carries 0xFD, its bytes want 0xFC\n", 2},
        BadCase{"TypeS4", lines({data_0, srec_record(4, 0, {1})}), 2048,
                "Unsupported S-record: type S4\n", 2},
        BadCase{"NoType", "SX060000020003F4\n", 2048, error_of("the line has no record type"), 1},
        BadCase{"LetterOnly", "S\n", 2048, error_of("the line has no record type"), 1},
        BadCase{"LowercaseS", "s1060000020003F4\n", 2048, no_s, 1},
        BadCase{"LeadingBlank", " S1060000020003F4\n", 2048, no_s, 1},
        BadCase{"HexRecord", lines({data_0, ":00000001FF"}), 2048, no_s, 2},
        BadCase{"NonHexCharacter", "S10600000200G3F4\n", 2048, error_of("'G' is no hex digit"), 1},
        BadCase{"BlankAfterChecksum", "S1060000020003F4 \n", 2048, error_of("' ' is no hex digit"),
                1},
        BadCase{"DigitsAfterChecksum", "S1060000020003F400\n", 2048, too_long, 1},
        BadCase{"FewerDataThanCount", "S10600000200F4\n", 2048, too_short, 1},
        BadCase{"TypeAndNoCount", "S1\n", 2048, too_short, 1},
        BadCase{"LongestRecordPlusOne", record_255 + "0\n", 2048, too_long, 1},
        BadCase{"CountBelowTheAddress", "S2030000FC\n", 2048,
                error_of("type S2 wants at least 4 bytes, the line has 3"), 1},
        BadCase{"EmptyLine", lines({data_0, "", end_9}), 2048, blank_line, 2},
        BadCase{"EmptyFile", "", 2048, error_of("the file holds no record"), 1},
        BadCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", 2048, error_of("the file holds no record"), 1},
        // The count is of the S1 to S3 records before it: not of the header,
        // not of the lines.
        BadCase{"CountOfTheLines", lines({header, data_0, data_10, srec_record(5, 3, {})}), 2048,
                "S-record count error: line 4 counts 3, the file has 2 data records before it\n",
                4},
        BadCase{"CountTooSmall", lines({data_0, data_10, srec_record(5, 1, {})}), 2048,
                "S-record count error: line 3 counts 1, the file has 2 data records before it\n",
                3},
        BadCase{
            "CountOf24Bits", lines({data_0, srec_record(6, 0x010001, {})}), 2048,
            "S-record count error: line 2 counts 65537, the file has 1 data records before it\n",
            2},
        BadCase{"FirstByteBeyondFlash", lines({srec_record(1, 0x0800, {0x55})}), 2048, past_2051,
                1},
        BadCase{"RecordRunsPastFlash", lines({srec_record(1, 0x07FE, {1, 2, 3})}), 2048, past_2051,
                1},
        BadCase{"S2PastThe16Bits", lines({srec_record(2, 0x010000, {0x55})}), 8192,
                "Address out of range: 0x10000, the AT89C52 ends at 0x1FFF\n", 1},
        // The full address of the second byte is 2^32: it must not wrap to 0.
        BadCase{"S3DoesNotWrap", lines({srec_record(3, 0xFFFFFFFF, {1, 2})}), 2048,
                "Address out of range: 0xFFFFFFFF, the AT89C2051 ends at 0x07FF\n", 1},
        BadCase{"AddressGivenTwoValues",
                lines({srec_record(1, 0, {0x42, 0x43}), srec_record(2, 1, {0x44})}), 2048,
                "Address given twice with different data: 0x0001\n", 2}),
    [](const testing::TestParamInfo<BadCase>& param_info) {
        // The case name becomes part of the test name, so it must be unique in its table and hold
        // only letters, digits and underscores.
        return std::string(param_info.param.name);
    });

// `length` is one more than the highest address stored, or 1 when nothing is stored. `bytes` must
// list every address the file names, since expect_loaded wants the others unnamed and 0xFF.
struct GoodCase {
    const char* name;
    std::string text;
    int length;
    std::vector<std::pair<unsigned, uint8_t>> bytes;
};

void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

// What data_0 and data_10 leave together: the highest address is 0x11, so the length is 0x12, and
// 0x03 to 0x0F stay an unnamed gap.
const std::vector<std::pair<unsigned, uint8_t>> two_records_bytes = {
    {0, 0x02}, {1, 0x00}, {2, 0x03}, {0x10, 0xAA}, {0x11, 0x55}};

class SrecLoads : public testing::TestWithParam<GoodCase> {};

TEST_P(SrecLoads, TheImage) {
    const GoodCase& c = GetParam();
    // The loader is passed explicitly because load_hex_text would otherwise use load_hex.
    expect_loaded(load_hex_text(c.text, at89c2051_size, load_srec), c.length, c.bytes);
}

// The first three cases carry the same bytes in 2, 3 and 4 byte addresses and must give one image;
// S37 also puts the higher address first, so the length has to follow the maximum and not the last
// record. An empty record at 0x100 must leave the length at 3, while a stored 0xFF at 0x20 must
// raise it to 0x21. The record after the end line lies at 0x0800, so reading on would turn that
// load into a range error.
INSTANTIATE_TEST_SUITE_P(
    Files, SrecLoads,
    testing::Values(
        GoodCase{"S19", lines({header, data_0, data_10, srec_record(5, 2, {}), end_9}), 0x12,
                 two_records_bytes},
        GoodCase{"S28",
                 lines({header, srec_record(2, 0, {0x02, 0x00, 0x03}),
                        srec_record(2, 0x10, {0xAA, 0x55}), srec_record(8, 0, {})}),
                 0x12, two_records_bytes},
        GoodCase{"S37CountOf24Bits",
                 lines({srec_record(3, 0x10, {0xAA, 0x55}), srec_record(3, 0, {0x02, 0x00, 0x03}),
                        srec_record(6, 2, {}), srec_record(7, 0, {})}),
                 0x12, two_records_bytes},
        // srec_cat writes no end record after a binary input.
        GoodCase{"NoEndRecord", lines({header, data_0, data_10, srec_record(5, 2, {})}), 0x12,
                 two_records_bytes},
        GoodCase{"NoLineEndAtTheEnd", lines({data_0}) + data_10, 0x12, two_records_bytes},
        GoodCase{"HeaderOnly", lines({header}), 1, {}},
        GoodCase{"EndRecordOnly", lines({end_9}), 1, {}},
        // A start address means nothing to a chip that starts at 0.
        GoodCase{"EndRecordWithAStartAddress",
                 lines({data_0, srec_record(9, 0x1234, {})}),
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"LinesAfterTheEndIgnored",
                 lines({data_0, end_9, "not a record", srec_record(1, 0x0800, {1}), ""}),
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"EmptyDataRecordKeepsLength",
                 lines({data_0, srec_record(1, 0x100, {})}),
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}},
        GoodCase{"CountAfterEachRecord",
                 lines({srec_record(5, 0, {}), data_0, srec_record(5, 1, {}), data_10,
                        srec_record(5, 2, {})}),
                 0x12, two_records_bytes},
        GoodCase{
            "LastByteOfFlash", lines({srec_record(1, 0x07FF, {0xAA})}), 2048, {{0x07FF, 0xAA}}},
        GoodCase{"NamedFF", lines({srec_record(1, 0x20, {0xFF})}), 0x21, {{0x20, 0xFF}}},
        GoodCase{"SameValueTwiceInAnotherWidth",
                 lines({srec_record(1, 0, {0x42, 0x43}), srec_record(3, 1, {0x43, 0x44})}),
                 3,
                 {{0, 0x42}, {1, 0x43}, {2, 0x44}}},
        GoodCase{"ByteOrderMarkAndEofByte",
                 "\xEF\xBB\xBF" + data_0 + "\r\n\x1A" + "garbage",
                 3,
                 {{0, 2}, {1, 0}, {2, 3}}}),
    [](const testing::TestParamInfo<GoodCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(SrecLoads, LongestRecordInEachWidth) {
    for (unsigned type : {1u, 2u, 3u}) {
        // The count byte's 255 covers type + 1 address bytes and one checksum, which leaves 252,
        // 251 and 250 data bytes for S1, S2 and S3. The type is the seed too, so the widths get
        // different data.
        const std::vector<uint8_t> data = random_bytes(255 - type - 2, type);
        const std::string line = srec_record(type, 0x0100, data);
        // Checks the builder before the loader: S, the type and two count digits make 4
        // characters, then 255 bytes at two digits each.
        ASSERT_EQ(line.size(), 4u + 2 * 255);
        const HexLoad load = load_hex_text(line + "\r\n", at89c2051_size, load_srec);
        EXPECT_EQ(load.printed, "") << "S" << type;
        // For S1 this is 0x100 + 252 = 508, well inside the 2048 bytes, so the range check plays
        // no part.
        EXPECT_EQ(load.length, static_cast<int>(0x100 + data.size()));
        EXPECT_EQ(std::vector<uint8_t>(load.image.begin() + 0x100,
                                       load.image.begin() + 0x100 + static_cast<long>(data.size())),
                  data);
    }
}

TEST(SrecLoads, StopsReadingAtTheEndRecord) {
    // A lone \r is the hard one: the loader has to look at the next character to rule out \r\n,
    // and that character must still be there for the next reader.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        FILE* file = temp_file_with(end_9 + end + "NEXT");
        ASSERT_TRUE(file);
        // Goes through load_hex_from because load_hex_text would close the file before its
        // position could be checked.
        const HexLoad load = load_hex_from(file, at89c2051_size, load_srec);
        EXPECT_EQ(load.status, LoadStatus::ok);
        EXPECT_EQ(load.line, 1);
        // The first character after the line end must be the next one read: neither the line end
        // left over nor part of NEXT consumed.
        EXPECT_EQ(std::fgetc(file), 'N') << "line end " << testing::PrintToString(end);
        std::fclose(file);
    }
}

// Bytes are stored one at a time until one fails: 0x07FE and 0x07FF take 1 and 2, and the third
// would go to 0x0800.
TEST(SrecRejects, KeepsTheBytesStoredBeforeTheFailingOne) {
    const HexLoad load =
        load_hex_text(lines({srec_record(3, 0x07FE, {1, 2, 3})}), at89c2051_size, load_srec);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    EXPECT_EQ(load.image[0x07FE], 1);
    EXPECT_EQ(load.image[0x07FF], 2);
    // The image is larger than this chip's flash, so the index is valid. 0xFF rather than the 0xA5
    // fill from load_hex_from shows that the loader cleared the image even though the load failed.
    EXPECT_EQ(load.image[0x0800], 0xFF);
}

// Which of the two text formats a file is, told by its first record; a
// file that is neither is neither, whatever its later lines hold.
TEST(LooksLikeSrec, TheFirstRecordTellsTheFormats) {
    struct Case {
        const char* name;
        std::string bytes;
        bool srec;
        bool hex;
    };
    // Shape decides, not validity: a wrong checksum or the unsupported type S4 still counts as an
    // S-record, for the loader to refuse with its own message. One hex digit of the count is
    // enough, so "S10" qualifies and "S1" does not. In the last case a valid record follows three
    // bytes of code and must not be found.
    const Case cases[] = {
        {"Header", header + "\n", true, false},
        {"BadChecksumFirst", "S1060000020003F3\n", true, false},
        {"S4First", srec_record(4, 0, {}) + "\n", true, false},
        {"ByteOrderMarkAndBlankLines", "\xEF\xBB\xBF\n \r\n" + data_0, true, false},
        {"Hex", ":00000001FF\n" + data_0, false, true},
        {"SThenLetter", "Sx\n", false, false},
        {"SAlone", "S", false, false},
        {"TypeAlone", "S1", false, false},
        {"TypeAndABlank", "S9 is the end\n", false, false},
        {"CutInTheCount", "S10", true, false},
        {"LowercaseS", "s1060000020003F4\n", false, false},
        {"Empty", "", false, false},
        {"Code", std::string("\x02\x00\x30", 3) + data_0, false, false},
    };
    for (const Case& c : cases) {
        FILE* file = temp_file_with(c.bytes);
        ASSERT_TRUE(file);
        // Both checks have to find the start themselves: the first begins at the end of the file,
        // the second wherever the first left it.
        std::fseek(file, 0, SEEK_END);
        EXPECT_EQ(looks_like_srec(file), c.srec) << c.name;
        EXPECT_EQ(looks_like_hex(file), c.hex) << c.name;
        std::fclose(file);
    }
}

} // namespace
