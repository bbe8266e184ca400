// When a read of nothing but 00 counts as the whole chip's, and which
// address is read after it when it does not.
#include "chip/zero_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ZeroRead, AllZeroAndTheAddressThatDecides) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> read; // empty: every byte was read
        int flash_size;
        bool all_zero;
        int probe;
        bool other;
    };
    const Case cases[] = {
        {"whole flash of zeros", {0, 0, 0, 0}, {}, 4, true, -1, false},
        {"a one among zeros", {0, 0, 1, 0}, {}, 4, false, -1, true},
        {"the last byte set", {0, 0, 0, 0x80}, {}, 4, false, -1, true},
        {"short read of zeros", {0, 0}, {}, 8, true, 2, false},
        {"nothing read", {}, {}, 8, false, -1, false},
        // Only the addresses read count; a read with gaps took its unnamed
        // byte along, so nothing more is read.
        {"gaps hold ones", {0, 0xFF, 0}, {1, 0, 1}, 8, true, -1, false},
        {"a read one in a gap's company", {0, 0xFF, 1}, {1, 0, 1}, 8, false, -1, true},
        {"read up to the end with gaps", {0, 0xFF, 0xFF, 0}, {1, 0, 0, 1}, 4, true, -1, false},
        {"the first byte left out", {0xFF, 0, 0, 0}, {0, 1, 1, 1}, 4, true, -1, false},
        {"every byte from 0 marked", {0, 0}, {1, 1}, 8, true, 2, false},
        {"nothing marked", {0xFF, 1}, {0, 0}, 4, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZeroRead z = judge_zero_read(c.bytes.data(), c.read.empty() ? nullptr : c.read.data(),
                                           static_cast<int>(c.bytes.size()), c.flash_size);
        EXPECT_EQ(z.all_zero, c.all_zero);
        EXPECT_EQ(z.other, c.other);
        if (c.all_zero) {
            EXPECT_EQ(z.probe, c.probe);
        }
    }
}

} // namespace
