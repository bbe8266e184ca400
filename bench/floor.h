// The chip operations as their register sequences define them and nothing
// more: the port accesses, the waits (named in the sequences or built into
// the primitives) and the chip's write time, on the board's clock, where one
// port access takes 1 us. What tarnel measures on the simulated board is
// held against this.
#pragma once

#include <cstdint>

struct Floor {
    int64_t write_time_us; // the chip's busy time after a byte write
    int64_t reads;         // port reads, the ready polls among them
    int64_t writes;
    int64_t waits_us; // explicit waits and built-in delays
    int64_t delays;   // delay_us calls that make them up
    int64_t polls;    // status reads of the ready waits
    int64_t now_us;   // waits plus 1 us per access
    int64_t busy_until_us;
};

struct FloorChip {
    bool forty_pin;
    int vpp_volts;
};

// Each adds the operation's cost to `f`.
void floor_identify(Floor& f);
void floor_erase(Floor& f, const FloorChip& chip);
// `data` null: no byte is FF, so every byte is written. `skip_ff` false: the
// sequence before FF bytes were skipped, every byte written.
void floor_program(Floor& f, const FloorChip& chip, int n, const uint8_t* data = nullptr,
                   bool skip_ff = true);
void floor_read(Floor& f, const FloorChip& chip, int n);
