// Helpers for the image loader tests: files from bytes, loads with their
// console output, and valid records built for the cases that need many.
#pragma once

#include "image/image.h"
#include "test_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A temporary file holding `bytes`, positioned at its start.
FILE* temp_file_with(const std::string& bytes);

struct HexLoad {
    LoadStatus status;
    // What the loader printed (nothing, it must be), then its reason as the
    // action prints it, for the chip of that flash size.
    std::string printed;
    std::vector<uint8_t> image; // the 8192 bytes
    std::vector<uint8_t> named;
    int length;
    int line; // where the loader stopped
};
// A chip of that flash size ("" for a size no chip has).
const char* chip_named_for(unsigned flash_size);
// The loader a load goes through: load_hex unless named.
using TextLoader = LoadStatus (*)(FileImage&, unsigned, FILE*, LoadError&);
HexLoad load_hex_from(FILE* file, unsigned max, TextLoader loader = load_hex);
HexLoad load_hex_text(const std::string& text, unsigned max, TextLoader loader = load_hex);
HexLoad load_hex_path(const std::string& path, unsigned max, TextLoader loader = load_hex);

// One S-record line with a correct checksum, no line end: `type` 0 to 9,
// the address field as wide as the type has it.
std::string srec_record(unsigned type, uint32_t address, const std::vector<uint8_t>& data);

// A load that printed nothing and left exactly `bytes` named, 0xFF
// elsewhere, and that length.
void expect_loaded(const HexLoad& load, int length,
                   const std::vector<std::pair<unsigned, uint8_t>>& bytes);

// One record line with a correct checksum, no line end.
std::string hex_record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);

// Bytes from a fixed seed, so a failure repeats.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed);

// The image a HEX file of `bytes` stands for: the bytes, then 0xFF.
std::vector<uint8_t> image_of(const std::string& bytes);

// The python3 that imports intelhex (Debian's python3-intelhex); empty when
// none does.
std::string intelhex_python();
