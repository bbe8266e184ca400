// The board's write-only registers as a logic analyser on the port would see
// them: decoded from the data and control bytes alone, independently of the
// board model, so a test can tell what state a run left the socket in.
#pragma once

#include <cstdint>

struct BoardLines {
    uint8_t data = 0;
    uint8_t control = 0x04;
    uint8_t select = 0;
    uint8_t latch[8] = {}; // by channel; 1, 2, 3 and 6 are latches
    int64_t writes = 0;
    int64_t last_latch6_write = -1; // write counts, to order events
    int64_t last_reset_pulse = -1;
};

inline void board_lines_write(BoardLines& b, uint16_t offset, uint8_t value) {
    ++b.writes;
    if (offset == 0) {
        b.data = value;
        return;
    }
    if (offset != 2)
        return;
    const uint8_t rising = static_cast<uint8_t>(value & ~b.control);
    b.control = value;
    if (!(value & 0x04)) { // reset held low clears the board
        b.select = 0;
        for (uint8_t& l : b.latch)
            l = 0;
        b.last_reset_pulse = b.writes;
        return;
    }
    if (rising & 0x01)
        b.select = b.data;
    if (rising & 0x02) {
        const int channel = b.select & 0x07;
        if (channel == 1 || channel == 2 || channel == 3 || channel == 6)
            b.latch[channel] = b.data;
        if (channel == 6)
            b.last_latch6_write = b.writes;
    }
}

// The state an interrupted or finished run must leave: reset released,
// latch 3 at its reset value, no power, no programming voltage, no PROG gate.
inline bool board_lines_at_rest(const BoardLines& b) {
    return (b.control & 0x04) && b.latch[3] == 0x81 && (b.latch[2] & 0xE0) == 0 &&
           (b.select & 0x58) == 0;
}
