// The binary loader on arbitrary bytes: the first two bytes choose the flash
// size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned max = flash_size_from(data);
    const size_t length = size - 2;
    std::vector<uint8_t> buffer(max, 0xA5);
    FILE* file = open_bytes(data + 2, length);
    const int n = load_binary(buffer.data(), max, file);
    std::fclose(file);

    if (length > max) {
        FUZZ_CHECK(n == -1);
    } else {
        FUZZ_CHECK(n == static_cast<int>(length));
        FUZZ_CHECK(length == 0 || std::memcmp(buffer.data(), data + 2, length) == 0);
    }
    return 0;
}
