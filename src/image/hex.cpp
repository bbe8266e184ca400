// Intel HEX images: data and end-of-file records, with the extended segment
// and linear address records setting the base the data addresses add to.
#include "image/hex_record.h"
#include "image/image.h"
#include "image/text_line.h"

#include <cctype>

namespace {

static_assert(hex_line_max <= text_line_max, "a HEX record fits the line");

// The characters of a record with `count` data bytes, two digits to a byte: 16 bytes make 11 + 32
// = 43.
size_t hex_length_of(unsigned count) {
    return hex_line_min + 2 * count;
}

// Why hex_decode_record gave `result` for the line numbered `error.line`.
LoadStatus refuse_line(LoadError& error, const TextLine& line, HexDecode result) {
    const char* const text = line.text;
    const size_t length = line.length;
    // The digits are known to be good here, because hex_decode_record checks them before the sum.
    // The loop skips the colon and stops short of the last two digits, the checksum itself. For
    // ":00000001FE" the bytes add up to 0x01, so the line wants 0xFF.
    if (result == hex_bad_checksum) {
        uint8_t sum = 0;
        for (size_t i = 1; i + 2 < length; i += 2)
            sum = static_cast<uint8_t>(sum + hex_byte(text + i));
        return refuse(error, "Checksum error: line %d carries 0x%02X, its bytes want 0x%02X",
                      error.line, hex_byte(text + length - 2), static_cast<uint8_t>(-sum));
    }
    return refuse_layout(error, line, "Checksum error", ':', 1, hex_length_of);
}

// Stores data bytes until the end record, whose arrival sets the length from the highest address.
// `error.line` doubles as the count of lines read, so it must be 0 on entry.
LoadStatus load_hex_lines(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    unsigned highest = 0;
    // 64 bits wide because a linear base of 0xFFFF0000 plus a record address and offset can pass
    // 32 bits; a wrapped sum would look like a low address.
    uint64_t base = 0;
    TextLine line;
    while (read_text_line(file, line, error.line == 0)) {
        ++error.line;
        // Asked before decoding, so that a failed read is returned as such and not as a complaint
        // about the line.
        if (const LoadStatus cut = read_cut(file); cut != LoadStatus::ok)
            return cut;
        HexRecord record;
        const HexDecode decoded = hex_decode_record(line.text, line.length, record);
        if (decoded != hex_ok)
            return refuse_line(error, line, decoded);
        // Lines after the end record are not read.
        if (record.type == hex_end_of_file) {
            image.length = static_cast<int>(highest + 1);
            return LoadStatus::ok;
        }
        // Start addresses mean nothing to a chip that starts at 0.
        const int address_record = hex_address_record(record, base);
        // Negative means an address record with the wrong byte count, positive one already dealt
        // with, and zero a type left for the checks below.
        if (address_record < 0) {
            const bool start = record.type == hex_start_segment || record.type == hex_start_linear;
            return refuse(error, "Checksum error: type %02X wants %u bytes, the line has %u",
                          record.type, start ? 4u : 2u, record.count);
        }
        if (address_record > 0)
            continue;
        if (record.type != hex_data)
            return refuse(error, "Unsupported Hex record: type %02X", record.type);
        for (unsigned k = 0; k < record.count; ++k) {
            const LoadStatus stored = store_named_byte(image, max, base + record.address + k,
                                                       record.data[k], highest, error);
            if (stored != LoadStatus::ok)
                return stored;
        }
    }
    // The loop also ends when reading fails, so that is ruled out before the end record is called
    // missing.
    if (const LoadStatus cut = read_cut(file); cut != LoadStatus::ok)
        return cut;
    // A file cut short: what it holds is not all there is.
    ++error.line;
    return refuse(error, "No end-of-file record");
}

} // namespace

LoadStatus load_hex(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    clear_for_load(image, error);
    return load_hex_lines(image, max, file, error);
}

bool looks_like_hex(FILE* file) {
    // A colon and one hex digit are enough, so a file with a damaged first record still counts as
    // HEX and load_hex can say what is wrong with it.
    return first_line_starts(file, [](const char* text, size_t length) {
        return length >= 2 && text[0] == ':' && std::isxdigit(static_cast<unsigned char>(text[1]));
    });
}
