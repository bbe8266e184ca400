// Intel HEX images: data and end-of-file records, with the extended segment
// and linear address records setting the base the data addresses add to.
#include "image/hex_record.h"
#include "image/image.h"
#include "platform/interrupts.h"

namespace {

constexpr int end_of_file_byte = 0x1A;

// One line of the file without its line end. A line longer than any record
// is cut one character past the longest and the rest is left unread: it fails
// the check, and a huge file without line ends is not read whole.
struct HexLine {
    char text[hex_line_max + 1];
    size_t length;
};

// Reads the next line; false at the end of the file (or its 0x1A byte) when
// no character of a new line was read. LF, CR LF and a lone CR end a line.
bool read_hex_line(FILE* file, HexLine& line) {
    line.length = 0;
    int c = std::fgetc(file);
    if (c == EOF || c == end_of_file_byte)
        return false;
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
        if (line.length == sizeof line.text)
            return true;
    }
    // Leave the 0x1A unread so that the next call ends the file too.
    if (c == end_of_file_byte)
        std::ungetc(c, file);
    return true;
}

// load_hex, counting the lines it reads in `number`.
int load_hex_lines(uint8_t* buffer, unsigned max, FILE* file, int& number, const char*& reason) {
    unsigned highest = 0;
    uint64_t base = 0;
    HexLine line;
    while (read_hex_line(file, line)) {
        ++number;
        if (os_interrupted())
            return -3;
        if (std::ferror(file))
            return -2;
        HexRecord record;
        if (hex_decode_record(line.text, line.length, record) != hex_ok) {
            reason = "Checksum error";
            return -1;
        }
        if (record.type == hex_end_of_file)
            return static_cast<int>(highest + 1);
        // Start addresses mean nothing to a chip that starts at 0.
        const int address_record = hex_address_record(record, base);
        if (address_record < 0) {
            reason = "Checksum error";
            return -1;
        }
        if (address_record > 0)
            continue;
        if (record.type != hex_data) {
            reason = "Unsupported Hex record";
            return -1;
        }
        for (unsigned k = 0; k < record.count; ++k) {
            // 64 bits: a linear base near 4 GB must not wrap back into the flash.
            const uint64_t address = base + record.address + k;
            if (address >= max) {
                reason = "Address out of range";
                return -1;
            }
            buffer[address] = record.data[k];
            if (address > highest)
                highest = static_cast<unsigned>(address);
        }
    }
    if (os_interrupted())
        return -3; // a read cut by the signal
    if (std::ferror(file))
        return -2;
    // A file cut short: what it holds is not all there is.
    ++number;
    reason = "No end-of-file record";
    return -1;
}

} // namespace

int load_hex(uint8_t* buffer, unsigned max, FILE* file, int* line, const char** reason) {
    int number = 0;
    const char* why = "";
    const int n = load_hex_lines(buffer, max, file, number, why);
    if (line)
        *line = number;
    if (reason)
        *reason = why;
    return n;
}
