// The Intel HEX loader on arbitrary bytes: the first two bytes choose the
// flash size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned max = flash_size_from(data);
    // Exactly the flash size, so a store past the bound is a heap overflow.
    std::vector<uint8_t> buffer(max, 0xFF);
    FILE* file = open_bytes(data + 2, size - 2);
    int line = 0;
    const int n = load_hex(buffer.data(), max, file, &line);
    std::fclose(file);

    // The line named lies in the file, or is the one after its last.
    int line_ends = 0;
    for (size_t i = 2; i < size; ++i)
        line_ends += data[i] == '\n' || data[i] == '\r';
    FUZZ_CHECK(line >= 1 && line <= line_ends + 2);

    // Bytes in memory never fail to read; a loaded image fits the flash and
    // nothing lies above its length.
    FUZZ_CHECK(n == -1 || (n >= 1 && static_cast<unsigned>(n) <= max));
    if (n > 0)
        for (unsigned i = static_cast<unsigned>(n); i < max; ++i)
            FUZZ_CHECK(buffer[i] == 0xFF);
    return 0;
}
