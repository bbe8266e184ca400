// The FP51 as the tool sees it: the parallel port's registers, the shadows of
// the board's write-only registers, the byte-level primitives every chip
// operation is built from, and the busy-wait delay that times them.
#pragma once

#include <cstdint>

// Parallel port registers, as offsets from the port base.
enum PortRegister : uint16_t {
    port_data = 0,    // written: select or channel value
    port_status = 1,  // read: [6:3] one data nibble, inverted; [6] ready / loop-back
    port_control = 2, // read-modify-write, see the control bits below
};

// Control register bits.
constexpr uint8_t ctl_select_strobe = 0x01;  // [0] select register takes the data byte
constexpr uint8_t ctl_channel_strobe = 0x02; // [1] latch strobe and read enable
constexpr uint8_t ctl_reset_n = 0x04;        // [2] board reset, active low
constexpr uint8_t ctl_loopback = 0x08;       // [3] presence loop-back to status [6]

constexpr uint8_t status_ready = 0x40; // [6]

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
constexpr uint8_t l3_xtal = 0x20;
constexpr uint8_t l3_prog = 0x40;
constexpr uint8_t l3_drivers = 0x80;

// Mode codes (latch 3 [4:1]).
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

// What stands on the other side of the port for this run.
enum PortKind { port_direct, port_sim, port_ppdev };

struct Programmer {
    PortKind kind;
    int ppdev_fd;
    uint8_t sel_shadow;
    uint8_t latch2_shadow;
    uint8_t latch3_shadow;
    int delay_first_call; // starts at 1
    int64_t counter_frequency;
};

extern Programmer programmer;

// The port seam: every register access of the tool goes through these.
uint8_t port_read(uint16_t address);
void port_write(uint16_t address, uint8_t value);
int counter_frequency(int64_t* frequency); // nonzero on success
int counter_read(int64_t* count);          // nonzero on success

// Takes the direct port at `options.port_base` (ioperm on Linux); on refusal
// prints the reason and ends the run.
void open_direct_port();
// Opens and claims the ppdev device `options.device`; on refusal prints the
// reason and ends the run. Closing releases the port (nothing when not open).
void open_ppdev_port();
void close_ppdev_port();

void delay_us(uint32_t n);
void write_select(uint8_t value);
void write_channel(uint8_t value, uint8_t channel);
void set_mode(uint8_t code);
uint8_t read_data_byte();
// Returns 0 when the chip signalled ready, nonzero when it did not within
// `ready_timeout_us` of counter time.
int wait_ready();
int detect_programmer();
void reset_programmer();

constexpr uint32_t ready_timeout_us = 50000;

// The sequence notation of the chip operations, as thin helpers.
inline void sel_set(uint8_t m) {
    write_select(static_cast<uint8_t>(programmer.sel_shadow | m));
}
inline void sel_clear(uint8_t m) {
    write_select(static_cast<uint8_t>(programmer.sel_shadow & ~m));
}
inline void l2_set(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch2_shadow | m), ch_control);
}
inline void l2_clear(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch2_shadow & ~m), ch_control);
}
inline void l3_set(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch3_shadow | m), ch_mode);
}
inline void l3_clear(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch3_shadow & ~m), ch_mode);
}

// -t: prints the counter frequency and the measured length of a 100 us delay.
void timing_test();
