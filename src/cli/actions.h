// The actions the run sequence calls, in its order: each prints its lines,
// handles its files and calls the chip operation.
#pragma once

#include <cstdint>

struct ChipInfo;

// The checks before the first action: each returns 0, or 1 after printing
// why the run must end with the chip untouched. load_inputs opens, checks and
// loads every file the actions read, in their order.
int check_lock_bits(const ChipInfo& chip);
int load_inputs(const ChipInfo& chip);

// Each returns 0 to go on, or nonzero when the run must end at once with
// status 1 (a dump that could not be written). A failure that lets the run
// go on marks it as failed through action_error.
int action_read(const ChipInfo& chip);
int action_read_hex(const ChipInfo& chip);
int action_erase(const ChipInfo& chip);
int action_blank_check(const ChipInfo& chip);
int action_program(const ChipInfo& chip);
int action_verify(const ChipInfo& chip);
int action_lock(const ChipInfo& chip);

// Ends the percentage line of programming, if one is open, so that the next
// output starts on a line of its own.
void end_progress_line();

// -t: prints the counter frequency and the measured length of a 100 us delay.
void action_timing();

// The image buffer: flash_image is its first half, file_image its second.
extern uint8_t image[];
uint8_t* flash_image();
uint8_t* file_image();
