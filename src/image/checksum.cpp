// Bitwise CRC: 8 KB at most per figure, so a table would buy nothing.
#include "image/checksum.h"

#include <cstdio>

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is folded in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

uint16_t sum16(const uint8_t* data, size_t size) {
    // Wrapping at 32 bits does no harm, since 65536 divides 2^32 and the final cut keeps the low
    // half.
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += data[i];
    return static_cast<uint16_t>(sum);
}

Checksums checksums_of(const uint8_t* data, int size) {
    // A negative size counts as zero bytes, for which the CRC and the sum are both 0.
    const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    return {crc32(data, n), sum16(data, n), static_cast<int>(n)};
}

Checksums image_checksums(const FileImage& image, int chip_size) {
    // Clamped at both ends so that the loop stays inside `chip` and the image's arrays.
    const int n = chip_size < 0 ? 0 : chip_size > file_image_size ? file_image_size : chip_size;
    // Through `named`, so that bytes left in an unnamed cell do not count.
    uint8_t chip[file_image_size];
    for (int a = 0; a < n; ++a)
        chip[a] = image.named[a] ? image.bytes[a] : 0xFF;
    return checksums_of(chip, n);
}

std::string checksum_line(const char* name, const Checksums& sums) {
    // Only the figures go through the buffer, 47 characters at most; the name is joined
    // afterwards, so its length does not matter.
    char figures[64];
    std::snprintf(figures, sizeof figures, ": CRC-32 %08X, sum %04X (%d bytes)",
                  static_cast<unsigned>(sums.crc32), static_cast<unsigned>(sums.sum), sums.size);
    return name + std::string(figures);
}
