#include "fuzz_util.h"

#include "image/image.h"

#include <cstring>

// The loaders and the option parser print their messages; millions of runs
// would flood the terminal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A large buffer: a run may print a line for every argument.
    static char buffer[1 << 20];
    if (!std::freopen("/dev/null", "wb", stdout) ||
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) != 0)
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

FUZZ_NO_COVERAGE void check_loaded_image(const FileImage& image, unsigned max, bool loaded) {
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

    // The line named lies in the file, or is the one after its last.
    FUZZ_CHECK(error.line >= 1 && error.line <= line_ends(data + 2, size - 2) + 2);

    // Bytes in memory never fail to read.
    FUZZ_CHECK(status != LoadStatus::read_failed && status != LoadStatus::too_big);
    FUZZ_CHECK(status != LoadStatus::out_of_range || error.address >= max);
    FUZZ_CHECK(status != LoadStatus::malformed || !error.detail.empty());
    check_loaded_image(image, max, status == LoadStatus::ok);
}
