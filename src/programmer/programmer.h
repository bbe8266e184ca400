// The FP51 as the tool sees it: the shadows of the board's write-only
// registers, the byte-level primitives every chip operation is built from,
// and the delay that times them.
#pragma once

#include "board/fp51.h"

#include <atomic>
#include <cstdint>

struct Port;

// One run's programmer: the port it drives, the shadows of the board's
// write-only registers and the flag that interrupts it.
struct Programmer {
    Port* port;
    const std::atomic<int>* interrupted; // nonzero once the run must stop
    uint8_t sel_shadow;
    uint8_t latch2_shadow;
    uint8_t latch3_shadow;
    int delay_first_call; // starts at 1
    int64_t counter_frequency;
    int detected;        // the board answered detect_programmer: an interruption resets it
    int stopping;        // the interruption is being handled
    int primitive_depth; // primitives nest; only the outermost is a boundary
};

// A programmer on `port` with every shadow zero, as at the start of a run.
Programmer programmer_on(Port& port, const std::atomic<int>* interrupted);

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
uint8_t port_read(Programmer& p, uint8_t offset);
void port_write(Programmer& p, uint8_t offset, uint8_t value);

void delay_us(Programmer& p, uint32_t n);
void write_select(Programmer& p, uint8_t value);
void write_channel(Programmer& p, uint8_t value, uint8_t channel);
void set_mode(Programmer& p, uint8_t code);
uint8_t read_data_byte(Programmer& p);
// 0 once the chip signalled ready, 1 when it was still busy after 50 ms of
// counter time.
int wait_ready(Programmer& p);
// 0 when the board answered the loop-back test, 1 when nothing did.
int detect_programmer(Programmer& p);
void reset_programmer(Programmer& p);
// Everything off as a shut-down leaves it: the board reset, no address, no
// programming pulse. Safe to lift the chip afterwards.
void switch_off_programmer(Programmer& p);

// Raises stop_interrupted once the run is interrupted, after resetting the
// board if it was detected. Every primitive checks on entry; loops that touch
// no primitive (loading a file) call it themselves.
void stop_if_interrupted(Programmer& p);

// The sequence notation of the chip operations: set or clear bits of the
// select register or of latch 2 or 3, keeping the others.
void sel_set(Programmer& p, uint8_t m);
void sel_clear(Programmer& p, uint8_t m);
void l2_set(Programmer& p, uint8_t m);
void l2_clear(Programmer& p, uint8_t m);
void l3_set(Programmer& p, uint8_t m);
void l3_clear(Programmer& p, uint8_t m);

// -t: the counter's frequency (0 when there is none), and how many
// microseconds a delay of `n` really lasts, less the cost of reading the counter.
int64_t query_counter_frequency(Programmer& p);
int64_t measure_delay_us(Programmer& p, uint32_t n, int64_t frequency);

// What a sequence costs on the board, with no board: a port that keeps the
// time the board would take, 1 us a port access, each wait as asked, and a
// ready wait that lasts until the chip's write time after the write pulse
// is over. Every status read gives FF but the ready line while the chip is
// busy: a data byte reads 00, so a program sequence run on it with data of
// zeros checks out. The dry run prices the real run with it.
struct BoardClock {
    int64_t now;        // counts of board_clock_hz since the start
    int64_t write_time; // counts: the chip's typical busy time after a write
    int64_t busy_until;
    uint8_t data, control, select, latch3; // what the board would hold
};
constexpr int64_t board_clock_hz = 10000000;
// Starts `clock` at 0 and sets up `port` to run on it.
void port_use_clock(Port& port, BoardClock& clock, int64_t write_time_us);
