// The binary loader: sizes at the limit, empty files and inputs it cannot
// measure.
#include "image/image.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    int n;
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
    std::vector<uint8_t> buffer(8192, 0xA5);
    EXPECT_EQ(load_binary(buffer.data(), c.max, file), c.n);
    std::fclose(file);

    // Loaded bytes replace the buffer's; the rest is left alone, and nothing
    // at all is read from a file that is too big.
    const size_t loaded = c.n > 0 ? static_cast<size_t>(c.n) : 0;
    for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], i < loaded ? data[i] : 0xA5) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BinaryLoads,
                         testing::Values(BinaryCase{"Empty", 0, 2048, 0},
                                         BinaryCase{"EmptyUnknownChip", 0, 0, 0},
                                         BinaryCase{"Short", 100, 2048, 100},
                                         BinaryCase{"ExactlyMax", 2048, 2048, 2048},
                                         BinaryCase{"OneBeyondMax", 2049, 2048, -1},
                                         BinaryCase{"AnyByteUnknownChip", 1, 0, -1},
                                         BinaryCase{"WholeAt89c52", 8192, 8192, 8192}),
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
    uint8_t buffer[16] = {};
    EXPECT_EQ(load_binary(buffer, sizeof buffer, file), -2);
    std::fclose(file);
}

} // namespace
