/*
 * Cuts a file into lines and turns what the text loaders find in them into stored bytes or a
 * worded refusal. A load starts with the image and error cleared, then takes one line at a time,
 * asks whether reading was cut short, and stores each decoded byte under the bounds and duplicate
 * checks. The file position carries the state between reads, so lines must be read in order.
 */
#include "image/text_line.h"

#include "image/hex_record.h"
#include "platform/interrupts.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr int end_of_file_byte = 0x1A;
// Editors on Windows start a UTF-8 file with it.
const char byte_order_mark[] = "\xEF\xBB\xBF";

} // namespace

bool read_text_line(FILE* file, TextLine& line, bool first) {
    line.length = 0;
    // A line needs a first character: a file ending in LF gives no extra blank line, yet a last
    // line without one still counts.
    int c = std::fgetc(file);
    if (c == EOF || c == end_of_file_byte)
        return false;
    bool mark = false;
    for (; c != EOF && c != end_of_file_byte; c = std::fgetc(file)) {
        if (c == '\n')
            return true;
        if (c == '\r') {
            const int next = std::fgetc(file);
            // After a lone CR this character begins the next line, so it goes back.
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
        // The text gets no terminating zero; only the length bounds it.
        if (line.length == sizeof line.text)
            return true;
    }
    // Leave the 0x1A unread so that the next call ends the file too.
    if (c == end_of_file_byte)
        std::ungetc(c, file);
    // A file of a mark alone is an empty file.
    return !(mark && line.length == 0);
}

bool is_blank(const TextLine& line) {
    for (size_t i = 0; i < line.length; ++i)
        if (line.text[i] != ' ' && line.text[i] != '\t')
            return false;
    return true;
}

bool first_line_starts(FILE* file, bool (*starts)(const char* text, size_t length)) {
    std::rewind(file);
    TextLine line;
    for (bool start = true; read_text_line(file, line, start); start = false)
        if (!is_blank(line)) {
            size_t at = 0;
            // Stops inside the line, since a line that is not blank holds another character.
            while (line.text[at] == ' ' || line.text[at] == '\t')
                ++at;
            return starts(line.text + at, line.length - at);
        }
    return false;
}

LoadStatus refuse(LoadError& error, const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error.detail = text;
    return LoadStatus::malformed;
}

LoadStatus refuse_layout(LoadError& error, const TextLine& line, const char* prefix, char start,
                         size_t count_at, size_t (*length_of)(unsigned count)) {
    const char* const text = line.text;
    const size_t length = line.length;
    if (is_blank(line))
        return refuse(error, "%s: blank line", prefix);
    if (text[0] != start)
        return refuse(error, "%s: no '%c' at the start of the line", prefix, start);
    // Digits are checked before the count byte is decoded below, so hex_byte sees only hex digits.
    for (size_t i = count_at; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (hex_digit(text[i]) != hex_not_digit)
            continue;
        if (c >= ' ' && c < 0x7F)
            return refuse(error, "%s: '%c' is no hex digit", prefix, c);
        return refuse(error, "%s: byte 0x%02X is no hex digit", prefix, c);
    }
    // A line too short to hold a count is measured against count 0. For an S-record with count 3,
    // length_of gives 2 + 2 + 6 = 10, so 8 characters are too short and 12 too long.
    const size_t needed =
        length < count_at + 2 ? length_of(0) : length_of(hex_byte(text + count_at));
    return refuse(error, "%s: too %s for its length byte", prefix,
                  length < needed ? "short" : "long");
}

LoadStatus store_named_byte(FileImage& image, unsigned max, uint64_t address, uint8_t value,
                            unsigned& highest, LoadError& error) {
    // 64 bits: a base near 4 GB must not wrap back into the flash.
    if (address >= max || address >= file_image_size) {
        // The first byte past the flash lies below 2^32: the record's first,
        // or the flash size.
        error.address = static_cast<unsigned>(address);
        return LoadStatus::out_of_range;
    }
    const size_t at = static_cast<size_t>(address);
    // The same value twice passes; only a differing one is refused, before the stored byte
    // changes.
    if (image.named[at] && image.bytes[at] != value)
        return refuse(error, "Address given twice with different data: 0x%04X",
                      static_cast<unsigned>(address));
    image.bytes[at] = value;
    image.named[at] = 1;
    if (address > highest)
        highest = static_cast<unsigned>(address);
    return LoadStatus::ok;
}

void clear_for_load(FileImage& image, LoadError& error) {
    std::memset(image.bytes, 0xFF, sizeof image.bytes);
    std::memset(image.named, 0, sizeof image.named);
    image.length = 0;
    // The line number returns to 0, which load_srec_lines takes as the sign that the next line is
    // the first.
    error = LoadError{};
}

LoadStatus read_cut(FILE* file) {
    if (os_interrupted())
        return LoadStatus::interrupted;
    // fgetc gives EOF for a read error too, so only ferror tells a failed read from the end.
    return std::ferror(file) ? LoadStatus::read_failed : LoadStatus::ok;
}
