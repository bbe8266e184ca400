// The one way the tests run tarnel and collect what it printed: the built
// binary as a user's shell starts it, or tarnel_main linked into the test
// (with a fake standing in for the system) in a forked child.
#pragma once

#include "test_files.h"

#include <functional>
#include <string>
#include <vector>

struct RunResult {
    std::string out; // the whole standard output
    int status;      // exit status, or 128 + signal
};

struct TarnelRun {
    std::vector<std::string> args; // after the program's name
    std::string dir;               // working folder; the current one when empty
    // Inherited variables whose names start with one of these are dropped,
    // then NAME=VALUE entries of `env` are set.
    std::vector<std::string> drop_env;
    std::vector<std::string> env;
    // When set, the run is this function in a forked child instead of the
    // built binary.
    int (*linked_main)(int argc, char** argv) = nullptr;
    // Runs in the child before tarnel starts (to drop root, say).
    std::function<void()> setup;
    // Standard input: these bytes, then its end (a pipe); when unset, the
    // test's own.
    const char* input = nullptr;
    // Send `signal` once the output contains `interrupt_after`, or, with
    // `signal_after_ms` set, that long after the run has put its handler for
    // it in place.
    std::string interrupt_after;
    int signal = 0;
    int signal_after_ms = -1;
    bool close_output_on_signal = false; // as a reader that ends with Ctrl-C
    // Standard output is a terminal (a pseudo-terminal that passes the bytes
    // through unchanged) instead of a pipe.
    bool terminal = false;
    std::vector<int> ignored; // inherited as ignored, as under nohup
    std::string launcher;     // a program that starts tarnel, such as nohup
    std::string program;      // a copy of tarnel to run instead of the built one
};

RunResult run_tarnel(const TarnelRun& run);
// The built binary with `args` in `dir`.
RunResult run_tarnel(const std::vector<std::string>& args, const std::string& dir = "");

// `body` in a forked child, its standard output collected and its result as
// the exit status; the child ends without the parent's exit handlers.
RunResult run_in_child(const std::function<int()>& body);
