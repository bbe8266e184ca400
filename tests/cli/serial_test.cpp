// -serial: the value's parts, the number file and its lock, the bytes put
// into the image in either order, and the count up through the safe writer.
#include "records/serial.h"
#include "run_tarnel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One value for serial_parse. The fields after message count only where message is null; a refused
// value promises nothing about them.
struct ParseCase {
    const char* value;
    const char* message; // null: parses to the fields below
    uint32_t address;
    int length;
    bool little_endian;
    const char* file;
};

// The tails of the three kinds of refusal, joined to the text before them as adjacent string
// literals. HEX and LEN begin with the quote that closes the rejected part, so a row ends in an
// open one: "bad length '9" LEN.
#define FORMAT ": expected ADDR:LEN:FILE or ADDR:LEN:FILE:le, such as 7F0:2:serial.txt"
#define HEX "': a hexadecimal address expected, such as 7F0"
#define LEN "': the number takes 1 to 8 bytes"
#define BAD(value, message)                                                                        \
    { value, message, 0, 0, false, nullptr }

// The numeric rows sit on the edges of the types. 100000000 is 2^32, one past a 32-bit address.
// 18446744073709551618 is 2^64 + 2, which would pass for a length of 2 if the parser let it wrap.
// "0:08:s" shows that a leading zero is accepted in the length.
const ParseCase parse_cases[] = {
    {"7F0:2:serial.txt", nullptr, 0x7F0, 2, false, "serial.txt"},
    {"0x7f0:1:s.txt:le", nullptr, 0x7F0, 1, true, "s.txt"},
    {"0X1FFC:4:dir/s.txt", nullptr, 0x1FFC, 4, false, "dir/s.txt"},
    {"0:08:s", nullptr, 0, 8, false, "s"},
    {"FFFFFFFF:1:s", nullptr, 0xFFFFFFFF, 1, false, "s"}, // the chip check refuses it later
    // A drive letter's colon is part of FILE; only a final ":le" is not.
    {"10:2:C:\\serial.txt", nullptr, 0x10, 2, false, "C:\\serial.txt"},
    {"10:2:C:\\serial.txt:le", nullptr, 0x10, 2, true, "C:\\serial.txt"},
    {"10:3:le", nullptr, 0x10, 3, false, "le"},
    {"10:3:s:LE", nullptr, 0x10, 3, false, "s:LE"},

    BAD("", "error: -serial " FORMAT),
    BAD("7F0", "error: -serial 7F0" FORMAT),
    BAD("7F0:2", "error: -serial 7F0:2" FORMAT),
    BAD("7F0:2:", "error: -serial 7F0:2:" FORMAT),
    BAD("7F0:2::le", "error: -serial 7F0:2::le" FORMAT),
    BAD("zz:2:s.txt", "error: -serial zz:2:s.txt: bad address 'zz" HEX),
    BAD(":2:s.txt", "error: -serial :2:s.txt: bad address '" HEX),
    BAD("0x:2:s.txt", "error: -serial 0x:2:s.txt: bad address '0x" HEX),
    BAD("-1:2:s.txt", "error: -serial -1:2:s.txt: bad address '-1" HEX),
    BAD("7F0h:2:s.txt", "error: -serial 7F0h:2:s.txt: bad address '7F0h" HEX),
    BAD("100000000:2:s", "error: -serial 100000000:2:s: bad address '100000000" HEX),
    BAD("1FFFFFFFFFFFFFFFF:2:s", "error: -serial 1FFFFFFFFFFFFFFFF:2:s: bad address "
                                 "'1FFFFFFFFFFFFFFFF" HEX),
    BAD("7F0:0:s.txt", "error: -serial 7F0:0:s.txt: bad length '0" LEN),
    BAD("7F0:9:s.txt", "error: -serial 7F0:9:s.txt: bad length '9" LEN),
    BAD("7F0::s.txt", "error: -serial 7F0::s.txt: bad length '" LEN),
    BAD("7F0:+2:s.txt", "error: -serial 7F0:+2:s.txt: bad length '+2" LEN),
    BAD("7F0:0x2:s.txt", "error: -serial 7F0:0x2:s.txt: bad length '0x2" LEN),
    BAD("7F0:18446744073709551618:s", "error: -serial 7F0:18446744073709551618:s: bad length "
                                      "'18446744073709551618" LEN),
};

