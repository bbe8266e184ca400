// The CRC-32 and the sum a person compares with zip, zlib or crc32, and the
// figures of a file taken as the chip it would program.
#include "image/checksum.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct KnownCase {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t crc;
    uint16_t sum;
};

// The CRCs from zlib: python3 -c 'import zlib; print("%08X" % zlib.crc32(DATA))'.
TEST(Checksums, KnownVectors) {
    std::vector<uint8_t> all_bytes(256);
    for (int i = 0; i < 256; ++i)
        all_bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    const KnownCase cases[] = {
        {"the check value", bytes_of("123456789"), 0xCBF43926, 0x01DD},
        {"nothing", {}, 0x00000000, 0x0000},
        {"one byte", bytes_of("a"), 0xE8B7BE43, 0x0061},
        {"a sentence", bytes_of("The quick brown fox jumps over the lazy dog"), 0x414FA339, 0x0FD9},
        {"every byte value", all_bytes, 0x29058C73, 0x7F80},
        // The sum wraps: 8192 * 0xFF is 0x1FE000.
        {"an erased AT89C52", std::vector<uint8_t>(8192, 0xFF), 0xB4293435, 0xE000},
        {"an erased AT89C2051", std::vector<uint8_t>(2048, 0xFF), 0x3F55D17F, 0xF800},
    };
    for (const KnownCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(crc32(c.data.data(), c.data.size()), c.crc);
        EXPECT_EQ(sum16(c.data.data(), c.data.size()), c.sum);
        const Checksums both = checksums_of(c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(both.crc32, c.crc);
        EXPECT_EQ(both.sum, c.sum);
        EXPECT_EQ(both.size, static_cast<int>(c.data.size()));
    }
}

// zlib's figure for each prefix of the file's bytes, or empty without python3.
std::vector<uint32_t> zlib_crcs(const std::string& path, const std::vector<size_t>& lengths) {
    std::string command = "python3 -c 'import sys, zlib\n"
                          "d = open(sys.argv[1], \"rb\").read()\n"
                          "for n in sys.argv[2:]: print(zlib.crc32(d[:int(n)]))' " +
                          path;
    for (const size_t n : lengths)
        command += " " + std::to_string(n);
    std::vector<uint32_t> crcs;
    FILE* out = popen((command + " 2>/dev/null").c_str(), "r");
    if (!out)
        return crcs;
    unsigned long crc = 0;
    while (std::fscanf(out, "%lu", &crc) == 1)
        crcs.push_back(static_cast<uint32_t>(crc));
    pclose(out);
    return crcs;
}

TEST(Checksums, SameAsZlibOnRandomBytes) {
    const std::string dir = make_temp_dir();
    const std::vector<uint8_t> data = random_bytes(8192, 11);
    write_file(dir + "/data", std::string(data.begin(), data.end()));
    const std::vector<size_t> lengths = {1, 2, 3, 4, 7, 8, 9, 255, 1024, 2047, 4096, 8191, 8192};
    const std::vector<uint32_t> want = zlib_crcs(dir + "/data", lengths);
    std::remove((dir + "/data").c_str());
    std::remove(dir.c_str());
    if (want.empty())
        GTEST_SKIP() << "no python3 to ask zlib";
    ASSERT_EQ(want.size(), lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(crc32(data.data(), lengths[i]), want[i]) << lengths[i] << " bytes";
}

// A file naming a few bytes, with stale bytes left in cells it does not name:
// the figures are those of the chip it programs, 0xFF wherever it is silent.
TEST(Checksums, FileImageCountsAsTheChipItPrograms) {
    const auto image = std::make_unique<FileImage>();
    std::memset(image->bytes, 0xFF, sizeof image->bytes);
    std::memset(image->named, 0, sizeof image->named);
    const uint8_t code[] = {0x02, 0x00, 0x30, 0x75, 0x90, 0xFF};
    std::memcpy(image->bytes + 0x10, code, sizeof code);
    std::memset(image->named + 0x10, 1, sizeof code);
    image->bytes[0x7FF] = 0x00; // named, at the last cell of a 2 KB chip
    image->named[0x7FF] = 1;
    image->bytes[0x20] = 0x42; // not named: must not count
    image->bytes[0x1000] = 0x42;
    image->length = 0x800;

    struct ChipCase {
        int chip_size;
        int covered;
    };
    for (const ChipCase& c : {ChipCase{2048, 2048}, ChipCase{4096, 4096}, ChipCase{1024, 1024},
                              ChipCase{8192, 8192}, ChipCase{65536, 8192}, ChipCase{0, 0}}) {
        SCOPED_TRACE(c.chip_size);
        std::vector<uint8_t> chip(static_cast<size_t>(c.covered), 0xFF);
        for (size_t a = 0; a < chip.size(); ++a)
            if (image->named[a])
                chip[a] = image->bytes[a];
        const Checksums got = image_checksums(*image, c.chip_size);
        EXPECT_EQ(got.crc32, crc32(chip.data(), chip.size()));
        EXPECT_EQ(got.sum, sum16(chip.data(), chip.size()));
        EXPECT_EQ(got.size, c.covered);
    }
    // The figures of the 2 KB chip, worked out by hand: 0xF800 for the erased
    // chip, less 0xFF for each of the seven named cells, plus what they hold.
    EXPECT_EQ(image_checksums(*image, 2048).sum,
              0xF800 - 7 * 0xFF + 0x02 + 0x30 + 0x75 + 0x90 + 0xFF);
}

TEST(Checksums, Line) {
    EXPECT_EQ(checksum_line("flash", {0xCBF43926, 0x01DD, 9}),
              "flash: CRC-32 CBF43926, sum 01DD (9 bytes)");
    EXPECT_EQ(checksum_line("blink.hex", {0x0000ABCD, 0x000F, 2048}),
              "blink.hex: CRC-32 0000ABCD, sum 000F (2048 bytes)");
    const std::string long_name(600, 'n');
    EXPECT_EQ(checksum_line(long_name.c_str(), {0, 0, 1}),
              long_name + ": CRC-32 00000000, sum 0000 (1 bytes)");
}

} // namespace
