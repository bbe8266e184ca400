// Runs the built tarnel with its environment under the test's control:
// optionally under the ppdev shim, optionally interrupted once its output
// shows a given text.
#pragma once

#include "run_tarnel.h"

#include <string>
#include <vector>

struct TarnelCall {
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=VALUE, added to a clean environment
    bool shim = false;            // preload the ppdev shim
    // Send `signal` once the output contains `interrupt_after`.
    std::string interrupt_after;
    int signal = 0;
    bool close_output_on_signal = false; // as a reader that ends with Ctrl-C
};

RunResult run_call(const TarnelCall& call);
TarnelCall call_with(std::vector<std::string> args);

std::vector<std::string> lines_of(const std::string& text);
