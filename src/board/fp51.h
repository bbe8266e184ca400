// The FP51 board's registers and lines: one set of names for the code that
// drives the board and for the model that stands in for it. Names only; what
// the board does with them lives in each side's own code.
#pragma once

#include <cstdint>

// Parallel port registers, as offsets from the port base.
enum PortRegister : uint8_t {
    port_data = 0,    // written: select or channel value
    port_status = 1,  // read: [6:3] one data nibble, inverted; [6] ready / loop-back
    port_control = 2, // read-modify-write, see the control bits below
};

// Control register bits.
constexpr uint8_t ctl_select_strobe = 0x01;  // [0] select register takes the data byte
constexpr uint8_t ctl_channel_strobe = 0x02; // [1] latch strobe and read enable
constexpr uint8_t ctl_reset_n = 0x04;        // [2] board reset, active low
constexpr uint8_t ctl_loopback = 0x08;       // [3] presence loop-back to status [6]

// Status register bits.
constexpr uint8_t status_nibble = 0x78; // [6:3] one data nibble, inverted
constexpr uint8_t status_ready = 0x40;  // [6] ready line or loop-back

// Select register bits.
constexpr uint8_t sel_channel_mask = 0x07; // [2:0] channel
constexpr uint8_t sel_drive_data = 0x08;   // [3] latch 6 onto the chip's data pins
constexpr uint8_t sel_prog = 0x10;         // [4] operation in progress; pulsed low
constexpr uint8_t sel_ready = 0x40;        // [6] route RDY/BSY to status [6]

// Channels.
constexpr uint8_t ch_address_low = 1; // latch 1: A0-A7
constexpr uint8_t ch_control = 2;     // latch 2: [4:0] A8-A12, [5] VCC, [6] VPP high, [7] 12 V
constexpr uint8_t ch_mode =
    3; // latch 3: [0] write strobe, [4:1] mode, [5] XTAL1, [6] PROG, [7] drivers
constexpr uint8_t ch_data_high = 4; // read: data bits 7-4
constexpr uint8_t ch_data_low = 5;  // read: data bits 3-0
constexpr uint8_t ch_data = 6;      // latch 6: byte to program

// Latch 2 bits.
constexpr uint8_t l2_address_high = 0x1F;
constexpr uint8_t l2_vcc = 0x20;
constexpr uint8_t l2_vpp_high = 0x40;
constexpr uint8_t l2_vpp_12v = 0x80;

// Latch 3 bits.
constexpr uint8_t l3_write_strobe = 0x01;
constexpr uint8_t l3_mode_mask = 0x1E;
constexpr uint8_t l3_mode_shift = 1;
constexpr uint8_t l3_xtal = 0x20;
constexpr uint8_t l3_prog = 0x40;
constexpr uint8_t l3_drivers = 0x80;

// Mode codes (latch 3 [4:1]), the chips' programming modes.
enum ModeCode : uint8_t {
    mode_signature = 0,
    mode_read_code = 3,
    mode_identify_step = 4,
    mode_write_code = 7,
    mode_erase = 8,
    mode_lock_bit3 = 10,
    mode_lock_bit2 = 12,
    mode_lock_bit1 = 15,
};

// The maker byte of the chips' signature.
constexpr uint8_t signature_atmel = 0x1E;
