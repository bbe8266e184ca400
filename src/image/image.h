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
// up to the end-of-file record. Returns the highest address written plus one
// (1 when no data byte was written), or -1 after printing the reason; -2
// without a message when the file cannot be read. `line`, when given, gets
// the 1-based number of the line the loading stopped at: the end-of-file
// record, the offending line, or for a missing end-of-file record the line
// after the last.
int load_hex(uint8_t* buffer, unsigned max, FILE* file, int* line = nullptr);

// A record line without its line end: ':', count, address, type, 2 x count
// data characters, checksum.
constexpr size_t hex_line_min = 11;
constexpr size_t hex_line_max = hex_line_min + 2 * 255;

// What hex_digit gives for a character that is not a hex digit.
constexpr uint8_t hex_not_digit = 0xFF;

// 0 to 15 for 0-9, A-F and a-f; hex_not_digit for anything else.
uint8_t hex_digit(char c);
// The value of two (four) hex digits, most significant first.
uint8_t hex_byte(const char* text);
uint16_t hex_word(const char* text);

// 1 when the `length` characters of `line` are not one well-formed record
// (layout, digits, length from the count, checksum); 0 when they are.
int check_hex_line(const char* line, size_t length);

// Decodes a line that passed check_hex_line: 0 data record stored (its last
// address in `end` when it holds data), 1 end-of-file record, 2 unsupported
// record type, 3 a data byte beyond `max`.
int parse_hex_record(const char* line, uint8_t* buffer, unsigned max, unsigned& end);
