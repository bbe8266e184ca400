// Binary images: the flash contents byte for byte from address 0.
#include "image/image.h"

#include <cstring>

LoadStatus load_binary(FileImage& image, unsigned max, FILE* file, LoadError& error) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return LoadStatus::read_failed;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return LoadStatus::read_failed;
    if (static_cast<unsigned long>(size) > max || size > file_image_size) {
        error.size = size;
        return LoadStatus::too_big;
    }
    const size_t wanted = static_cast<size_t>(size);
    std::memset(image.bytes, 0xFF, sizeof image.bytes);
    std::memset(image.named, 0, sizeof image.named);
    // A short read would leave fill bytes to be programmed.
    if (std::fread(image.bytes, 1, wanted, file) != wanted)
        return LoadStatus::read_failed;
    std::memset(image.named, 1, wanted);
    image.length = static_cast<int>(size);
    return LoadStatus::ok;
}