TEST(Serial, ParsesTheValue) {
    for (const ParseCase& c : parse_cases) {
        SCOPED_TRACE(c.value);
        Serial serial;
        std::string error;
        const int result = serial_parse(c.value, serial, error);
        // A successful parse must leave the error text empty, so this comparison runs for both
        // outcomes.
        EXPECT_EQ(error, c.message ? c.message : "");
        EXPECT_EQ(result, c.message ? 1 : 0);
        // The value is kept even when it is refused.
        EXPECT_EQ(serial.value, c.value);
        if (c.message)
            continue;
        EXPECT_EQ(serial.address, c.address);
        EXPECT_EQ(serial.length, c.length);
        EXPECT_EQ(serial.little_endian, c.little_endian);
        EXPECT_EQ(serial.file, c.file);
    }
}

// A number fits in n bytes when it is below 256^n, so the pairs stand on both sides of that edge:
// 255 and 256 for one byte, 2^56 - 1 and 2^56 for seven. Eight bytes have no failing partner,
// because a uint64_t cannot hold 2^64.
TEST(Serial, FitsItsBytes) {
    struct FitCase {
        uint64_t number;
        int length;
        bool fits;
    };
    const FitCase cases[] = {
        {0, 1, true},
        {255, 1, true},
        {256, 1, false},
        {65535, 2, true},
        {65536, 2, false},
        {0xFFFFFFFFFFFFFFull, 7, true},
        {0x100000000000000ull, 7, false},
        {UINT64_MAX, 8, true},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(serial_fits(c.number, c.length), c.fits) << c.number << " in " << c.length;
}

// Every test gets a fixture object of its own, hence a directory of its own. dir must stay
// declared before file, since members are initialised in that order and file is built from dir.
class SerialFile : public testing::Test {
  protected:
    std::string dir = make_temp_dir();
    std::string file = dir + "/serial.txt";
    void TearDown() override { fs::remove_all(dir); }
    // What the folder holds besides the serial file itself.
    std::vector<std::string> others() const {
        // The names come in the order the directory yields them, which is unspecified; a test that
        // expects several has to sort them.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "serial.txt")
                names.push_back(entry.path().filename().string());
        return names;
    }
};

// One content of the number file and what serial_open makes of it. The word FILE in a message
// stands for the path, which is known only once the fixture has made its directory; with_file puts
// it in.
struct OpenCase {
    const char* what;
    const char* text; // the file's bytes; null: no file
    int length;
    const char* message; // after "error: -serial VALUE: "; null: opens
    uint64_t next;
};

// Two limits meet here: the number must fit its length, and it must leave room to count up. 255 in
// one byte opens although 256 would not fit, because the first number is still usable. In eight
// bytes the largest number that opens is 2^64 - 2, as 2^64 - 1 has no successor.
const OpenCase open_cases[] = {
    {"a line", "1000\n", 2, nullptr, 1000},
    {"no line end", "1000", 2, nullptr, 1000},
    {"as Notepad saves it, with a note after", "\xEF\xBB\xBF 42 \r\n# batch 7\r\n", 2, nullptr, 42},
    {"zero", "0\n", 1, nullptr, 0},
    {"the last of 1 byte", "255\n", 1, nullptr, 255},
    {"one past 1 byte", "256\n", 1, "serial number 256 does not fit in 1 byte", 0},
    {"one past 2 bytes", "65536\n", 2, "serial number 65536 does not fit in 2 bytes", 0},
    {"the last of 7 bytes", "72057594037927935\n", 7, nullptr, 72057594037927935ull},
    {"one past 7 bytes", "72057594037927936\n", 7,
     "serial number 72057594037927936 does not fit in 7 bytes", 0},
    {"the one before the last of 8 bytes", "18446744073709551614\n", 8, nullptr, UINT64_MAX - 1},
    // Its chip would leave the file nothing to count up to.
    {"the last of 8 bytes", "18446744073709551615\n", 8,
     "serial number 18446744073709551615 cannot be counted up", 0},
    {"past every 64-bit number", "18446744073709551616\n", 8,
     "serial number 18446744073709551616 does not fit in 8 bytes", 0},
    {"leading zeros", "000000000000000000000000007\n", 1, nullptr, 7},
    {"empty", "", 2, "FILE does not hold a decimal number on its first line", 0},
    {"a word", "abc\n", 2, "FILE does not hold a decimal number on its first line", 0},
    {"a number and a word", "12abc\n", 2, "FILE does not hold a decimal number on its first line",
     0},
    {"two numbers", "1 2\n", 2, "FILE does not hold a decimal number on its first line", 0},
    {"a sign", "-5\n", 2, "FILE does not hold a decimal number on its first line", 0},
    {"hex", "0x10\n", 2, "FILE does not hold a decimal number on its first line", 0},
    {"a blank first line", "\n1000\n", 2, "FILE does not hold a decimal number on its first line",
     0},
    {"no file", nullptr, 2,
     "FILE does not exist; it holds the next serial number, as in: echo 1 > FILE", 0},
};

// Replaces each FILE in a message with the path. The search restarts at the beginning after each
// replacement, so the path must not contain the word FILE itself, or the loop would not end.
std::string with_file(std::string text, const std::string& file) {
    for (size_t at; (at = text.find("FILE")) != std::string::npos;)
        text.replace(at, 4, file);
    return text;
}

TEST_F(SerialFile, OpensTheNumberFile) {
    for (const OpenCase& c : open_cases) {
        SCOPED_TRACE(c.what);
        // The previous row's file has to go, or the row with null text would find one. Removing a
        // file that is not there is no error.
        fs::remove(file);
        if (c.text)
            write_file(file, c.text);
        const std::string value = "7F0:" + std::to_string(c.length) + ":" + file;
        Serial serial;
        std::string error;
        // The second argument says whether the run has a program action; with false the open is
        // refused, as RefusedBeforeTheFileIsTouched shows.
        const int result = serial_open(value.c_str(), true, serial, error);
        EXPECT_EQ(result, c.message ? 1 : 0);
        EXPECT_EQ(error,
                  c.message ? "error: -serial " + value + ": " + with_file(c.message, file) : "");
        if (!c.message) {
            EXPECT_EQ(serial.next, c.next);
        }
        // A refusal holds nothing; an open holds the lock until closed.
        EXPECT_EQ(serial.lock >= 0, c.message == nullptr);
        // Called after refusals too, so serial_close must accept a Serial that holds no lock.
        serial_close(serial);
        EXPECT_EQ(others(), std::vector<std::string>{});
        // Opening only reads: the byte order mark, blanks and notes must still be there. read_file
        // gives an empty string for a file that does not exist, which covers the row without one.
        EXPECT_EQ(read_file(file), c.text ? c.text : "");
    }
}

TEST_F(SerialFile, RefusedBeforeTheFileIsTouched) {
    write_file(file, "1000\n");
    fs::create_directory(dir + "/folder");
    // All digits, so that the size is what gets it refused and not a stray character. At 70000
    // bytes the message must speak of the file, not of a number that does not fit.
    write_file(dir + "/big", std::string(70000, '1'));
    struct RefuseCase {
        std::string value;
        bool program;
        std::string message;
    };
    const RefuseCase cases[] = {
        {"7F0:2:" + file, false, "no program action (-p or -ph) to put the number into"},
        {"7F0:9:" + file, true, "bad length '9': the number takes 1 to 8 bytes"},
        {"7F0:2:" + dir + "/folder", true, dir + "/folder is not a regular file"},
        {"7F0:2:" + dir + "/big", true, dir + "/big is too large to be a serial number file"},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.value);
        Serial serial;
        std::string error;
        EXPECT_EQ(serial_open(c.value.c_str(), c.program, serial, error), 1);
        EXPECT_EQ(error, "error: -serial " + c.value + ": " + c.message);
        // -1 is the value of lock when none is held.
        EXPECT_EQ(serial.lock, -1);
    }
    // The first two rows name the real number file, so it must come out unchanged and without a
    // lock file beside it.
    EXPECT_EQ(read_file(file), "1000\n");
    std::vector<std::string> left = others();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big", "folder"})) << "no lock file left";
}

