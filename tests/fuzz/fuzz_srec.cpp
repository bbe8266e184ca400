// The Motorola S-record loader on arbitrary bytes: the first two bytes
// choose the flash size, the rest is the file.
#include "fuzz_util.h"
#include "image/image.h"

namespace {

// What loads as S-record is told from HEX and binary by its first record.
bool told_as_srec(FILE* file) {
    return looks_like_srec(file) && !looks_like_hex(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_text_loader(data, size, load_srec, told_as_srec);
    return 0;
}
