// The FP51 as the tool sees it: the shadows of the board's write-only
// registers, the byte-level primitives every chip operation is built from,
// and the delay that times them.
#pragma once

#include "board/fp51.h"

#include <cstdint>

struct Port;

struct Programmer {
    Port* port;
    uint8_t sel_shadow;
    uint8_t latch2_shadow;
    uint8_t latch3_shadow;
    int delay_first_call; // starts at 1
    int64_t counter_frequency;
    int detected; // the board answered detect_programmer: an interruption resets it
};

extern Programmer programmer;

// Puts the programmer on `port` with every shadow zero, as at the start of a run.
void programmer_use(Port* port);

// Why a run ends from inside a primitive: the one exception the primitives
// raise, caught once at the top of the run.
enum StopReason {
    stop_interrupted, // the board has been reset already
    stop_no_counter,  // the first delay found no performance counter
    stop_port_failed, // the port stopped answering; `error` is the system's number
};
struct RunStop {
    StopReason reason;
    int error;
};

// Register access by offset; a failing port raises stop_port_failed.
uint8_t port_read(uint8_t offset);
void port_write(uint8_t offset, uint8_t value);

void delay_us(uint32_t n);
void write_select(uint8_t value);
void write_channel(uint8_t value, uint8_t channel);
void set_mode(uint8_t code);
uint8_t read_data_byte();
// Returns 0 when the chip signalled ready, nonzero when it did not within
// 50 ms of counter time.
int wait_ready();
int detect_programmer();
void reset_programmer();

// Raises stop_interrupted once the run is interrupted, after resetting the
// board if it was detected. Every primitive checks on entry; loops that touch
// no primitive (loading a file) call it themselves.
void stop_if_interrupted();

// The sequence notation of the chip operations: set or clear bits of the
// select register or of latch 2 or 3, keeping the others.
void sel_set(uint8_t m);
void sel_clear(uint8_t m);
void l2_set(uint8_t m);
void l2_clear(uint8_t m);
void l3_set(uint8_t m);
void l3_clear(uint8_t m);

// -t: the counter's frequency (0 when there is none), and how many
// microseconds a delay of `n` really lasts, less the cost of reading the counter.
int64_t query_counter_frequency();
int64_t measure_delay_us(uint32_t n, int64_t frequency);
