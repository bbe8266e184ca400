// Runs the built tarnel as a user would, optionally under the ppdev shim, and
// collects its whole standard output and exit status.
#pragma once

#include <string>
#include <vector>

struct TarnelRun {
    std::string out;
    int status = -1; // exit status; 128 + N when killed by signal N
};

struct TarnelCall {
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=VALUE, added to a clean environment
    bool shim = false;            // preload the ppdev shim
    // Send `signal` once the output contains `interrupt_after`.
    std::string interrupt_after;
    int signal = 0;
    bool close_output_on_signal = false; // as a reader that ends with Ctrl-C
};

TarnelRun run_tarnel(const TarnelCall& call);
TarnelRun run_tarnel(std::vector<std::string> args); // no shim, no extra environment
TarnelCall call_with(std::vector<std::string> args);

// A fresh directory for one test's files, and file helpers.
std::string make_temp_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::vector<std::string> lines_of(const std::string& text);
