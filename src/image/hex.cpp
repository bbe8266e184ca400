// Intel HEX images: data and end-of-file records with 16-bit addresses.
#include "image/image.h"

uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return hex_not_digit;
}

uint8_t hex_byte(const char* text) {
    return static_cast<uint8_t>(hex_digit(text[0]) << 4 | hex_digit(text[1]));
}

uint16_t hex_word(const char* text) {
    return static_cast<uint16_t>(hex_byte(text) << 8 | hex_byte(text + 2));
}

int check_hex_line(const char* line, size_t length) {
    if (length < hex_line_min || length > hex_line_max || line[0] != ':')
        return 1;
    for (size_t i = 1; i < length; ++i)
        if (hex_digit(line[i]) == hex_not_digit)
            return 1;
    const unsigned count = hex_byte(line + 1);
    if (length != hex_line_min + 2 * count)
        return 1;
    // Count, address, type, data and checksum add up to zero.
    uint8_t sum = 0;
    for (size_t i = 1; i < length; i += 2)
        sum = static_cast<uint8_t>(sum + hex_byte(line + i));
    return sum != 0;
}

int parse_hex_record(const char* line, uint8_t* buffer, unsigned max, unsigned& end) {
    const unsigned count = hex_byte(line + 1);
    const unsigned address = hex_word(line + 3);
    const uint8_t type = hex_byte(line + 7);
    if (type == 1)
        return 1;
    if (type != 0)
        return 2;
    for (unsigned k = 0; k < count; ++k) {
        if (address + k >= max)
            return 3;
        buffer[address + k] = hex_byte(line + 9 + 2 * k);
    }
    if (count > 0)
        end = address + count - 1;
    return 0;
}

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
int load_hex_lines(uint8_t* buffer, unsigned max, FILE* file, int& number) {
    unsigned highest = 0;
    HexLine line;
    while (read_hex_line(file, line)) {
        ++number;
        if (std::ferror(file))
            return -2;
        if (check_hex_line(line.text, line.length)) {
            std::printf("Checksum error\n");
            return -1;
        }
        unsigned end = 0;
        switch (parse_hex_record(line.text, buffer, max, end)) {
        case 0:
            if (end > highest)
                highest = end;
            break;
        case 1:
            return static_cast<int>(highest + 1);
        case 2:
            std::printf("Unsupported Hex record\n");
            return -1;
        default:
            std::printf("Address out of range\n");
            return -1;
        }
    }
    if (std::ferror(file))
        return -2;
    // A file cut short: what it holds is not all there is.
    ++number;
    std::printf("No end-of-file record\n");
    return -1;
}

} // namespace

int load_hex(uint8_t* buffer, unsigned max, FILE* file, int* line) {
    int number = 0;
    const int n = load_hex_lines(buffer, max, file, number);
    if (line)
        *line = number;
    return n;
}
