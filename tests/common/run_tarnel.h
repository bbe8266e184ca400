// The one way the tests run tarnel and collect what it printed: the built
// binary as a user's shell starts it, or tarnel_main linked into the test
// (with a fake standing in for the system) in a forked child.
#pragma once

#include "test_files.h"

#include <functional>
#include <sys/types.h>
#include <string>
#include <vector>

struct RunResult {
    std::string out; // the whole standard output
    int status;      // exit status, or 128 + signal
    // With `signal_when`: the bytes the run had read (as the kernel counts
    // them) just after the signal was sent, and at its end; -1 otherwise.
    long long read_at_signal = -1;
    long long read_at_end = -1;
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
    // `signal_when` set, once that holds of the run's process (asked every
    // millisecond from the moment the run has its handler for the signal in
    // place).
    std::string interrupt_after;
    int signal = 0;
    std::function<bool(pid_t)> signal_when;
    bool close_output_on_signal = false; // as a reader that ends with Ctrl-C
    // Standard output is a terminal (a pseudo-terminal that passes the bytes
    // through unchanged) instead of a pipe.
    bool terminal = false;
    std::vector<int> ignored; // inherited as ignored, as under nohup
    std::string launcher;     // a program that starts tarnel, such as nohup
    std::string program;      // a copy of tarnel to run instead of the built one
};

RunResult run_tarnel(const TarnelRun& run);

// What the kernel shows of a process of this user: the bytes it has read
// from files and pipes so far (-1 when it cannot tell), and whether it sits
// in a wait (an open that waits for a FIFO's other end, or a pause between
// tries of one).
long long bytes_read(pid_t pid);
bool waiting(pid_t pid);
// The built binary with `args` in `dir`.
RunResult run_tarnel(const std::vector<std::string>& args, const std::string& dir = "");

// `body` in a forked child, its standard output collected and its result as
// the exit status; the child ends without the parent's exit handlers.
RunResult run_in_child(const std::function<int()>& body);
