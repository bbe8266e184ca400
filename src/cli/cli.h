// Command line and run control: the options record, the run-wide flags, the
// usage text and the run sequence.
#pragma once

#include "cli/options.h"

#include <cstdint>

struct RunState {
    // Set by any action that printed an "error: " line, so scripts see the
    // failure in the exit status while the remaining actions still run.
    int action_failed;
};

extern Options options;
extern RunState run_state;

// Size of the image buffer and of each of its halves.
constexpr int image_size = 16384;
constexpr int image_half = 8192;

// Resets the options record to its start values (port_base 0x378, the rest zero).
void reset_options();

// Fills the global `options` through the parser of options.h; returns nonzero when the usage text
// must be printed, with options.show_help set when it was asked for.
int parse_options(int argc, char** argv);

// The whole run: releases what it took (driver, simulated board, port) in
// reverse order however it ends, and returns the exit status.
int tarnel_main(int argc, char** argv);
