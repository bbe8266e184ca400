// What a file looks like from its first bytes, so that a file of one kind
// given where another is wanted is refused before it reaches the chip:
// programmed as binary, the text of a HEX file would go into the flash.
#pragma once

#include <cstdio>

enum class FileKind { binary, intel_hex, motorola_srecord, elf, text };

// The first bytes a sniff looks at, but for Intel HEX, whose first record
// may stand after any number of blank lines.
constexpr int sniff_head_size = 512;

// The kind of the file, read from its start: an image format's, by the
// format table's sniff column, then ELF or text; binary when none. The
// position is left anywhere.
FileKind sniff_file(FILE* file);
// "Motorola S-record", "binary", ...
const char* file_kind_name(FileKind kind);
