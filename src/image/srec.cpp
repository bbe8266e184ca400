// Motorola S-record images: S1, S2 and S3 data records with 16-, 24- and
// 32-bit addresses, a header (S0) and counts (S5, S6) that are checked, and
// an optional end record (S7 to S9) whose start address means nothing to a
// chip that starts at 0.
#include "image/hex_record.h"
#include "image/image.h"
#include "image/text_line.h"

#include <cctype>

namespace {

// 'S', the type digit, the count byte, then the count's bytes: address,
// data, checksum.
constexpr size_t srec_count_at = 2;
constexpr size_t srec_line_max = srec_count_at + 2 + 2 * 255;
static_assert(srec_line_max <= text_line_max, "an S-record fits the line");

size_t srec_length_of(unsigned count) {
    return srec_count_at + 2 + 2 * count;
}

// The bytes of each type's address field; 0 for S4, which has no meaning.
constexpr unsigned address_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

struct SRecord {
    unsigned type;    // 0 to 9
    unsigned count;   // the bytes after the count byte
    uint32_t address; // or the count of a count record
    const char* data; // the data's hex digits
    unsigned data_bytes;
};

// The record on `line`, or the reason it is none in `error`.
LoadStatus decode_srec(const TextLine& line, SRecord& record, LoadError& error) {
    const char* const text = line.text;
    const size_t length = line.length;
    const bool starts_right = !is_blank(line) && text[0] == 'S';
    if (starts_right && (length < 2 || !std::isdigit(static_cast<unsigned char>(text[1]))))
        return refuse(error, "S-record error: the line has no record type");
    bool digits = starts_right;
    for (size_t i = srec_count_at; digits && i < length; ++i)
        digits = hex_digit(text[i]) != hex_not_digit;
    if (!digits || length < srec_count_at + 2 || length != srec_length_of(hex_byte(text + 2)))
        return refuse_layout(error, line, "S-record error", 'S', srec_count_at, srec_length_of);
    record.type = static_cast<unsigned>(text[1] - '0');
    record.count = hex_byte(text + 2);
    // Count, address and data add up to the ones' complement of the checksum.
    uint8_t sum = 0;
    for (size_t i = srec_count_at; i + 2 < length; i += 2)
        sum = static_cast<uint8_t>(sum + hex_byte(text + i));
    const uint8_t carried = hex_byte(text + length - 2);
    if (static_cast<uint8_t>(~sum) != carried)
        return refuse(error,
                      "S-record checksum error: line %d carries 0x%02X, its bytes want 0x%02X",
                      error.line, carried, static_cast<uint8_t>(~sum));
    const unsigned width = address_bytes[record.type];
    if (width == 0)
        return refuse(error, "Unsupported S-record: type S%u", record.type);
    if (record.count < width + 1)
        return refuse(error, "S-record error: type S%u wants at least %u bytes, the line has %u",
                      record.type, width + 1, record.count);
    record.address = 0;
    for (unsigned k = 0; k < width; ++k)
        record.address = record.address << 8 | hex_byte(text + 4 + 2 * k);
    record.data = text + 4 + 2 * width;
    record.data_bytes = record.count - width - 1;
    return LoadStatus::ok;
}

LoadStatus load_srec_lines(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    unsigned highest = 0;
    unsigned data_records = 0;
    bool any = false;
    TextLine line;
    while (read_text_line(file, line, error.line == 0)) {
        ++error.line;
        if (const LoadStatus cut = read_cut(file); cut != LoadStatus::ok)
            return cut;
        SRecord record;
        const LoadStatus decoded = decode_srec(line, record, error);
        if (decoded != LoadStatus::ok)
            return decoded;
        any = true;
        if (record.type >= 7)
            break; // lines after the end are not the image's
        if (record.type == 5 || record.type == 6) {
            if (record.address != data_records)
                return refuse(error,
                              "S-record count error: line %d counts %u, the file has %u data "
                              "records before it",
                              error.line, static_cast<unsigned>(record.address), data_records);
            continue;
        }
        if (record.type == 0)
            continue; // a header names no flash
        ++data_records;
        for (unsigned k = 0; k < record.data_bytes; ++k) {
            const LoadStatus stored =
                store_named_byte(image, max, uint64_t{record.address} + k,
                                 hex_byte(record.data + 2 * k), highest, error);
            if (stored != LoadStatus::ok)
                return stored;
        }
    }
    if (const LoadStatus cut = read_cut(file); cut != LoadStatus::ok)
        return cut;
    if (!any) {
        ++error.line;
        return refuse(error, "S-record error: the file holds no record");
    }
    image.length = static_cast<int>(highest + 1);
    return LoadStatus::ok;
}

} // namespace

LoadStatus load_srec(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    clear_for_load(image, error);
    return load_srec_lines(image, max, file, error);
}

bool looks_like_srec(FILE* file) {
    return first_line_starts(file, [](const char* text, size_t length) {
        return length >= 3 && text[0] == 'S' && std::isdigit(static_cast<unsigned char>(text[1])) &&
               std::isxdigit(static_cast<unsigned char>(text[2]));
    });
}
