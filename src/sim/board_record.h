// The board model's own record, shared by its files: the port registers, the
// socket lines they decode to, the chip's cells and its internal state; the
// -sim types it is set up from, and the failure line it keeps.
#pragma once

#include "board/chips.h"
#include "sim/sim.h"

#include <cstdint>
#include <memory>
#include <string>

enum SimKind { sim_kind_chip, sim_kind_empty, sim_kind_absent };

// Where a status read takes its bits from: the registers alone, the chip's
// ready line in bit 6, or the data lines through a read channel.
enum SimStatusSource { sim_status_fixed, sim_status_ready, sim_status_data };

struct SimChipType {
    const char* name;
    SimKind kind;
    uint8_t device;    // signature device byte
    uint8_t volt;      // signature voltage byte: 0xFF (12 V) or 0x05
    int flash_size;    // bytes; the largest socket's for the empty one
    int twenty_pin;    // internal address counter, reversed data lines
    int write_time_us; // default busy time after a byte write
};

constexpr int sim_max_flash = max_flash_size;

// A broken board, for every run: what its state file's fault lines say.
struct SimFaults {
    bool control_readback; // the control register reads 0xFF
    uint8_t status_mask;   // status bits that read their stuck value
    uint8_t status_value;
    uint8_t open_lines;  // data lines not driven by latch 6, reading 1
    uint8_t short_lines; // data line N reads line N+1 (line 7: line 0)
    bool no_power;
};

struct SimTrace; // trace.cpp's own
struct SimTraceDeleter {
    void operator()(SimTrace* trace) const;
};

// Freed only through SimBoardDeleter, which first releases its files.
struct SimBoard {
    SimChipType type;
    int64_t now; // virtual clock, counts
    SimStats stats;

    // Port side.
    uint8_t data;
    uint8_t control;
    uint8_t select;
    uint8_t latch[8]; // 1, 2, 3 and 6 exist
    int status_read;  // what the last status read returned, -1 before any
    // Decoded at every control write: what a status read returns, all of it
    // or all but the ready bit, unless the source is the data lines.
    uint8_t status_fixed;
    SimStatusSource status_source;

    // Socket lines, each decoded from its register when the register changes.
    SimLines lines;

    // What the chip saw last, for its edges; all 0 while it is not active.
    int seen_vpp;
    int seen_xtal1;
    int seen_prog;
    int64_t prog_low_since; // -1: no low phase the chip saw begin

    SimFaults faults;

    // The chip.
    uint8_t flash[sim_max_flash];
    uint8_t stuck_mask[sim_max_flash];
    uint8_t stuck_value[sim_max_flash]; // only the bits in stuck_mask count
    uint8_t lock_bits;                  // bit 0: lock bit 1, bit 1: lock bit 2, bit 2: lock bit 3
    int64_t write_time_us;
    int counter; // 20-pin address counter
    int64_t busy_until;
    int busy_address;

    // The files of the run: the state written back at the end, and its lock.
    const char* state_path;
    int state_lock; // -1 when not held
    std::string error; // the last failure's line, without "error: " and the line end
    std::unique_ptr<SimTrace, SimTraceDeleter> trace; // null when not tracing
    bool opened;
    bool changed;  // a pulse changed the cells or the lock bits: the state is written back
    bool chip_out; // between two chips of a batch: the state file written and released

    SimBoard();
};

inline int sim_chip_ready(const SimBoard& b) {
    return !b.lines.vcc || !b.lines.drivers || b.now >= b.busy_until;
}

SimChipType sim_chip_type(int index); // index as sim_find_type gives it

// Sets b.error from the format and returns -1.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int sim_fail(SimBoard& b, const char* format, ...);
