// The figures a person compares a chip with its file by: the CRC-32 that zip,
// zlib and the crc32 tool print, and the 16-bit sum of the bytes that
// EPROM programmers show.
#pragma once

#include "image/image.h"

#include <cstddef>
#include <cstdint>
#include <string>

// IEEE 802.3, reflected, starting from and ending with 0xFFFFFFFF.
uint32_t crc32(const uint8_t* data, size_t size);

// The bytes added up, modulo 65536.
uint16_t sum16(const uint8_t* data, size_t size);

struct Checksums {
    uint32_t crc32;
    uint16_t sum;
    int size; // the bytes they cover
};

Checksums checksums_of(const uint8_t* data, int size);

// What a chip of `chip_size` bytes programmed from `image` holds: the bytes
// the file names, 0xFF everywhere else. `chip_size` is cut to the image's.
Checksums image_checksums(const FileImage& image, int chip_size);

// "NAME: CRC-32 CBF43926, sum 01DD (9 bytes)", without a line end.
std::string checksum_line(const char* name, const Checksums& sums);
