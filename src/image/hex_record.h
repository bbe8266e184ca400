// One Intel HEX record line: decoding and encoding, shared by the image
// loader and by the simulated board's state file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

enum HexRecordType : uint8_t {
    hex_data = 0x00,
    hex_end_of_file = 0x01,
    hex_extended_segment = 0x02,
    hex_start_segment = 0x03,
    hex_extended_linear = 0x04,
    hex_start_linear = 0x05,
};

struct HexRecord {
    uint8_t count;
    uint16_t address;
    uint8_t type;
    uint8_t data[255];
};

enum HexDecode {
    hex_ok,
    hex_bad_layout,   // no ':', too short or long, odd digits, a non-digit
    hex_bad_length,   // the count does not match the data
    hex_bad_checksum, // the bytes do not add up to zero
};

// Decodes the `length` characters of `line`; `record` holds the record only
// when the result is hex_ok.
HexDecode hex_decode_record(const char* line, size_t length, HexRecord& record);

// The address records (02 to 05) and the base that later data records add
// their offset to: 02 sets it to value x 16, 04 to value x 65536, 03 and 05
// (start addresses) leave it. Returns 1 for an address record, 0 for any
// other type, -1 for an address record whose count is wrong.
int hex_address_record(const HexRecord& record, uint64_t& base);

// Appends one record with uppercase digits and an LF line end.
void hex_encode_record(std::string& out, uint8_t type, uint16_t address, const uint8_t* data,
                       int count);
