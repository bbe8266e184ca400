// The actions the run sequence calls, in its order: each prints its lines,
// handles its files and calls the chip operation.
#pragma once

#include <cstdint>

struct ChipInfo;

// Each returns 0 to go on, or nonzero when the run must end at once with
// status 1 (a file that does not open). A failure that lets the run go on
// marks it as failed through action_error.
int action_read(const ChipInfo& chip);
int action_erase(const ChipInfo& chip);
int action_program_binary(const ChipInfo& chip);
int action_program_hex(const ChipInfo& chip);
int action_verify_binary(const ChipInfo& chip);
int action_verify_hex(const ChipInfo& chip);
int action_lock(const ChipInfo& chip);

// -t: prints the counter frequency and the measured length of a 100 us delay.
void action_timing();

// Prints an "error: " line and marks the run as failed (exit status 1).
void action_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The image buffer: flash_image is its first half, file_image its second.
extern uint8_t image[];
uint8_t* flash_image();
uint8_t* file_image();
