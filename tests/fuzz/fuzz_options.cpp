// The option parser on arbitrary argument vectors: the input split at its NUL
// bytes, each piece one argument after the program name.
#include "cli/cli.h"
#include "fuzz_util.h"
#include "sim/sim.h"

#include <sanitizer/asan_interface.h>

#include <cstring>
#include <vector>

namespace {

// A file name the parser kept must be one of the arguments themselves.
bool is_argument(const char* value, const std::vector<char*>& argv) {
    if (!value)
        return true;
    for (char* a : argv)
        if (a == value)
            return true;
    return false;
}

// The program's name, then each piece of the input. All of them share one
// buffer kept for every run, each piece at the start of one of ASan's 8-byte
// granules with poisoned bytes from just after its NUL to the next piece:
// reading past an argument's end is caught as if each had an allocation of
// its own, without an allocation a piece.
FUZZ_NO_COVERAGE std::vector<char*>& arguments(const uint8_t* data, size_t size) {
    static char program[] = "tarnel";
    static std::vector<char> store;
    static size_t used = 0; // what the last run poisoned
    static std::vector<char*> argv;
    constexpr size_t granule = 8;
    ASAN_UNPOISON_MEMORY_REGION(store.data(), used);
    // At most a NUL, seven bytes to the granule's end and a whole granule
    // more a piece.
    size_t pieces = 1;
    for (size_t i = 0; i < size; ++i)
        pieces += data[i] == 0;
    used = size + pieces * 2 * granule;
    if (store.size() < used)
        store.resize(used);
    argv.clear();
    argv.reserve(pieces + 2);
    argv.push_back(program);
    char* at = store.data();
    for (size_t from = 0;;) {
        // An empty input may come as a null pointer, which neither call takes.
        const void* nul = from < size ? std::memchr(data + from, 0, size - from) : nullptr;
        const size_t length =
            nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + from)) : size - from;
        if (length > 0)
            std::memcpy(at, data + from, length);
        at[length] = '\0';
        argv.push_back(at);
        const size_t slot = (length + granule) / granule * granule + granule;
        ASAN_POISON_MEMORY_REGION(at + length + 1, slot - length - 1);
        at += slot;
        if (!nul)
            break;
        from += length + 1;
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char*>& argv = arguments(data, size);
    const int argc = static_cast<int>(argv.size() - 1);

    Options options;
    parse_options(argc, argv.data(), options);
    FUZZ_CHECK(is_argument(options.program_file, argv));
    FUZZ_CHECK(is_argument(options.read_file, argv));
    FUZZ_CHECK(is_argument(options.verify_file, argv));
    FUZZ_CHECK(is_argument(options.sim_state, argv));
    FUZZ_CHECK(is_argument(options.sim_trace, argv));
    FUZZ_CHECK(is_argument(options.sim_type, argv));
    FUZZ_CHECK(is_argument(options.device, argv));
    FUZZ_CHECK(!options.sim_type || sim_find_type(options.sim_type) >= 0);
    FUZZ_CHECK(!options.read || options.read_file);
    // A file is taken in the way of the option that named it, and only then.
    FUZZ_CHECK(options.program || options.program_as == ImageInput::binary);
    FUZZ_CHECK(options.verify || options.verify_as == ImageInput::binary);
    return 0;
}
