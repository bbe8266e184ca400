// Recognising a file's kind by its first bytes.
#include "image/sniff.h"

#include "image/formats.h"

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

// What is no image format but may be given as one.
struct OtherKind {
    FileKind kind;
    const char* name;
    bool (*sniff)(FILE* file);
};
const OtherKind other_kinds[] = {
    {FileKind::elf, "ELF", sniff_elf},
    {FileKind::text, "text", sniff_text},
};

} // namespace

// The image formats' own first, then the other kinds: a HEX file is text too.
FileKind sniff_file(FILE* file) {
    for (int i = 0; i < image_format_count; ++i)
        if (image_formats[i].sniff && image_formats[i].sniff(file))
            return image_formats[i].kind;
    for (const OtherKind& other : other_kinds)
        if (other.sniff(file))
            return other.kind;
    return FileKind::binary;
}

const char* file_kind_name(FileKind kind) {
    if (const ImageFormat* format = image_format_of(kind))
        return format->name;
    for (const OtherKind& other : other_kinds)
        if (other.kind == kind)
            return other.name;
    return "binary";
}
