// The simulated FP51 board and the chips in its socket: a behavioural model
// that stands where the parallel port would be. It reacts to register writes
// as the board and the chips' pins do, on a virtual clock, and knows nothing
// of which operation of the tool is running.
#pragma once

#include "board/chips.h"

#include <cstdint>
#include <memory>
#include <string>

// The -sim types: each chip at 12 V and as its -5 variant, then "empty" and
// "absent", in the order the error message lists them.
constexpr int sim_type_count = 2 * chip_type_count + 2;
const char* sim_type_name(int index);

// Index of a -sim type name, or -1 for an unknown name.
int sim_find_type(const char* name);

// The known type names, "known types: ..." (for the unknown-type message).
std::string sim_type_names();

// One board with its socket, its clock and the files of its run; freed
// through the deleter, which releases the state file's lock.
struct SimBoard;
struct SimBoardDeleter {
    void operator()(SimBoard* board) const;
};
using SimBoardPtr = std::unique_ptr<SimBoard, SimBoardDeleter>;

// Sets up a board for a run. `state_file` and `trace_file` may be null.
// The chip is loaded from an existing state file, or is a new erased one; a
// state file needs a board (not "absent"). Returns 0 with the board in
// `board`, or 1 with `board` null and the failure's line in `error`, without
// "error: " and the line end (nothing is written then). The empty socket
// takes a state file of fault lines only. `will_change`: the run means to
// change the chip, so a state file that could not take the result is
// refused now, not after the run.
int sim_open(const char* type_name, const char* state_file, const char* trace_file,
             bool will_change, SimBoardPtr& board, std::string& error);

// Register access at `offset` (0 data, 1 status, 2 control) from the port base.
// Each costs 1 us of virtual time.
uint8_t sim_port_read(SimBoard& board, uint16_t offset);
void sim_port_write(SimBoard& board, uint16_t offset, uint8_t value);

// A wait that polls register `offset` back to back, each turn a read and
// then a counter read, called just after a turn's counter read: takes, in
// one step, the turns that follow whose reads return what the last one did
// and whose counter reads return less than `counter_end`, as they would have
// gone one by one (clock, counts and trace alike). Returns how many it took.
int64_t sim_poll_alike(SimBoard& board, uint16_t offset, int64_t counter_end);

// The virtual performance counter: 10,000,000 counts per second; every read
// advances it by one count.
constexpr int64_t sim_counter_hz = 10000000;
int64_t sim_counter_read(SimBoard& board);
// A delay of `ticks` counts as a busy loop on the counter would take it,
// in one step: the first read, then reads until `ticks` have passed.
void sim_counter_wait(SimBoard& board, int64_t ticks);

// Ends the run on the board: finishes the trace and, when a pulse changed
// the chip, writes it as it is now to the state file (a new file renamed
// over the old). Returns 0, or 1 with sim_error's text: a line for each
// failure, the trace's first. A second call does nothing.
int sim_close(SimBoard& board);

// Between two chips of a batch: the chip comes out of the socket (its state
// written back as sim_close would, and the file's lock released, so that
// others may change the file), and the next goes in (the state file read
// again, or a new erased chip). Each returns 0, or 1 with sim_error's line.
int sim_chip_out(SimBoard& board);
// The last failure's text, without "error: " and the line end.
const char* sim_error(const SimBoard& board);
// The same as tarnel prints it: each line with "error: " and its end.
std::string sim_error_lines(const SimBoard& board);
int sim_chip_in(SimBoard& board);

// The state file's text without the file: parsed into the board's chip as a
// load would (0, or 1 with sim_error's line naming the file as `name`, the
// chip left as it was), and the text a save would write.
int sim_state_parse(SimBoard& board, const char* name, const std::string& text);
std::string sim_state_text(const SimBoard& board);

// What the board counted, for benchmarks and tests.
struct SimStats {
    int64_t port_reads;
    int64_t port_writes;
    int64_t counter_reads;
    int64_t virtual_counts; // virtual clock now, in counts
    // Moments that could program or stress a chip: PROG going low, the VPP
    // pin switched to 12 V.
    int64_t prog_falls;
    int64_t vpp_12v_switches;
};
SimStats sim_stats(const SimBoard& board);

// The socket's lines as the board drives them now, for tests and the trace.
struct SimLines {
    uint8_t select;
    uint8_t latch1, latch2, latch3, latch6;
    int vcc;     // chip powered
    int drivers; // socket drivers enabled
    int vpp;     // the chip's VPP pin: 0 low, 1 logic high, 2 12 V
    int prog;    // PROG line level
    int xtal1;
    int mode;    // mode pins as a code, 0 to 15
    int address; // latches (40-pin) or the chip's counter (20-pin)
    int ready;   // RDY/BSY pin (1 also for an empty socket or unpowered chip)
};
SimLines sim_lines(const SimBoard& board);

// The port's registers as the board holds them, without an access: the data
// and control bytes last written, the status byte last read (-1 before any).
struct SimRegisters {
    int data, control, status;
};
SimRegisters sim_registers(const SimBoard& board);

// The chip's cells as stored (faulty bits not applied), flash-size bytes,
// and its programmed lock bits (bit 0 = lock bit 1, ... bit 2 = lock bit 3).
const uint8_t* sim_flash(const SimBoard& board);
int sim_flash_size(const SimBoard& board);
int sim_lock_bits(const SimBoard& board);
