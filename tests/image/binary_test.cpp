// The binary loader: sizes at the limit, empty files and inputs it cannot
// measure.
#include "image/image.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string bytes_of(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

struct BinaryCase {
    const char* name;
    size_t size;
    unsigned max;
    LoadStatus status;
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryLoads : public testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryLoads, SizeAgainstMax) {
    const BinaryCase& c = GetParam();
    const std::vector<uint8_t> data = random_bytes(c.size, 3);
    FILE* file = temp_file_with(bytes_of(data));
    ASSERT_TRUE(file);
    const auto image = std::make_unique<FileImage>();
    std::memset(image.get(), 0xA5, sizeof *image);
    LoadError error;
    EXPECT_EQ(load_binary(*image, c.max, file, error), c.status);
    std::fclose(file);

    // Nothing at all is read from a file that is too big, nor is the image
    // touched; a loaded one names its bytes and erased flash after them.
    if (c.status == LoadStatus::too_big) {
        EXPECT_EQ(error.size, static_cast<long long>(c.size));
        for (size_t i = 0; i < file_image_size; ++i)
            ASSERT_TRUE(image->bytes[i] == 0xA5 && image->named[i] == 0xA5) << "at " << i;
        return;
    }
    EXPECT_EQ(image->length, static_cast<int>(c.size));
    for (size_t i = 0; i < file_image_size; ++i) {
        ASSERT_EQ(image->bytes[i], i < c.size ? data[i] : 0xFF) << "at " << i;
        ASSERT_EQ(image->named[i], i < c.size ? 1 : 0) << "at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BinaryLoads,
    testing::Values(BinaryCase{"Empty", 0, 2048, LoadStatus::ok},
                    BinaryCase{"EmptyUnknownChip", 0, 0, LoadStatus::ok},
                    BinaryCase{"Short", 100, 2048, LoadStatus::ok},
                    BinaryCase{"ExactlyMax", 2048, 2048, LoadStatus::ok},
                    BinaryCase{"OneBeyondMax", 2049, 2048, LoadStatus::too_big},
                    BinaryCase{"AnyByteUnknownChip", 1, 0, LoadStatus::too_big},
                    BinaryCase{"WholeAt89c52", 8192, 8192, LoadStatus::ok},
                    // A bigger flash than any chip's must not overrun the image.
                    BinaryCase{"BeyondTheImage", 8193, 65536, LoadStatus::too_big}),
    [](const testing::TestParamInfo<BinaryCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(BinaryLoads, PipeCannotBeMeasured) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    close(ends[1]);
    FILE* file = fdopen(ends[0], "rb");
    ASSERT_TRUE(file);
    const auto image = std::make_unique<FileImage>();
    LoadError error;
    EXPECT_EQ(load_binary(*image, 2048, file, error), LoadStatus::read_failed);
    std::fclose(file);
}

// The words the caller prints for each failure, for a known chip and for
// one that was not recognised.
TEST(LoadErrorWording, NamesTheChip) {
    struct Case {
        LoadStatus status;
        LoadError error;
        const char* chip;
        int flash_size;
        std::string words;
    };
    LoadError big;
    big.size = 2049;
    LoadError one_byte;
    one_byte.size = 1;
    LoadError past;
    past.address = 0x0800;
    LoadError malformed;
    malformed.detail = "Checksum error: blank line";
    const Case cases[] = {
        {LoadStatus::too_big, big, "AT89C2051", 2048,
         "file too big: fw.bin holds 2049 bytes, the AT89C2051 2048"},
        {LoadStatus::too_big, one_byte, "", 0,
         "file too big: fw.bin holds 1 byte, an unrecognised chip has no flash"},
        {LoadStatus::out_of_range, past, "AT89C2051", 2048,
         "Address out of range: 0x0800, the AT89C2051 ends at 0x07FF"},
        {LoadStatus::out_of_range, LoadError{}, nullptr, 0,
         "Address out of range: 0x0000, an unrecognised chip has no flash"},
        {LoadStatus::malformed, malformed, "AT89C52", 8192, "Checksum error: blank line"},
        // These the caller words itself, or not at all.
        {LoadStatus::read_failed, big, "AT89C2051", 2048, ""},
        {LoadStatus::interrupted, malformed, "AT89C2051", 2048, ""},
        {LoadStatus::ok, malformed, "AT89C2051", 2048, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe_load_error(c.status, c.error, "fw.bin", c.chip, c.flash_size), c.words);
}

} // namespace
