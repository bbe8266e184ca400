// Binary images: the flash contents byte for byte from address 0.
#include "image/image.h"

int load_binary(uint8_t* buffer, unsigned max, FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -2;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return -2;
    if (static_cast<unsigned long>(size) > max)
        return -1;
    const size_t wanted = static_cast<size_t>(size);
    // A short read would leave stale buffer bytes to be programmed.
    if (std::fread(buffer, 1, wanted, file) != wanted)
        return -2;
    return static_cast<int>(size);
}
