// A chip whose lock bit 2 or 3 is set reads 00 at every address, so a read
// that gave nothing but 00 tells nothing of what the chip holds, unless the
// chip gives something else where the read did not look.
#pragma once

#include <cstdint>

struct ZeroRead {
    bool all_zero; // at least one byte was read, and every one read 00
    bool other;    // a byte read was not 00: the chip can be read
    // Then: the address whose byte decides whether the chip reads 00
    // everywhere, when the read did not take it: the one after a read
    // from 0 that stopped short of the flash's end; -1 otherwise.
    int probe;
};

// The first `n` bytes of a flash of `flash_size` bytes, read where `read`
// is nonzero (all of them when it is null), as bytes_to_read marks them: a
// read that leaves bytes out is one for a file with gaps, and took one
// unnamed byte already, which decides with the others.
ZeroRead judge_zero_read(const uint8_t* bytes, const uint8_t* read, int n, int flash_size);
