// The simulated board's state-file reader on arbitrary bytes: the first byte
// chooses the -sim type, the rest is the state file. What the board accepts
// it writes back, and that file reads again and writes back unchanged; what
// it refuses it leaves as it was.
#include "fuzz_util.h"
#include "sim/sim.h"
#include "test_files.h"

#include <unistd.h>

#include <string>

namespace {

// One file per process, in memory where the system offers it.
const std::string& state_path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return dir + "/tarnel-fuzz-state-" + std::to_string(getpid()) + ".sim";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const char* type = sim_type_name(static_cast<int>(data[0] % static_cast<unsigned>(sim_type_count)));
    const std::string& path = state_path();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    write_file(path, text);

    SimBoardPtr board = sim_open(type, path.c_str(), nullptr);
    if (!board) {
        FUZZ_CHECK(read_file(path) == text);
    } else {
        FUZZ_CHECK(sim_close(*board) == 0);
        board.reset();
        const std::string written = read_file(path);
        board = sim_open(type, path.c_str(), nullptr);
        FUZZ_CHECK(board != nullptr);
        FUZZ_CHECK(sim_close(*board) == 0);
        FUZZ_CHECK(read_file(path) == written);
    }
    unlink(path.c_str());
    return 0;
}
