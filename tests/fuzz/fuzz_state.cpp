// The simulated board's state-file parser on arbitrary bytes: the first byte
// chooses the -sim type, the rest is the file's text, parsed and written in
// memory (the file handling around it has its own tests). What the board
// accepts it writes out as a text that parses again to the same text; what it
// refuses leaves the chip as it was.
#include "fuzz_util.h"
#include "sim/sim.h"

#include <cstring>
#include <string>

namespace {

// One board a type and a second for the round trip, kept for every run: a
// parse replaces the whole chip.
struct Boards {
    SimBoardPtr first, second;
};

Boards& boards_of(int type) {
    static Boards boards[sim_type_count];
    Boards& b = boards[type];
    if (!b.first) {
        std::string error;
        FUZZ_CHECK(sim_open(sim_type_name(type), nullptr, nullptr, false, b.first, error) == 0);
        FUZZ_CHECK(sim_open(sim_type_name(type), nullptr, nullptr, false, b.second, error) == 0);
    }
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int type = static_cast<int>(data[0] % static_cast<unsigned>(sim_type_count));
    Boards& boards = boards_of(type);
    SimBoard& board = *boards.first;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // The chip before, as the parser found it; a refused text must not touch it.
    const int flash_size = sim_flash_size(board);
    static uint8_t flash_before[max_flash_size];
    std::memcpy(flash_before, sim_flash(board), static_cast<size_t>(flash_size));
    const int lock_before = sim_lock_bits(board);

    if (sim_state_parse(board, "fuzz.sim", text) != 0) {
        FUZZ_CHECK(std::memcmp(flash_before, sim_flash(board), static_cast<size_t>(flash_size)) ==
                   0);
        FUZZ_CHECK(sim_lock_bits(board) == lock_before);
        return 0;
    }
    const std::string written = sim_state_text(board);
    SimBoard& again = *boards.second;
    FUZZ_CHECK(sim_state_parse(again, "fuzz.sim", written) == 0);
    FUZZ_CHECK(sim_state_text(again) == written);
    return 0;
}
