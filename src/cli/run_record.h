// The run record: one run, what it took, what it found and what it holds.
#pragma once

#include "board/chips.h"
#include "chip/chip.h"
#include "connect/connect.h"
#include "image/image.h"
#include "programmer/programmer.h"

#include <chrono>
#include <cstdint>
#include <string>

// Progress stays on one line, rewritten in place, until the next output.
struct Progress {
    const char* doing;    // "programming", ...
    const char* finished; // "programmed", ...
    bool shown;           // a bare percentage for a log
    std::chrono::steady_clock::time_point start;
    int last_percent;
    bool open;
    bool terminal;
};

// What the run is doing to the chip, for the line an interruption prints.
enum class Doing {
    nothing,
    reading,
    summing,
    checking_blank,
    checking_old,
    erasing,
    programming,
    verifying,
    locking
};

// One run: what it took, what it found and what it holds. Made new for every
// run, so two runs in one process know nothing of each other.
struct RunRecord {
    Connection connection;
    Programmer programmer;
    ChipInfo chip;
    uint8_t chip_bytes[max_flash_size]; // what the chip gave back: a dump, or what a verify read
    FileImage to_program;               // the -p or -ph file
    FileImage to_verify;                // the -v or -vh file
    Progress meter;
    bool action_failed; // an action printed an "error: " line
    bool port_lost;     // the port stopped answering
    bool record_failed; // a backup, the serial number file, the log or the state file was not written
    bool flash_written; // programming began: a byte of the image may be in the chip
    bool erased;        // the run erased the chip (or under -n, would have)
    bool flash_read;    // chip_bytes holds the whole flash, read by this run
    // The run erased the chip or read a byte other than 00 from it: its lock
    // bits let it be read, so 00 read from it is what it holds.
    bool reads_shown;
    Doing doing;
    int at_byte;           // the byte being programmed
    const char* dumps[2];  // the files the read being made is for
    // This chip's -r and -rh files: in a batch each chip's own, numbered.
    std::string read_file, read_hex_file;
    std::string first_error; // the chip's first "error: " line, without either end
    std::string serial_note; // "serial N not given back: ...", when it was not
    bool inputs_loaded;      // the files are loaded: a batch loads them once
    bool crc_known;          // `crc`: of what went into the chip, or what -sum read
    uint32_t crc;
    // Under -n: the real run's sequences, run on a clock instead of the board.
    bool estimating;
    BoardClock clock;
    Port clock_port;
    Programmer estimate;
    uint8_t estimate_bytes[max_flash_size]; // what its reads give: 00, its data to program
};