// The lock keeps a second run off the number while the first one counts up;
// each count goes through the safe writer, keeping the file's bits and the
// lines after the number.
TEST_F(SerialFile, CountsUpUnderTheLock) {
    write_file(file, "41\r\n# batch 7\r\n");
    // A mode unlike the usual 0644, so that a replacement which did not carry the bits over would
    // show below.
    chmod(file.c_str(), 0640);
    const std::string value = "7F0:1:" + file;
    Serial serial;
    std::string error;
    ASSERT_EQ(serial_open(value.c_str(), true, serial, error), 0) << error;
    // Tries to open the same number file from a child process. The reason goes to standard output
    // and the result becomes the exit status, which is how both get back to the parent.
    const auto second_run = [&] {
        Serial other;
        std::string why;
        const int result = serial_open(value.c_str(), true, other, why);
        std::printf("%s", why.c_str());
        serial_close(other);
        return result;
    };
    const RunResult refused = run_in_child(second_run);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "error: -serial " + value + ": " + file + " is in use by another run");

    // Reserved: the file moves on before the chip, the chip keeps its number.
    ASSERT_EQ(serial_reserve(serial, error), 0) << error;
    EXPECT_EQ(serial.next, 41u);
    EXPECT_EQ(read_file(file), "42\r\n# batch 7\r\n");
    // serial_use ends the reservation: next moves from 41 to 42 and agrees with the file again.
    // Until then next is the number for the chip and the file is one ahead.
    serial_use(serial);
    EXPECT_EQ(serial.next, 42u);
    EXPECT_EQ(run_in_child(second_run).status, 1) << "the lock holds over the replacement";
    // 58 more counts take 42 to 100. The step from 99 to 100 makes the number a digit longer, and
    // the line end and the note after it must move along intact.
    for (int i = 0; i < 58; ++i) {
        ASSERT_EQ(serial_reserve(serial, error), 0) << error;
        serial_use(serial);
    }
    EXPECT_EQ(read_file(file), "100\r\n# batch 7\r\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The lock is a file of its own beside the number file, so it stays in force while the number
    // file is replaced.
    EXPECT_EQ(others(), std::vector<std::string>{"serial.txt.lock"});

    serial_close(serial);
    // A second close must do no harm; the first one has already released the lock and removed its
    // file.
    serial_close(serial);
    EXPECT_EQ(others(), std::vector<std::string>{});
    EXPECT_EQ(run_in_child(second_run).status, 0);
}

