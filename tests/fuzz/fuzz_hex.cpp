// The Intel HEX loader on arbitrary bytes: the first two bytes choose the
// flash size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

#include <cstring>

namespace {

// Eight bytes a step: the check runs after every input and would otherwise
// cost more than the load.
uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

FUZZ_NO_COVERAGE bool all_zero(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (word_at(p + i) != 0)
            return false;
    for (; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Nothing is named past the flash, what is not named is erased flash, and a
// loaded image ends at its highest named byte.
FUZZ_NO_COVERAGE void check_image(const FileImage& image, unsigned max, bool loaded) {
    static_assert(file_image_size % 8 == 0, "whole words");
    constexpr uint64_t ones = 0x0101010101010101u;
    for (unsigned i = 0; i < file_image_size; i += 8) {
        const uint64_t named = word_at(image.named + i);
        // Each byte 0 or 1, so times 0xFF it is the byte's mask.
        FUZZ_CHECK((named & ~ones) == 0);
        FUZZ_CHECK((word_at(image.bytes + i) | named * 0xFF) == ~uint64_t{0});
    }
    FUZZ_CHECK(all_zero(image.named + max, file_image_size - max));
    if (!loaded)
        return;
    const unsigned length = static_cast<unsigned>(image.length);
    FUZZ_CHECK(length >= 1 && length <= max);
    FUZZ_CHECK(length == 1 || image.named[length - 1]);
    FUZZ_CHECK(all_zero(image.named + length, max - length));
}

FUZZ_NO_COVERAGE int line_ends(const uint8_t* data, size_t size) {
    int n = 0;
    for (size_t i = 0; i < size; ++i)
        n += data[i] == '\n' || data[i] == '\r';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned max = flash_size_from(data);
    // One image for all runs: the loader must set what each run reads.
    static FileImage image_store;
    FileImage* const image = &image_store;
    FILE* file = open_bytes(data + 2, size - 2);
    LoadError error;
    const LoadStatus status = load_hex(*image, max, file, error);
    // Whatever loads as HEX must be refused as a binary file.
    FUZZ_CHECK(status != LoadStatus::ok || looks_like_hex(file));
    std::fclose(file);

    // The line named lies in the file, or is the one after its last.
    FUZZ_CHECK(error.line >= 1 && error.line <= line_ends(data + 2, size - 2) + 2);

    // Bytes in memory never fail to read.
    FUZZ_CHECK(status != LoadStatus::read_failed && status != LoadStatus::too_big);
    FUZZ_CHECK(status != LoadStatus::out_of_range || error.address >= max);
    check_image(*image, max, status == LoadStatus::ok);
    return 0;
}
