// The supported chips and their programming protocol, built from the
// programmer primitives: identification, reading, verifying, erasing, lock
// bits and byte programming.
#pragma once

#include <cstdint>
#include <functional>

struct ChipType;
struct Programmer;

// What the chip gave and the row of the chip table it matched; the row's
// facts are read through it.
struct ChipInfo {
    uint8_t signature[3]; // maker, device, voltage byte, in the chip's own bit order
    const ChipType* type; // its row of the chip table; null when not recognised
    int vpp_volts;        // 12 or 5; 0 when the voltage byte matched neither
    uint8_t read[3];      // the three bytes as the board read them, recognised or not
};

// The row's flash size and name; 0 and "" for a chip not recognised.
int chip_flash_size(const ChipInfo& chip);
const char* chip_name(const ChipInfo& chip);

// The 40-pin chips are addressed through latches 1 and 2; the 20-pin ones are
// stepped by XTAL1 and see their data lines in reversed bit order.
bool is_40pin(const ChipInfo& chip);
bool is_20pin(const ChipInfo& chip);

uint8_t reverse_bits(uint8_t b);

// What the chip in the socket gives and the row it matches; the row is null
// for a chip not recognised, the record zero past `read` for no Atmel chip.
ChipInfo identify_chip(Programmer& p);

// The start-up that identification and reading share, ending in `mode`.
void power_up_for_reading(Programmer& p, uint8_t mode);

// Called once a byte of a pass, before it, touched or not, with the bytes
// done so far.
using ProgressFn = std::function<void(int done, int total)>;

// The bytes a read for a file takes, marked in `which`: those it names and,
// when it leaves a byte below its end unnamed, one unnamed byte more (the
// first past its end, or the first hole when it reaches the end of the
// flash), which tells a chip that reads 00 everywhere from one that holds
// 00 where the file does. Returns one past the last byte marked.
int bytes_to_read(const uint8_t* named, int length, int flash_size, uint8_t* which);

// Reads the first `n` bytes, or of them only those `which` marks: the
// 40-pin chips load each address, the 20-pin ones step over the others, and
// neither goes past the last byte marked.
void read_flash(Programmer& p, uint8_t* buffer, const ChipInfo& chip, int n,
                const ProgressFn& progress = {}, const uint8_t* which = nullptr);
struct VerifyResult {
    int too_long;    // the chip cannot hold n bytes: nothing was read, nothing matches
    int differences; // bytes that differ
    int first;       // the first of them, with what the flash and the file hold there
    uint8_t flash, file;
};
// Reads as read_flash does into `buffer` and compares with `expected` where
// `named` is nonzero (everywhere when it is null).
VerifyResult verify_flash(Programmer& p, const uint8_t* expected, uint8_t* buffer,
                          const ChipInfo& chip, int n, const ProgressFn& progress = {},
                          const uint8_t* named = nullptr, const uint8_t* which = nullptr);
void erase_chip(Programmer& p, const ChipInfo& chip);

// Lock bits as a set.
constexpr int lock_bit1 = 1;
constexpr int lock_bit2 = 2;
constexpr int lock_bit3 = 4;
// Programs the bits the chip has; returns nonzero when lock bit 3 was asked
// of a 20-pin chip, which has none.
int program_lock_bits(Programmer& p, const ChipInfo& chip, int bits);

struct ProgramResult {
    int failed;    // 0 when every byte read back as written
    int byte;      // the failing byte's address
    int not_ready; // the chip stayed busy after writing it
    uint8_t wrote, read;
};
// What programming does at one address, as bits of a plan byte; 0 leaves
// the byte alone (a 40-pin chip is not addressed there, a 20-pin one only
// steps past it), and nothing after the last nonzero byte is touched.
constexpr uint8_t plan_write = 1; // a write cycle
constexpr uint8_t plan_check = 2; // read back and compared with the data
// `plan` null: write every byte but FF, check every byte.
ProgramResult program_flash(Programmer& p, const uint8_t* data, const ChipInfo& chip, int n,
                            const ProgressFn& progress, const uint8_t* plan = nullptr);