// A count that cannot be written leaves the number where it was.
TEST_F(SerialFile, FailedCountLeavesTheNumber) {
    // 2^64 - 2 leaves exactly one count. The first reserve writes 2^64 - 1 to the file, and after
    // serial_use the next reserve has nothing to count up to.
    write_file(file, "18446744073709551614\n");
    const std::string value = "0:8:" + file;
    Serial serial;
    std::string error;
    ASSERT_EQ(serial_open(value.c_str(), true, serial, error), 0) << error;
    ASSERT_EQ(serial_reserve(serial, error), 0) << error;
    serial_use(serial);
    EXPECT_EQ(serial_reserve(serial, error), 1);
    EXPECT_EQ(error, "error: -serial " + value +
                         ": serial number 18446744073709551615 cannot be "
                         "counted up");
    EXPECT_EQ(serial.next, UINT64_MAX);
    EXPECT_EQ(read_file(file), "18446744073709551615\n");

    // Someone put a folder where the file was.
    fs::remove(file);
    fs::create_directory(file);
    // A small number set by hand can be counted up, so the only thing left to fail is the write,
    // onto a path that is now a folder.
    serial.next = 5;
    EXPECT_EQ(serial_reserve(serial, error), 1);
    EXPECT_EQ(error,
              "error: -serial " + value + ": cannot write " + file + ": " + std::strerror(EISDIR));
    // After the failed write the number is still the one to use and nothing is marked as reserved,
    // so a later reserve would start from the same state.
    EXPECT_EQ(serial.next, 5u);
    EXPECT_FALSE(serial.reserved);
    serial_close(serial);
}

