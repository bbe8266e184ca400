// Chip identification from the three signature bytes.
#include "chip/chip.h"
#include "board/chips.h"
#include "programmer/programmer.h"

namespace {

// The 20-pin chips hold their signature at counter positions 0, 1, 2: step
// the counter with an XTAL1 pulse, then read the next byte.
uint8_t read_next_signature_byte(Programmer& p, uint8_t address) {
    set_mode(p, mode_identify_step);
    delay_us(p, 12);
    l3_set(p, l3_xtal);
    delay_us(p, 1);
    l3_clear(p, l3_xtal);
    write_channel(p, address, ch_address_low);
    set_mode(p, mode_signature);
    delay_us(p, 12);
    return read_data_byte(p);
}

} // namespace

bool is_20pin(const ChipInfo& chip) {
    return chip.type && chip.type->twenty_pin;
}

bool is_40pin(const ChipInfo& chip) {
    return chip.type && !chip.type->twenty_pin;
}

int chip_flash_size(const ChipInfo& chip) {
    return chip.type ? chip.type->flash_size : 0;
}

const char* chip_name(const ChipInfo& chip) {
    return chip.type ? chip.type->name : "";
}

uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (b & (1u << k))
            r = static_cast<uint8_t>(r | (0x80u >> k));
    return r;
}

void power_up_for_reading(Programmer& p, uint8_t mode) {
    // VCC, then a PROG and VPP pulse: the pulse on RST/VPP resets a 20-pin
    // chip's address counter, so both families start at address 0.
    l2_set(p, l2_vcc);
    l3_set(p, l3_prog);
    l2_set(p, l2_vpp_high);
    delay_us(p, 1000);
    l3_clear(p, l3_prog);
    l2_clear(p, l2_vpp_high);
    delay_us(p, 1000);
    l3_set(p, l3_prog);
    l2_set(p, l2_vpp_high);
    sel_set(p, sel_prog);
    l3_clear(p, l3_xtal);
    set_mode(p, mode);
    delay_us(p, 10);
}

ChipInfo identify_chip(Programmer& p) {
    ChipInfo chip{};
    power_up_for_reading(p, mode_identify_step);

    write_channel(p, static_cast<uint8_t>(p.latch2_shadow & ~l2_address_high), ch_control);
    write_channel(p, 0x30, ch_address_low);
    set_mode(p, mode_signature);
    delay_us(p, 12);
    const uint8_t m = read_data_byte(p);
    const uint8_t d = read_next_signature_byte(p, 0x31);
    const uint8_t v = read_next_signature_byte(p, 0x32);

    set_mode(p, mode_signature);
    write_channel(p, 0, ch_address_low);
    sel_clear(p, sel_prog);
    l2_clear(p, l2_vpp_high);
    l2_clear(p, l2_vcc);
    l3_clear(p, l3_prog);

    chip.read[0] = m;
    chip.read[1] = d;
    chip.read[2] = v;
    if (m != signature_atmel && reverse_bits(m) != signature_atmel)
        return chip;

    // The device byte as read: a 20-pin chip's comes bit-reversed, and no
    // byte matches two chips either way.
    for (const ChipType& t : chip_types) {
        if (d == (t.twenty_pin ? reverse_bits(t.device) : t.device)) {
            chip.type = &t;
            break;
        }
    }

    const bool forty = is_40pin(chip);
    if (v == volt_byte_12v)
        chip.vpp_volts = 12;
    else if ((forty ? v : reverse_bits(v)) == volt_byte_5v)
        chip.vpp_volts = 5;

    const uint8_t raw[3] = {m, d, v};
    for (int i = 0; i < 3; ++i)
        chip.signature[i] = forty ? raw[i] : reverse_bits(raw[i]);
    return chip;
}
