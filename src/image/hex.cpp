// Intel HEX images (placeholder until the loader lands).
#include "image/image.h"

int load_hex(uint8_t*, unsigned, FILE*) {
    std::printf("Unsupported Hex record\n");
    return -1;
}
