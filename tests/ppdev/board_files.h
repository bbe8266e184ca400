// What a run on the simulated board leaves in its files: the lines from its
// trace, the chip from its state file.
#pragma once

#include "board_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Replays the data and control bytes of a trace through the line decoder.
BoardLines lines_from_trace(const std::string& vcd);

// The last level of a one-bit line of the trace ("vcc", "vpp_12v"), or -1
// when the trace never sets it.
int last_level(const std::string& vcd, const std::string& wire);

// The flash as a state file lists it: Intel HEX data records, 0xFF elsewhere.
std::vector<uint8_t> flash_in_state(const std::string& state, size_t size);

// An image of `n` bytes, none of them 0xFF.
std::string pattern(size_t n);
