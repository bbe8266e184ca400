// Image files: binary, Intel HEX and Motorola S-record loaders that fill a record of what the
// file asks of the flash. Files are opened in binary mode by the caller; the
// loaders handle line ends, a byte order mark and the end-of-file byte
// themselves. They print nothing: the caller words the message once.
#pragma once

#include "board/chips.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The biggest flash of the chips (AT89C52).
constexpr int file_image_size = max_flash_size;

struct FileImage {
    uint8_t bytes[file_image_size]; // 0xFF where the file names no byte
    uint8_t named[file_image_size]; // 1 where the file gives the byte
    // The highest named address + 1; a binary file's size. A HEX file that
    // names no byte counts 1, so a chip without flash never matches it.
    int length;
};

enum class LoadStatus {
    ok,
    malformed,    // text: the whole reason is in LoadError::detail
    out_of_range, // text: a byte at LoadError::address lies past the flash
    too_big,      // binary: LoadError::size bytes do not fit the flash
    read_failed,
    interrupted, // the run was interrupted while a text file was read
};

struct LoadError {
    int line = 0;         // text: the 1-based line the loading stopped at
    unsigned address = 0; // out_of_range: the first address past the flash
    long long size = 0;   // too_big: the file's size
    std::string detail;   // malformed: "Checksum error: blank line", ...
};

// The message line for a failed load, worded for the chip the caller names
// (`chip_name` empty when it is not recognised): the detail of a malformed
// file, "Address out of range: 0x0800, the AT89C2051 ends at 0x07FF", "file
// too big: 2049 bytes, the AT89C2051 holds 2048". Empty for ok, read_failed
// and interrupted, which need no detail.
std::string describe_load_error(LoadStatus status, const LoadError& error, const char* file,
                                const char* chip_name, int flash_size);

// The file's bytes from address 0, every one of them named. A file longer
// than `max` is refused before anything is read or `image` is touched;
// read_failed when its size cannot be taken or fewer bytes arrive.
LoadStatus load_binary(FileImage& image, unsigned max, FILE* file, LoadError& error);

// The data records up to the end-of-file record, at the base the last
// extended segment or linear address record set; start address records are
// skipped. One address given two different values is malformed; the same
// value twice is not. The run's interruption is checked at every line, so
// a huge file does not hold the run up. `error.line` is set whatever the
// result: the end-of-file record, the offending line, or for a missing
// end-of-file record the line after the last. On a failure `image` keeps the
// bytes stored before it.
LoadStatus load_hex(FileImage& image, unsigned max, FILE* file, LoadError& error);

// Whether a file is Intel HEX, loadable or not: its first line that is not
// blank (after a UTF-8 byte order mark) starts with ':' and a hex digit. A
// HEX file cut short or with one bad line is text all the same, and must
// not go into a chip as binary. Reads from the start; leaves the position
// anywhere.
bool looks_like_hex(FILE* file);

// The data records (S1, S2, S3) up to an end record (S7, S8, S9) or the end
// of the file, as srec_cat writes none after a binary input; lines after an
// end record are not read. A header (S0) is skipped, a count record (S5, S6)
// must count the data records before it, S4 is refused. Every line's
// checksum is checked, and the rest as load_hex: one address given two
// different values is malformed, the run's interruption is checked at every
// line, `error.line` names the line the loading stopped at.
LoadStatus load_srec(FileImage& image, unsigned max, FILE* file, LoadError& error);

// Whether a file is Motorola S-record, loadable or not: its first line that
// is not blank starts with 'S', a digit and a hex digit. Reads from the
// start.
bool looks_like_srec(FILE* file);
