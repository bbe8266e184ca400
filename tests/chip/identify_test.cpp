// Identification from the signature bytes, and the chip-side choices of a
// read: which bytes it takes.
#include "board/chips.h"
#include "chip/chip.h"
#include "fake_port.h"
#include "programmer/programmer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two status bytes (channel 5, then channel 4) that present `b`.
void present(uint8_t b) {
    fake_os.status_script.push_back(static_cast<uint8_t>(0x87 | ((~b & 0x0F) << 3)));
    fake_os.status_script.push_back(static_cast<uint8_t>(0x87 | (((~b >> 4) & 0x0F) << 3)));
}

TEST(ReverseBits, MirrorsEveryBit) {
    const uint8_t pairs[][2] = {{0x1E, 0x78}, {0x11, 0x88}, {0x21, 0x84}, {0x41, 0x82},
                                {0x05, 0xA0}, {0x01, 0x80}, {0x00, 0x00}, {0xFF, 0xFF}};
    for (const auto& p : pairs) {
        EXPECT_EQ(reverse_bits(p[0]), p[1]);
        EXPECT_EQ(reverse_bits(p[1]), p[0]);
    }
}

TEST(IdentifyChip, DecodesTheBytesAsRead) {
    struct Case {
        uint8_t m, d, v;
        int code;
        const char* name;
        int size;
        int volts;
        uint8_t sig[3];
    };
    const Case cases[] = {
        {0x1E, 0x51, 0xFF, 0x51, "AT89C51", 4096, 12, {0x1E, 0x51, 0xFF}},
        {0x1E, 0x52, 0x05, 0x52, "AT89C52", 8192, 5, {0x1E, 0x52, 0x05}},
        {0x78, 0x84, 0xFF, 0x21, "AT89C2051", 2048, 12, {0x1E, 0x21, 0xFF}},
        {0x78, 0x88, 0xA0, 0x11, "AT89C1051", 1024, 5, {0x1E, 0x11, 0x05}},
        {0x78, 0x82, 0xFF, 0x41, "AT89C4051", 4096, 12, {0x1E, 0x41, 0xFF}},
        // Known maker, unknown device: stored reversed, no name, no size.
        {0x1E, 0x99, 0xFF, 0, "", 0, 12, {0x78, 0x99, 0xFF}},
        // A 40-pin voltage byte on a 20-pin chip is no voltage at all.
        {0x78, 0x84, 0x05, 0x21, "AT89C2051", 2048, 0, {0x1E, 0x21, 0xA0}},
        // Unknown maker: the record stays zero.
        {0x00, 0x51, 0xFF, 0, "", 0, 0, {0, 0, 0}},
        {0xFF, 0xFF, 0xFF, 0, "", 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(c.m) << " " << int(c.d) << " " << int(c.v));
        fake_os_reset();
        fake_programmer.latch3_shadow = 0x81;
        present(c.m);
        present(c.d);
        present(c.v);
        const ChipInfo chip = identify_chip(fake_programmer);
        EXPECT_EQ(chip.type ? chip.type->device : 0, c.code);
        // The row it matched, not a copy of it.
        EXPECT_EQ(chip.type, c.code ? find_chip_type(c.name) : nullptr);
        EXPECT_EQ(std::string(chip_name(chip)), c.name);
        EXPECT_EQ(chip_flash_size(chip), c.size);
        EXPECT_EQ(chip.vpp_volts, c.volts);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(chip.signature[i], c.sig[i]) << i;
        // The lines it switched on are off again.
        EXPECT_EQ(fake_programmer.sel_shadow & sel_prog, 0);
        EXPECT_EQ(fake_programmer.latch2_shadow, 0x00);
        EXPECT_EQ(fake_programmer.latch3_shadow, 0x81);
    }
}

} // namespace

// What a read for a file takes: the bytes it names, and for a file with
// gaps one unnamed byte more, past its end or, at the flash's end, its
// first gap.
TEST(BytesToRead, TheNamedBytesAndForGapsOneMore) {
    struct Case {
        const char* what;
        std::string named; // '1' for a named byte
        int flash_size;
        std::string which;
        int end;
    };
    const Case cases[] = {
        {"binary", "1111", 8, "1111", 4},
        {"binary, the whole flash", "11111111", 8, "11111111", 8},
        {"gaps", "0110", 8, "01101", 5},
        {"starts past 0", "0001", 8, "00011", 5},
        {"gaps to the flash's end", "11001011", 8, "11101011", 8},
        {"no byte named", "0", 8, "01", 2},
        {"no flash", "0", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t named[16] = {};
        uint8_t which[16] = {};
        for (size_t i = 0; i < c.named.size(); ++i)
            named[i] = c.named[i] == '1';
        const int end = bytes_to_read(named, static_cast<int>(c.named.size()), c.flash_size, which);
        EXPECT_EQ(end, c.end);
        std::string got;
        for (int i = 0; i < end; ++i)
            got += which[i] ? '1' : '0';
        EXPECT_EQ(got, c.which);
    }
}
