/*
 * Turns a line of Intel HEX text into a record and bytes back into such a line. Decoding checks
 * the whole line before it fills the record; hex_address_record then lets address records move a
 * base that the caller keeps between lines. Encoding appends to the caller's string, adding up the
 * checksum as it goes.
 */
#include "image/hex_record.h"

#include <cstdio>

uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return hex_not_digit;
}

// Does not report a bad digit, so both characters must have been checked beforehand.
uint8_t hex_byte(const char* text) {
    return static_cast<uint8_t>(hex_digit(text[0]) << 4 | hex_digit(text[1]));
}

uint16_t hex_word(const char* text) {
    return static_cast<uint16_t>(hex_byte(text) << 8 | hex_byte(text + 2));
}

HexDecode hex_decode_record(const char* line, size_t length, HexRecord& record) {
    // Without the colon the line must be whole pairs of digits. The length is tested first, so
    // that `line[0]` exists.
    if (length < hex_line_min || length > hex_line_max || (length - 1) % 2 != 0 || line[0] != ':')
        return hex_bad_layout;
    for (size_t i = 1; i < length; ++i)
        if (hex_digit(line[i]) == hex_not_digit)
            return hex_bad_layout;
    const unsigned count = hex_byte(line + 1);
    // An exact match keeps the data loop below inside the line.
    if (length != hex_line_min + 2 * count)
        return hex_bad_length;
    // Count, address, type, data and checksum add up to zero.
    uint8_t sum = 0;
    for (size_t i = 1; i < length; i += 2)
        sum = static_cast<uint8_t>(sum + hex_byte(line + i));
    if (sum != 0)
        return hex_bad_checksum;
    // Filled only from here on: a refused line leaves `record` as it was.
    record.count = static_cast<uint8_t>(count);
    record.address = hex_word(line + 3);
    record.type = hex_byte(line + 7);
    for (unsigned k = 0; k < count; ++k)
        record.data[k] = hex_byte(line + 9 + 2 * k);
    return hex_ok;
}

// Returns 1 for an address record it has dealt with, 0 for other types and -1 for a wrong byte
// count, which leaves `base` alone.
int hex_address_record(const HexRecord& record, uint64_t& base) {
    switch (record.type) {
    case hex_extended_segment:
    case hex_extended_linear: {
        if (record.count != 2)
            return -1;
        const uint64_t value = static_cast<uint64_t>(record.data[0]) << 8 | record.data[1];
        // Segment 0x1000 and linear 0x0001 both give base 0x10000.
        base = record.type == hex_extended_segment ? value << 4 : value << 16;
        return 1;
    }
    case hex_start_segment:
    case hex_start_linear:
        return record.count == 4 ? 1 : -1;
    default:
        return 0;
    }
}

void hex_encode_record(std::string& out, uint8_t type, uint16_t address, const uint8_t* data,
                       int count) {
    // Holds the longest piece, the colon and eight digits, as long as `count` fits in two digits.
    char text[16];
    unsigned sum = static_cast<unsigned>(count + (address >> 8) + (address & 0xFF) + type);
    std::snprintf(text, sizeof text, ":%02X%04X%02X", count, address, type);
    out += text;
    for (int k = 0; k < count; ++k) {
        std::snprintf(text, sizeof text, "%02X", data[k]);
        out += text;
        sum += data[k];
    }
    // The end record adds up to 1 and gets FF. The outer mask turns 0x100 into 00 when the low
    // byte of the sum is zero.
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += text;
}