// A number reserved for a chip that then took none of it goes to the next
// chip; where the file cannot be set back, it is skipped, never repeated.
TEST_F(SerialFile, GivingANumberBack) {
    // The blanks around the number must survive both directions: 700 to 701 on the reserve, and
    // 701 to 700 when it is given back.
    write_file(file, "  700 \n");
    const std::string value = "0:2:" + file;
    Serial serial;
    std::string error;
    ASSERT_EQ(serial_open(value.c_str(), true, serial, error), 0) << error;
    EXPECT_EQ(serial_give_back(serial, error), 0) << "nothing reserved, nothing to give";
    ASSERT_EQ(serial_reserve(serial, error), 0) << error;
    EXPECT_EQ(read_file(file), "  701 \n");
    ASSERT_EQ(serial_give_back(serial, error), 0) << error;
    EXPECT_EQ(read_file(file), "  700 \n");
    EXPECT_EQ(serial.next, 700u);

    ASSERT_EQ(serial_reserve(serial, error), 0) << error;
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(serial_give_back(serial, error), 1);
    EXPECT_EQ(error, "serial 700 not given back: " + std::string(std::strerror(EISDIR)));
    // The file had already moved to 701 when 700 was reserved. As it could not be set back, next
    // follows it to 701, and the reservation ends all the same.
    EXPECT_EQ(serial.next, 701u);
    EXPECT_FALSE(serial.reserved);
    serial_close(serial);
}

// What the file cannot count past, and a file with two names, are refused
// when it is opened, before any chip.
TEST_F(SerialFile, RefusedAtTheOpen) {
    write_file(file, "18446744073709551615\n");
    const std::string value = "0:8:" + file;
    Serial serial;
    std::string error;
    EXPECT_EQ(serial_open(value.c_str(), true, serial, error), 1);
    EXPECT_EQ(error, "error: -serial " + value +
                         ": serial number 18446744073709551615 cannot be counted up");
    write_file(file, "5\n");
    // 5 could be counted up, so the second name is the only ground for refusal. A new file put in
    // place under one name would leave the other name on the old number.
    ASSERT_EQ(link(file.c_str(), (file + ".2").c_str()), 0);
    EXPECT_EQ(serial_open(value.c_str(), true, serial, error), 1);
    EXPECT_EQ(error, "error: " + file + " has 2 names (hard links); tarnel needs a file with one name");
    EXPECT_EQ(serial.lock, -1);
}

// An image as if read from a file that names no byte: 0xFF throughout, like erased flash, and no
// named flag set. length is independent of the flags, so a test can place the end of the file
// where it needs it.
std::unique_ptr<FileImage> blank_image(int length) {
    auto image = std::make_unique<FileImage>();
    std::memset(image->bytes, 0xFF, sizeof image->bytes);
    std::memset(image->named, 0, sizeof image->named);
    image->length = length;
    return image;
}

