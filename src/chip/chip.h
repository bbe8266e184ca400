// The supported chips and their programming protocol, built from the
// programmer primitives: identification, reading, verifying, erasing, lock
// bits and byte programming, with the actions the run sequence dispatches.
#pragma once

#include <cstdint>

struct ChipInfo {
    uint8_t signature[3]; // maker, device, voltage byte, in the chip's own bit order
    int device_code;      // 0x11, 0x21, 0x41, 0x51, 0x52; 0 when not recognised
    int flash_size;       // bytes; 0 when not recognised
    int vpp_volts;        // 12 or 5; 0 when the voltage byte matched neither
    char name[20];        // empty when not recognised
};

constexpr int code_at89c1051 = 0x11;
constexpr int code_at89c2051 = 0x21;
constexpr int code_at89c4051 = 0x41;
constexpr int code_at89c51 = 0x51;
constexpr int code_at89c52 = 0x52;

// The 40-pin chips are addressed through latches 1 and 2; the 20-pin ones are
// stepped by XTAL1 and see their data lines in reversed bit order.
bool is_40pin(const ChipInfo& chip);
bool is_20pin(const ChipInfo& chip);

uint8_t reverse_bits(uint8_t b);

// Fills `chip` (which the caller zeroed) and returns its device code.
int identify_chip(ChipInfo& chip);

// The start-up that identification and reading share, ending in `mode`.
void power_up_for_reading(uint8_t mode);

void read_flash(uint8_t* buffer, const ChipInfo& chip, int n);
// Returns 0 when identical.
int verify_against_file_image(const ChipInfo& chip, int n);
void erase_chip(const ChipInfo& chip);
void program_lock_bits(const ChipInfo& chip);
// Returns 0 when every byte read back, 1 when one did not.
int program_flash(const uint8_t* data, const ChipInfo& chip, int n);

// The image buffer: flash_image is its first half, file_image its second.
extern uint8_t image[];
uint8_t* flash_image();
uint8_t* file_image();

// The actions, in the order the run sequence calls them.
void action_read(const ChipInfo& chip);
void action_erase(const ChipInfo& chip);
void action_program_binary(const ChipInfo& chip);
void action_program_hex(const ChipInfo& chip);
void action_verify_binary(const ChipInfo& chip);
void action_verify_hex(const ChipInfo& chip);
void action_lock(const ChipInfo& chip);

// Prints an "error: " line and marks the run as failed (exit status 1).
void action_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
