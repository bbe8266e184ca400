// The binary loader on arbitrary bytes: the first two bytes choose the flash
// size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

#include <cstring>

namespace {

// Every byte of the file is named, and no other; the rest is erased flash.
FUZZ_NO_COVERAGE void check_named(const FileImage& image, size_t length) {
    for (size_t i = 0; i < file_image_size; ++i) {
        FUZZ_CHECK(image.named[i] == (i < length ? 1 : 0));
        FUZZ_CHECK(i < length || image.bytes[i] == 0xFF);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned max = flash_size_from(data);
    const size_t length = size - 2;
    // One image for all runs: the loader must set what each run reads.
    static FileImage image_store;
    FileImage* const image = &image_store;
    FILE* file = open_bytes(data + 2, length);
    LoadError error;
    const LoadStatus status = load_binary(*image, max, file, error);
    std::fclose(file);

    if (length > max) {
        FUZZ_CHECK(status == LoadStatus::too_big);
        FUZZ_CHECK(error.size == static_cast<long long>(length));
        return 0;
    }
    FUZZ_CHECK(status == LoadStatus::ok);
    FUZZ_CHECK(image->length == static_cast<int>(length));
    FUZZ_CHECK(length == 0 || std::memcmp(image->bytes, data + 2, length) == 0);
    check_named(*image, length);
    return 0;
}
