// Runs the built tarnel binary the way a user's shell would.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    std::string out; // the whole standard output
    int status;      // exit status, or 128 + signal
};

// Runs tarnel with `args` in directory `dir` (the current one when empty).
RunResult run_tarnel(const std::vector<std::string>& args, const std::string& dir = "");

// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
