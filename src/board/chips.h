// The chips the FP51 programs, as their datasheets give them: one table for
// identification, -c, the board model's socket types and the benchmarks.
#pragma once

#include <cstdint>
#include <cstring>

struct ChipType {
    const char* name;      // as tarnel prints it and -sim and -c take it
    const char* name_5v;   // the 5 V programming variant's -sim name
    uint8_t device;        // signature byte 2, in the chip's own bit order
    int flash_size;        // bytes
    bool twenty_pin;       // 20-pin socket: address counter, data lines reversed
    int lock_bits;         // 2 or 3
    int write_time_us;     // typical busy time after a byte write
};

// Signature byte 3: the programming voltage.
constexpr uint8_t volt_byte_12v = 0xFF;
constexpr uint8_t volt_byte_5v = 0x05;

inline constexpr ChipType chip_types[] = {
    {"AT89C1051", "AT89C1051-5", 0x11, 1024, true, 2, 1200},
    {"AT89C2051", "AT89C2051-5", 0x21, 2048, true, 2, 1200},
    {"AT89C4051", "AT89C4051-5", 0x41, 4096, true, 2, 1200},
    {"AT89C51", "AT89C51-5", 0x51, 4096, false, 3, 1500},
    {"AT89C52", "AT89C52-5", 0x52, 8192, false, 3, 1500},
};
constexpr int chip_type_count = sizeof chip_types / sizeof chip_types[0];

// The largest flash of any chip.
constexpr int largest_flash_size() {
    int largest = 0;
    for (const ChipType& t : chip_types)
        largest = t.flash_size > largest ? t.flash_size : largest;
    return largest;
}
constexpr int max_flash_size = largest_flash_size();

// The board drives A0-A7 from latch 1 and A8-A12 from latch 2; a 20-pin
// chip's counter runs no further.
constexpr int board_address_lines = 13;

constexpr bool every_flash_fits_the_board() {
    for (const ChipType& t : chip_types)
        if (t.flash_size <= 0 || t.flash_size > 1 << board_address_lines)
            return false;
    return true;
}
static_assert(every_flash_fits_the_board(), "every chip's flash lies within A0-A12");

// The chip of that name or its 5 V variant's name, exactly as written (set
// `five_volt` for the latter); null for any other name.
inline const ChipType* find_chip_type(const char* name, bool* five_volt = nullptr) {
    for (const ChipType& t : chip_types) {
        const bool is_5v = std::strcmp(name, t.name_5v) == 0;
        if (is_5v || std::strcmp(name, t.name) == 0) {
            if (five_volt)
                *five_volt = is_5v;
            return &t;
        }
    }
    return nullptr;
}
