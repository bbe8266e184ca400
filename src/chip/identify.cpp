// Chip identification from the three signature bytes.
#include "chip/chip.h"
#include "programmer/programmer.h"

#include <cstring>

namespace {

struct ChipRow {
    uint8_t device_byte; // as read, so no byte matches two rows
    int device_code;
    const char* name;
    int flash_size;
};

// Tried in this order.
const ChipRow chip_table[] = {
    {0x88, code_at89c1051, "AT89C1051", 1024}, {0x84, code_at89c2051, "AT89C2051", 2048},
    {0x82, code_at89c4051, "AT89C4051", 4096}, {0x51, code_at89c51, "AT89C51", 4096},
    {0x52, code_at89c52, "AT89C52", 8192},
};

// The 20-pin chips hold their signature at counter positions 0, 1, 2: step
// the counter with an XTAL1 pulse, then read the next byte.
uint8_t read_next_signature_byte(uint8_t address) {
    set_mode(mode_identify_step);
    delay_us(12);
    l3_set(l3_xtal);
    delay_us(1);
    l3_clear(l3_xtal);
    write_channel(address, ch_address_low);
    set_mode(mode_signature);
    delay_us(12);
    return read_data_byte();
}

} // namespace

bool is_20pin(const ChipInfo& chip) {
    return chip.device_code == code_at89c1051 || chip.device_code == code_at89c2051 ||
           chip.device_code == code_at89c4051;
}

bool is_40pin(const ChipInfo& chip) {
    return chip.device_code == code_at89c51 || chip.device_code == code_at89c52;
}

uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (b & (1u << k))
            r = static_cast<uint8_t>(r | (0x80u >> k));
    return r;
}

void power_up_for_reading(uint8_t mode) {
    // VCC, then a PROG and VPP pulse: the pulse on RST/VPP resets a 20-pin
    // chip's address counter, so both families start at address 0.
    l2_set(l2_vcc);
    l3_set(l3_prog);
    l2_set(l2_vpp_high);
    delay_us(1000);
    l3_clear(l3_prog);
    l2_clear(l2_vpp_high);
    delay_us(1000);
    l3_set(l3_prog);
    l2_set(l2_vpp_high);
    sel_set(sel_prog);
    l3_clear(l3_xtal);
    set_mode(mode);
    delay_us(10);
}

int identify_chip(ChipInfo& chip) {
    power_up_for_reading(mode_identify_step);

    write_channel(static_cast<uint8_t>(programmer.latch2_shadow & ~l2_address_high), ch_control);
    write_channel(0x30, ch_address_low);
    set_mode(mode_signature);
    delay_us(12);
    const uint8_t m = read_data_byte();
    const uint8_t d = read_next_signature_byte(0x31);
    const uint8_t v = read_next_signature_byte(0x32);

    set_mode(mode_signature);
    write_channel(0, ch_address_low);
    sel_clear(sel_prog);
    l2_clear(l2_vpp_high);
    l2_clear(l2_vcc);
    l3_clear(l3_prog);

    if (m != signature_atmel && reverse_bits(m) != signature_atmel)
        return 0;

    for (const ChipRow& row : chip_table) {
        if (d == row.device_byte) {
            chip.device_code = row.device_code;
            std::strcpy(chip.name, row.name);
            chip.flash_size = row.flash_size;
            break;
        }
    }

    const bool forty = chip.device_code >= code_at89c51;
    if (v == 0xFF)
        chip.vpp_volts = 12;
    else if ((forty ? v : reverse_bits(v)) == 0x05)
        chip.vpp_volts = 5;

    const uint8_t raw[3] = {m, d, v};
    for (int i = 0; i < 3; ++i)
        chip.signature[i] = forty ? raw[i] : reverse_bits(raw[i]);
    return chip.device_code;
}
