/*
 * Turns test inputs into loader runs and gathers what can be checked afterwards. Text or a path
 * becomes an open file, load_hex_from passes it to the chosen loader, and status, captured output,
 * image copies, length and stopping line come back in one HexLoad, which expect_loaded compares
 * with a full expected image. The record builders work out count and checksum themselves, so a
 * test can vary one field and keep the rest valid.
 */
#include "image_test_util.h"

#include "image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

FILE* temp_file_with(const std::string& bytes) {
    FILE* file = std::tmpfile();
    if (!file)
        return nullptr;
    // The size comes from the string, so NUL bytes inside a binary case reach the file too.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

const char* chip_named_for(unsigned flash_size) {
    switch (flash_size) {
    case 1024:
        return "AT89C1051";
    case 2048:
        return "AT89C2051";
    case 4096:
        return "AT89C4051";
    case 8192:
        return "AT89C52";
    default:
        return "";
    }
}

// The file stays open and stands where the loader left it, so a caller can check how far the
// loader read; closing it is the caller's job.
HexLoad load_hex_from(FILE* file, unsigned max, TextLoader loader) {
    // Without a file the result stays read_failed with -1 for length and line, which cannot pass
    // for a completed load.
    HexLoad result{LoadStatus::read_failed, "", {}, {}, -1, -1};
    if (!file) {
        ADD_FAILURE() << "no input file";
        return result;
    }
    static FileImage image;
    std::memset(&image, 0xA5, sizeof image); // what the loader must overwrite
    LoadError error;
    testing::internal::CaptureStdout();
    result.status = loader(image, max, file, error);
    result.printed = testing::internal::GetCapturedStdout();
    result.image.assign(image.bytes, image.bytes + sizeof image.bytes);
    result.named.assign(image.named, image.named + sizeof image.named);
    result.length = image.length;
    result.line = error.line;
    // The flash size also picks the chip name, so a load with max 2048 words its range error for
    // the AT89C2051.
    const std::string reason = describe_load_error(result.status, error, "f.hex",
                                                   chip_named_for(max), static_cast<int>(max));
    if (!reason.empty())
        result.printed += reason + "\n";
    return result;
}

HexLoad load_hex_text(const std::string& text, unsigned max, TextLoader loader) {
    FILE* file = temp_file_with(text);
    HexLoad result = load_hex_from(file, max, loader);
    if (file)
        std::fclose(file);
    return result;
}

HexLoad load_hex_path(const std::string& path, unsigned max, TextLoader loader) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        ADD_FAILURE() << "cannot open " << path;
    HexLoad result = load_hex_from(file, max, loader);
    if (file)
        std::fclose(file);
    return result;
}

void expect_loaded(const HexLoad& load, int length,
                   const std::vector<std::pair<unsigned, uint8_t>>& bytes) {
    EXPECT_EQ(load.printed, "");
    EXPECT_EQ(load.status, LoadStatus::ok);
    EXPECT_EQ(load.length, length);
    std::vector<uint8_t> expected(file_image_size, 0xFF);
    // Kept apart from the values so that a stored 0xFF differs from an untouched byte, which reads
    // 0xFF as well.
    std::vector<uint8_t> named(file_image_size, 0);
    for (const auto& [address, value] : bytes) {
        expected[address] = value;
        named[address] = 1;
    }
    EXPECT_EQ(load.image, expected);
    EXPECT_EQ(load.named, named);
}

std::string hex_record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    // Two's complement makes the whole record sum to 0 modulo 256: type 1 at address 0 with no
    // data sums to 0x01, so the checksum is 0xFF and the line is :00000001FF.
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

std::string srec_record(unsigned type, uint32_t address, const std::vector<uint8_t>& data) {
    static const int widths[10] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int width = widths[type % 10];
    // The count covers address, data and checksum: an S1 record with 3 data bytes has 2 + 3 + 1 =
    // 6. It must fit one byte, so S1 takes at most 252 data bytes.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(width + data.size() + 1)};
    // High byte first; address bits above the field's width are dropped.
    for (int k = width - 1; k >= 0; --k)
        bytes.push_back(static_cast<uint8_t>(address >> (8 * k)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    // Ones' complement, unlike hex_record: an empty S9 at address 0 sums to 0x03, which gives
    // 0xFC.
    bytes.push_back(static_cast<uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    // The standard fixes this generator's output sequence, so a seed gives the same bytes with
    // every library.
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(generator() & 0xFF);
    return bytes;
}

std::vector<uint8_t> image_of(const std::string& bytes) {
    std::vector<uint8_t> image(file_image_size, 0xFF);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

std::string intelhex_python() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(python) + " -c 'import intelhex' >/dev/null 2>&1";
        // A missing interpreter and a failed import both give a nonzero status, and the next
        // candidate is tried.
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return "";
}
