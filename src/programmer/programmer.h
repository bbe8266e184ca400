// The FP51 as the tool sees it: the parallel port's registers, the shadows of
// the board's write-only registers, the byte-level primitives every chip
// operation is built from, and the busy-wait delay that times them.
#pragma once

#include "board/fp51.h"

#include <cstdint>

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
