// Shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The bytes as a file opened for reading; the caller closes it.
FILE* open_bytes(const uint8_t* data, size_t size);

// A flash size of 1 to 8192 bytes from the first two bytes of the input.
inline unsigned flash_size_from(const uint8_t* data) {
    return static_cast<unsigned>(data[0] << 8 | data[1]) % 8192u + 1u;
}

// For checks that walk every byte of an image: coverage would trace each
// comparison in them and slow every run many times over, for no paths of the
// code under test.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

struct FileImage;
struct LoadError;
enum class LoadStatus;

// A text loader on arbitrary bytes, the first two choosing the flash size:
// what loads is what `told` takes for its format; the line named lies in
// the file or is the one after its last; nothing is named past the flash,
// what is not named is erased flash, and a loaded image ends at its highest
// named byte.
void fuzz_text_loader(const uint8_t* data, size_t size,
                      LoadStatus (*load)(FileImage&, unsigned, FILE*, LoadError&),
                      bool (*told)(FILE*));

// Stops the run with a sanitizer-style report when a property fails.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
