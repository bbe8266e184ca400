// The Intel HEX loader on arbitrary bytes: the first two bytes choose the
// flash size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

namespace {

// Whatever loads as HEX must be refused as a binary file.
bool told_as_hex(FILE* file) {
    return looks_like_hex(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text_loader(data, size, load_hex, told_as_hex);
    return 0;
}
