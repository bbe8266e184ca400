// The image file formats, one row each: what tells a file of the format,
// how it loads, and how tarnel writes one where it does.
#pragma once

#include "image/image.h"
#include "image/sniff.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct ImageFormat {
    FileKind kind;
    const char* name; // "Intel HEX"
    // A file of text records: -ph and -vh take it, told from the other
    // such formats by its first record.
    bool records;
    // Whether a file is of the format, loadable or not; null for binary,
    // which a file is when it is of no other kind.
    bool (*sniff)(FILE* file);
    LoadStatus (*load)(FileImage& image, unsigned max, FILE* file, LoadError& error);
    // The file of `size` bytes from address 0; null where tarnel writes none.
    std::string (*write)(const uint8_t* bytes, int size);
};

extern const ImageFormat image_formats[];
extern const int image_format_count;

// The row of that kind; null for a kind that is no image format (ELF, text).
const ImageFormat* image_format_of(FileKind kind);

// How an input option takes its file: byte for byte, or as text records of
// whichever format its first record shows.
enum class ImageInput { binary, records };
