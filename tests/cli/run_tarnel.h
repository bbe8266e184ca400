// Runs the built tarnel binary the way a user's shell would.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RunResult {
    std::string out; // the whole standard output
    int status;      // exit status, or 128 + signal
};

// Reads a child's whole standard output from `out` (and closes it), then
// waits for the child.
RunResult collect_child(int pid, int out);

// Runs tarnel with `args` in directory `dir` (the current one when empty).
RunResult run_tarnel(const std::vector<std::string>& args, const std::string& dir = "");

// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A chip type of the simulated board, as a run names and prints it.
struct ChipType {
    const char* sim;
    const char* sig;
    const char* name;
    int volts;
    int size;
};

// The two lines a run on a recognised chip starts with.
std::string chip_lines(const ChipType& t);

// The line that ends a run on a socket without a chip of the table.
inline const std::string not_recognised =
    "error: no supported chip recognised; check that it sits the right way round, or give -F to "
    "run the actions anyway\n";

// The percentage line of programming n bytes, ended by its line feed.
std::string percents(int n);

std::string random_bytes(size_t n, unsigned seed);
