// The option parser on arbitrary argument vectors: the input split at its NUL
// bytes, each piece one argument after the program name.
#include "cli/cli.h"
#include "fuzz_util.h"
#include "sim/sim.h"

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

// The program's name, then each piece of the input in an allocation of its
// own, so that reading past an argument's end is caught.
FUZZ_NO_COVERAGE std::vector<char*> arguments(const uint8_t* data, size_t size) {
    static char program[] = "tarnel";
    size_t pieces = 1;
    for (size_t i = 0; i < size; ++i)
        pieces += data[i] == 0;
    std::vector<char*> argv;
    argv.reserve(pieces + 2);
    argv.push_back(program);
    size_t from = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0)
            continue;
        char* copy = new char[i - from + 1];
        std::memcpy(copy, data + from, i - from);
        copy[i - from] = '\0';
        argv.push_back(copy);
        from = i + 1;
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char*> argv = arguments(data, size);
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
    FUZZ_CHECK(!(options.program_binary && options.program_hex));
    FUZZ_CHECK(!(options.verify_binary && options.verify_hex));

    for (int i = 1; i < argc; ++i)
        delete[] argv[static_cast<size_t>(i)];
    return 0;
}