// A number, the bytes it must become and the image's length afterwards. The bytes are listed in
// address order, so the little-endian rows show them reversed.
struct PlaceCase {
    const char* value;
    uint64_t number;
    std::vector<uint8_t> bytes; // from ADDR on
    int length_after;           // the image starts 0x100 long
};

// The length grows only when the number ends past it. "FE:2:s" fills 0xFE and 0xFF, ending exactly
// at 0x100, so nothing changes; "7FE:2:s" ends at 0x800, which becomes the new length. 1000 is
// 0x3E8, hence 00 03 E8 in three bytes.
const PlaceCase place_cases[] = {
    {"10:2:s", 0x1234, {0x12, 0x34}, 0x100},
    {"10:2:s:le", 0x1234, {0x34, 0x12}, 0x100},
    {"10:4:s", 1, {0x00, 0x00, 0x00, 0x01}, 0x100},
    {"10:4:s:le", 1, {0x01, 0x00, 0x00, 0x00}, 0x100},
    {"10:3:s", 1000, {0x00, 0x03, 0xE8}, 0x100},
    {"10:8:s", 0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}, 0x100},
    {"10:8:s:le", 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}, 0x100},
    {"10:8:s", UINT64_MAX, std::vector<uint8_t>(8, 0xFF), 0x100},
    {"FE:2:s", 0xABCD, {0xAB, 0xCD}, 0x100},
    // Past the file's end: the image grows so that programming writes it.
    {"7FE:2:s", 0xABCD, {0xAB, 0xCD}, 0x800},
    {"1FF8:8:s:le", 7, {7, 0, 0, 0, 0, 0, 0, 0}, 0x2000},
};

TEST(Serial, PutsTheNumberInTheImage) {
    for (const PlaceCase& c : place_cases) {
        SCOPED_TRACE(c.value);
        Serial serial;
        std::string error;
        ASSERT_EQ(serial_parse(c.value, serial, error), 0) << error;
        serial.next = c.number;
        const auto image = blank_image(0x100);
        image->bytes[0x20] = 0x55; // firmware away from the number stays
        image->named[0x20] = 1;
        ASSERT_EQ(serial_place(serial, *image, error), 0) << error;
        EXPECT_EQ(image->length, c.length_after);
        // The loop covers the whole array and not just length bytes, so a stray write behind the
        // image's end is caught too.
        for (size_t a = 0; a < file_image_size; ++a) {
            // Below the address this wraps round to a huge value, so i is used as an index only
            // once in_serial has confirmed the range.
            const size_t i = a - serial.address;
            const bool in_serial = a >= serial.address && i < c.bytes.size();
            const uint8_t want = in_serial ? c.bytes[i] : a == 0x20 ? 0x55 : 0xFF;
            ASSERT_EQ(image->bytes[a], want) << "at " << a;
            ASSERT_EQ(image->named[a], in_serial || a == 0x20) << "at " << a;
        }
        // The next chip's number replaces it.
        serial.next = 0;
        // The bytes are already named by the first placement, and a second one must still succeed.
        // Conflicts with the firmware are left to serial_check_file.
        ASSERT_EQ(serial_place(serial, *image, error), 0);
        EXPECT_EQ(image->bytes[serial.address], 0);
    }
}

// serial_parse knows only the length, so a number set later can be too large for it: 256 needs two
// bytes and has one. The refusal must come before any byte or named flag changes.
TEST(Serial, PlacementRefusesANumberThatOutgrewItsBytes) {
    Serial serial;
    std::string error;
    ASSERT_EQ(serial_parse("10:1:s", serial, error), 0);
    serial.next = 256;
    const auto image = blank_image(0x100);
    EXPECT_EQ(serial_place(serial, *image, error), 1);
    EXPECT_EQ(error, "error: -serial 10:1:s: serial number 256 does not fit in 1 byte");
    EXPECT_EQ(image->bytes[0x10], 0xFF);
    EXPECT_EQ(image->named[0x10], 0);
}

