/*
 * Ties each kind of image file to its recogniser, loader and writer in one table, searched by
 * kind. The writers build the whole file in memory and leave storing it to the caller.
 */
#include "image/formats.h"

#include "image/hex_record.h"

#include <algorithm>

namespace {

std::string write_binary(const uint8_t* bytes, int size) {
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

// Every chip fits in 16-bit addresses: no extended address records.
std::string write_hex(const uint8_t* bytes, int size) {
    std::string text;
    // Twenty bytes become two records: 16 at address 0, then 4 at 0x0010. A size of 0 leaves only
    // the end record.
    for (int at = 0; at < size; at += 16)
        hex_encode_record(text, hex_data, static_cast<uint16_t>(at), bytes + at,
                          std::min(16, size - at));
    hex_encode_record(text, hex_end_of_file, 0, nullptr, 0);
    return text;
}

} // namespace

const ImageFormat image_formats[] = {
    {FileKind::binary, "binary", false, nullptr, load_binary, write_binary},
    {FileKind::intel_hex, "Intel HEX", true, looks_like_hex, load_hex, write_hex},
    {FileKind::motorola_srecord, "Motorola S-record", true, looks_like_srec, load_srec, nullptr},
};
const int image_format_count = static_cast<int>(sizeof image_formats / sizeof image_formats[0]);

const ImageFormat* image_format_of(FileKind kind) {
    for (const ImageFormat& format : image_formats)
        if (format.kind == kind)
            return &format;
    return nullptr;
}
