// The option parser on arbitrary argument vectors: the input split at its NUL
// bytes, each piece one argument after the program name.
#include "cli/cli.h"
#include "fuzz_util.h"
#include "sim/sim.h"

#include <cstring>
#include <string>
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

bool same(const Options& a, const Options& b) {
    return a.erase == b.erase && a.program == b.program &&
           a.program_as == b.program_as && a.program_file == b.program_file && a.read == b.read &&
           a.read_file == b.read_file && a.verify == b.verify &&
           a.verify_as == b.verify_as && a.verify_file == b.verify_file && a.lock == b.lock &&
           a.lock_bit1 == b.lock_bit1 && a.lock_bit2 == b.lock_bit2 && a.lock_bit3 == b.lock_bit3 &&
           a.timing == b.timing && a.keep_driver == b.keep_driver &&
           a.remove_requested == b.remove_requested && a.port_base == b.port_base &&
           a.sim_type == b.sim_type && a.sim_state == b.sim_state && a.sim_trace == b.sim_trace &&
           a.show_version == b.show_version && a.device == b.device && a.force == b.force;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each argument its own allocation, so reading past its end is caught.
    std::vector<std::string> pieces(1, "tarnel");
    pieces.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    std::vector<char*> argv;
    for (std::string& p : pieces) {
        char* copy = new char[p.size() + 1];
        std::memcpy(copy, p.c_str(), p.size() + 1);
        argv.push_back(copy);
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    Options options;
    const ParseResult usage = parse_options(argc, argv.data(), options);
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

    // The parser starts from scratch each time: a second pass agrees.
    const Options first = options;
    Options again;
    FUZZ_CHECK(parse_options(argc, argv.data(), again) == usage);
    FUZZ_CHECK(same(first, again));

    for (char* a : argv)
        delete[] a;
    return 0;
}
