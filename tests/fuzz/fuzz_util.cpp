#include "fuzz_util.h"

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
