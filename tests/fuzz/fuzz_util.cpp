#include "fuzz_util.h"

#include "image/image.h"

// The loaders and the option parser print their messages; millions of runs
// would flood the terminal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "wb", stdout))
        std::abort();
    return 0;
}

FILE* open_bytes(const uint8_t* data, size_t size) {
    // fmemopen refuses an empty buffer on some C libraries; /dev/null is empty too.
    FILE* file =
        size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    FUZZ_CHECK(file);
    return file;
}

namespace {

FUZZ_NO_COVERAGE void check_loaded_image(const FileImage& image, unsigned max, bool loaded) {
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

void fuzz_text_loader(const uint8_t* data, size_t size,
                      LoadStatus (*load)(FileImage&, unsigned, FILE*, LoadError&),
                      bool (*told)(FILE*)) {
    if (size < 2)
        return;
    const unsigned max = flash_size_from(data);
    // One image for all runs: the loader must set what each run reads.
    static FileImage image;
    FILE* file = open_bytes(data + 2, size - 2);
    LoadError error;
    const LoadStatus status = load(image, max, file, error);
    FUZZ_CHECK(status != LoadStatus::ok || told(file));
    std::fclose(file);

    int line_ends = 0;
    for (size_t i = 2; i < size; ++i)
        line_ends += data[i] == '\n' || data[i] == '\r';
    FUZZ_CHECK(error.line >= 1 && error.line <= line_ends + 2);

    // Bytes in memory never fail to read.
    FUZZ_CHECK(status != LoadStatus::read_failed && status != LoadStatus::too_big);
    FUZZ_CHECK(status != LoadStatus::out_of_range || error.address >= max);
    FUZZ_CHECK(status != LoadStatus::malformed || !error.detail.empty());
    check_loaded_image(image, max, status == LoadStatus::ok);
}