// A position, a chip's flash size and name, and the refusal expected when the number does not lie
// wholly inside the flash.
struct CheckCase {
    const char* value;
    int flash_size;
    const char* chip;
    const char* message; // null: fits
};

// The last byte used is address + length - 1 and must be below the flash size: 7FE with two bytes
// ends at 0x7FF and fits 2048, 7FF ends at 0x800 and does not. FFFFFFFF with eight bytes ends at
// 0x100000006, which needs more than 32 bits; wrapped, it would look like a low address. With size
// 0 and no name, the message gives no end address.
const CheckCase chip_cases[] = {
    {"7FE:2:s", 2048, "AT89C2051", nullptr},
    {"0:8:s", 1024, "AT89C1051", nullptr},
    {"7FF:2:s", 2048, "AT89C2051",
     "error: -serial 7FF:2:s: bytes 0x07FF-0x0800 lie beyond the AT89C2051's flash, which ends "
     "at 0x07FF"},
    {"800:1:s", 2048, "AT89C2051",
     "error: -serial 800:1:s: byte 0x0800 lies beyond the AT89C2051's flash, which ends at 0x07FF"},
    {"1FFC:4:s", 8192, "AT89C52", nullptr},
    {"1FFC:4:s", 4096, "AT89C51",
     "error: -serial 1FFC:4:s: bytes 0x1FFC-0x1FFF lie beyond the AT89C51's flash, which ends at "
     "0x0FFF"},
    {"FFFFFFFF:8:s", 8192, "AT89C52",
     "error: -serial FFFFFFFF:8:s: bytes 0xFFFFFFFF-0x100000006 lie beyond the AT89C52's flash, "
     "which ends at 0x1FFF"},
    {"0:1:s", 0, "", "error: -serial 0:1:s: byte 0x0000 lies beyond the chip's flash"},
};

TEST(Serial, MustLieInTheChip) {
    for (const CheckCase& c : chip_cases) {
        SCOPED_TRACE(c.value);
        Serial serial;
        std::string error;
        // Parsing succeeds for each row, FFFFFFFF included, because the range can be judged only
        // against a chip.
        ASSERT_EQ(serial_parse(c.value, serial, error), 0);
        EXPECT_EQ(serial_check_chip(serial, c.flash_size, c.chip, error), c.message ? 1 : 0);
        EXPECT_EQ(error, c.message ? c.message : "");
    }
}

// Only a byte the file names, other than erased flash, would be overwritten.
TEST(Serial, MustNotOverwriteTheFirmware) {
    Serial serial;
    std::string error;
    ASSERT_EQ(serial_parse("7F0:4:s", serial, error), 0);
    // The number takes 0x7F0 to 0x7F3, and the image ends right after it.
    const auto image = blank_image(0x7F4);
    // These bytes cover what must not count as a conflict: named bytes that are 0xFF, a 0x00 that
    // the file does not name, and named data directly before and after the number.
    image->named[0x7F0] = image->named[0x7F1] = 1; // 0xFF, named
    image->bytes[0x7F2] = 0x00;                    // not named
    image->bytes[0x7EF] = image->bytes[0x7F4] = 0x12;
    image->named[0x7EF] = image->named[0x7F4] = 1; // beside the number
    EXPECT_EQ(serial_check_file(serial, *image, "blink.hex", error), 0) << error;
    // One flag turns the 0x00 at 0x7F2 into a byte of the file, and that alone must change the
    // answer.
    image->named[0x7F2] = 1;
    EXPECT_EQ(serial_check_file(serial, *image, "blink.hex", error), 1);
    EXPECT_EQ(error, "error: -serial 7F0:4:s: blink.hex has 0x00 at 0x07F2, where the serial "
                     "number goes");
}

} // namespace
