// Intel HEX images: data and end-of-file records, with the extended segment
// and linear address records setting the base the data addresses add to.
#include "image/hex_record.h"
#include "image/image.h"
#include "platform/interrupts.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

namespace {

constexpr int end_of_file_byte = 0x1A;
// Editors on Windows start a UTF-8 file with it.
const char byte_order_mark[] = "\xEF\xBB\xBF";

// One line of the file without its line end. A line longer than any record
// is cut one character past the longest and the rest is left unread: it fails
// the check, and a huge file without line ends is not read whole.
struct HexLine {
    char text[hex_line_max + 1];
    size_t length;
};

// Reads the next line; false at the end of the file (or its 0x1A byte) when
// no character of a new line was read. LF, CR LF and a lone CR end a line.
// `first` drops a byte order mark the file starts with.
bool read_hex_line(FILE* file, HexLine& line, bool first) {
    line.length = 0;
    int c = std::fgetc(file);
    if (c == EOF || c == end_of_file_byte)
        return false;
    bool mark = false;
    for (; c != EOF && c != end_of_file_byte; c = std::fgetc(file)) {
        if (c == '\n')
            return true;
        if (c == '\r') {
            const int next = std::fgetc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            return true;
        }
        line.text[line.length++] = static_cast<char>(c);
        if (first && line.length == 3) {
            first = false; // one mark only
            mark = std::memcmp(line.text, byte_order_mark, 3) == 0;
            if (mark)
                line.length = 0;
        }
        if (line.length == sizeof line.text)
            return true;
    }
    // Leave the 0x1A unread so that the next call ends the file too.
    if (c == end_of_file_byte)
        std::ungetc(c, file);
    // A file of a mark alone is an empty file.
    return !(mark && line.length == 0);
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
LoadStatus
refuse(LoadError& error, const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error.detail = text;
    return LoadStatus::malformed;
}

bool is_blank(const HexLine& line) {
    for (size_t i = 0; i < line.length; ++i)
        if (line.text[i] != ' ' && line.text[i] != '\t')
            return false;
    return true;
}

// Why hex_decode_record gave `result` for the line numbered `error.line`.
LoadStatus refuse_line(LoadError& error, const HexLine& line, HexDecode result) {
    const char* const text = line.text;
    const size_t length = line.length;
    if (result == hex_bad_checksum) {
        uint8_t sum = 0;
        for (size_t i = 1; i + 2 < length; i += 2)
            sum = static_cast<uint8_t>(sum + hex_byte(text + i));
        return refuse(error, "Checksum error: line %d carries 0x%02X, its bytes want 0x%02X",
                      error.line, hex_byte(text + length - 2), static_cast<uint8_t>(-sum));
    }
    if (is_blank(line))
        return refuse(error, "Checksum error: blank line");
    if (text[0] != ':')
        return refuse(error, "Checksum error: no ':' at the start of the line");
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (hex_digit(text[i]) != hex_not_digit)
            continue;
        if (c >= ' ' && c < 0x7F)
            return refuse(error, "Checksum error: '%c' is no hex digit", c);
        return refuse(error, "Checksum error: byte 0x%02X is no hex digit", c);
    }
    const size_t needed = length < 3 ? hex_line_min : hex_line_min + 2u * hex_byte(text + 1);
    return refuse(error, "Checksum error: too %s for its length byte",
                  length < needed ? "short" : "long");
}

LoadStatus load_hex_lines(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    unsigned highest = 0;
    uint64_t base = 0;
    HexLine line;
    while (read_hex_line(file, line, error.line == 0)) {
        ++error.line;
        if (os_interrupted())
            return LoadStatus::interrupted;
        if (std::ferror(file))
            return LoadStatus::read_failed;
        HexRecord record;
        const HexDecode decoded = hex_decode_record(line.text, line.length, record);
        if (decoded != hex_ok)
            return refuse_line(error, line, decoded);
        if (record.type == hex_end_of_file) {
            image.length = static_cast<int>(highest + 1);
            return LoadStatus::ok;
        }
        // Start addresses mean nothing to a chip that starts at 0.
        const int address_record = hex_address_record(record, base);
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
            // 64 bits: a linear base near 4 GB must not wrap back into the flash.
            const uint64_t address = base + record.address + k;
            if (address >= max || address >= file_image_size) {
                // The first byte past the flash lies below 2^32: the record's
                // first, or the flash size.
                error.address = static_cast<unsigned>(address);
                return LoadStatus::out_of_range;
            }
            const uint8_t value = record.data[k];
            const size_t at = static_cast<size_t>(address);
            if (image.named[at] && image.bytes[at] != value)
                return refuse(error, "Address given twice with different data: 0x%04X",
                              static_cast<unsigned>(address));
            image.bytes[at] = value;
            image.named[at] = 1;
            if (address > highest)
                highest = static_cast<unsigned>(address);
        }
    }
    if (os_interrupted())
        return LoadStatus::interrupted; // a read cut by the signal
    if (std::ferror(file))
        return LoadStatus::read_failed;
    // A file cut short: what it holds is not all there is.
    ++error.line;
    return refuse(error, "No end-of-file record");
}

} // namespace

LoadStatus load_hex(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    std::memset(image.bytes, 0xFF, sizeof image.bytes);
    std::memset(image.named, 0, sizeof image.named);
    image.length = 0;
    error = LoadError{};
    return load_hex_lines(image, max, file, error);
}

bool looks_like_hex(FILE* file) {
    std::rewind(file);
    HexLine line;
    for (bool first = true; read_hex_line(file, line, first); first = false)
        if (!is_blank(line)) {
            size_t at = 0;
            while (line.text[at] == ' ' || line.text[at] == '\t')
                ++at;
            return at + 2 <= line.length && line.text[at] == ':' &&
                   std::isxdigit(static_cast<unsigned char>(line.text[at + 1]));
        }
    return false;
}
