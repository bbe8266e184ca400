// Image files: binary and Intel HEX loaders that fill a half of the image
// buffer. Files are opened in binary mode by the caller; the loaders handle
// line ends and the end-of-file byte themselves.
#pragma once

#include <cstdint>
#include <cstdio>

// Returns the file's size; -1 when it is longer than `max`; -2 when its size
// cannot be taken or it delivers fewer bytes than its size.
int load_binary(uint8_t* buffer, unsigned max, FILE* file);

// Returns the highest address written plus one (1 when no data byte was
// written), or -1 after printing the reason.
int load_hex(uint8_t* buffer, unsigned max, FILE* file);
