// What the text loaders (Intel HEX, Motorola S-record) share: reading a
// record line, and the rules a named byte keeps.
#pragma once

#include "image/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One line of the file without its line end. A line longer than any record
// of either format is cut one character past the longest and the rest is
// left unread: it fails the check, and a huge file without line ends is not
// read whole.
constexpr size_t text_line_max = 521;

struct TextLine {
    char text[text_line_max + 1];
    size_t length;
};

// Reads the next line; false at the end of the file (or its 0x1A byte) when
// no character of a new line was read. LF, CR LF and a lone CR end a line.
// `first` drops a byte order mark the file starts with.
bool read_text_line(FILE* file, TextLine& line, bool first);

bool is_blank(const TextLine& line);

// Whether the reading was cut short: interrupted by a signal, read_failed
// by the file, ok when neither.
LoadStatus read_cut(FILE* file);

// Whether the file's first line that is not blank, from its first character
// that is no blank, is one `starts` takes. Reads from the start.
bool first_line_starts(FILE* file, bool (*starts)(const char* text, size_t length));

// Sets `error.detail` and returns malformed.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
LoadStatus
refuse(LoadError& error, const char* format, ...);

// Why a record line that is neither blank nor well formed fails: its first
// character is not `start`, a character is no hex digit, or its length does
// not match the count byte after the first `count_at` characters
// (`length_of` gives the length that count asks for). `prefix` starts the
// message ("Checksum error", "S-record error").
LoadStatus refuse_layout(LoadError& error, const TextLine& line, const char* prefix, char start,
                         size_t count_at, size_t (*length_of)(unsigned count));

// Stores one byte a file names: past the flash is out_of_range (with
// `error.address`), one address given two values is malformed; `highest`
// follows the highest address named. ok otherwise.
LoadStatus store_named_byte(FileImage& image, unsigned max, uint64_t address, uint8_t value,
                            unsigned& highest, LoadError& error);

// An image with nothing named and `error` cleared, before a load.
void clear_for_load(FileImage& image, LoadError& error);
