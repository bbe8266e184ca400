// The Intel HEX loader on arbitrary bytes: the first two bytes choose the
// flash size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

namespace {

// Nothing is named past the flash, what is not named is erased flash, and a
// loaded image ends at its highest named byte.
FUZZ_NO_COVERAGE void check_image(const FileImage& image, unsigned max, bool loaded) {
    for (unsigned i = 0; i < file_image_size; ++i) {
        FUZZ_CHECK(image.named[i] <= 1 && (i < max || !image.named[i]));
        FUZZ_CHECK(image.named[i] || image.bytes[i] == 0xFF);
    }
    if (!loaded)
        return;
    const unsigned length = static_cast<unsigned>(image.length);
    FUZZ_CHECK(length >= 1 && length <= max);
    FUZZ_CHECK(length == 1 || image.named[length - 1]);
    for (unsigned i = length; i < max; ++i)
        FUZZ_CHECK(!image.named[i]);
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
    int line_ends = 0;
    for (size_t i = 2; i < size; ++i)
        line_ends += data[i] == '\n' || data[i] == '\r';
    FUZZ_CHECK(error.line >= 1 && error.line <= line_ends + 2);

    // Bytes in memory never fail to read.
    FUZZ_CHECK(status != LoadStatus::read_failed && status != LoadStatus::too_big);
    FUZZ_CHECK(status != LoadStatus::out_of_range || error.address >= max);
    check_image(*image, max, status == LoadStatus::ok);
    return 0;
}
