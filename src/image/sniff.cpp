// Recognising a file's kind by its first bytes.
#include "image/sniff.h"

#include "image/image.h"

#include <cstring>

namespace {

struct Head {
    unsigned char bytes[sniff_head_size];
    size_t length;
};

Head read_head(FILE* file) {
    Head head{};
    std::rewind(file);
    head.length = std::fread(head.bytes, 1, sizeof head.bytes, file);
    return head;
}

// Past a UTF-8 byte order mark, as editors on Windows write one.
size_t after_mark(const Head& head) {
    return head.length >= 3 && std::memcmp(head.bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

bool is_hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Its first line that is not blank starts as a record does: S0 to S9 and a
// hex digit. One cut short or with a bad line is no binary image either.
bool sniff_srecord(FILE* file) {
    const Head head = read_head(file);
    size_t at = after_mark(head);
    while (at < head.length && (head.bytes[at] == ' ' || head.bytes[at] == '\t' ||
                                head.bytes[at] == '\r' || head.bytes[at] == '\n'))
        ++at;
    return at + 3 <= head.length && head.bytes[at] == 'S' && head.bytes[at + 1] >= '0' &&
           head.bytes[at + 1] <= '9' && is_hex_digit(head.bytes[at + 2]);
}

bool sniff_elf(FILE* file) {
    const Head head = read_head(file);
    return head.length >= 4 && std::memcmp(head.bytes, "\x7F" "ELF", 4) == 0;
}

// A listing, a script, a HEX file of another kind: printable ASCII in lines.
// Code has bytes below 0x20 and above 0x7E within its first few hundred.
bool sniff_text(FILE* file) {
    const Head head = read_head(file);
    bool line_end = false;
    for (size_t at = after_mark(head); at < head.length; ++at) {
        const unsigned char c = head.bytes[at];
        if (c == '\n' || c == '\r')
            line_end = true;
        else if ((c < 0x20 || c > 0x7E) && c != '\t' && c != '\f')
            return false;
    }
    return line_end;
}

} // namespace

const FileKindRow file_kinds[] = {
    {FileKind::intel_hex, "Intel HEX", looks_like_hex},
    {FileKind::motorola_srecord, "Motorola S-record", sniff_srecord},
    {FileKind::elf, "ELF", sniff_elf},
    {FileKind::text, "text", sniff_text},
};
const int file_kind_count = static_cast<int>(sizeof file_kinds / sizeof file_kinds[0]);

FileKind sniff_file(FILE* file) {
    for (const FileKindRow& row : file_kinds)
        if (row.sniff(file))
            return row.kind;
    return FileKind::binary;
}

const char* file_kind_name(FileKind kind) {
    for (const FileKindRow& row : file_kinds)
        if (row.kind == kind)
            return row.name;
    return "binary";
}
