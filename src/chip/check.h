// The board check: each part of the board tested on its own, from the port's
// registers to the socket's data lines, built from the primitives a run uses.
// None of them programs or stresses a chip: no 12 V, no PROG pulse.
#pragma once

#include "chip/chip.h"

#include <cstdint>

struct Programmer;

// The control register with the board held in reset (control bit 2 low), so
// that no strobe loads a latch: the first value whose bits 0-3 did not read
// back, if any.
struct ControlCheck {
    int failed;
    uint8_t wrote, read;
};
ControlCheck check_control_readback(Programmer& p);

// Status bit 6 against control bit 3, inverted, `rounds` times each way,
// still in reset: the first level that did not follow, if any.
struct LoopCheck {
    int failed;
    int control_bit3; // what control bit 3 was
    int status_bit6;  // and what status bit 6 read
};
LoopCheck check_loop_back(Programmer& p, int rounds);

// The socket: the board reset and the signature read as a run reads it.
// `empty` when every byte read 0xFF; otherwise `chip` says what it found.
struct SocketCheck {
    int empty;
    ChipInfo chip;
};
SocketCheck check_socket(Programmer& p);

// Latch 6 through the socket's eight data lines to read channels 4 and 5: a
// walking one, then a walking zero. The chip, if any, is powered and held in
// programming mode with the VPP pin at logic high and a mode in which no
// chip drives or takes anything; no PROG gate changes. The first line that
// did not follow, if any.
struct DataPathCheck {
    int failed;
    int line;         // 0 to 7
    int driven, read; // its level
};
DataPathCheck check_data_path(Programmer& p);

// Status bit of the read channel that carries data line `line` (3 to 6), and
// the DB-25 pins of the port's data bit `line` and of that status bit.
int status_bit_of_line(int line);
int data_pin(int line);
int status_pin(int bit);
int control_pin(int bit);
