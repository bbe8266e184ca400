// Image files: binary and Intel HEX loaders that fill a half of the image
// buffer. Files are opened in binary mode by the caller; the loaders handle
// line ends and the end-of-file byte themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Returns the file's size; -1 when it is longer than `max`; -2 when its size
// cannot be taken or it delivers fewer bytes than its size.
int load_binary(uint8_t* buffer, unsigned max, FILE* file);

// Loads the data records into `buffer` (which the caller filled with 0xFF)
// up to the end-of-file record, at the base the last extended segment or
// linear address record set; start address records are skipped. Returns the
// highest address written plus one (1 when no data byte was written), -1 for
// a malformed file, with the reason in `reason`, -2 when the file cannot be
// read, or -3 once the run is interrupted (checked at every line, so a huge
// file does not hold the run up). `line` gets the 1-based number of the line
// the loading stopped at: the end-of-file record, the offending line, or for
// a missing end-of-file record the line after the last. Prints nothing.
int load_hex(uint8_t* buffer, unsigned max, FILE* file, int* line = nullptr,
             const char** reason = nullptr);
