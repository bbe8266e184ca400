// What every benchmark program shares: a main that runs the registered
// benchmarks and then prints its summary tables, the tables themselves, and
// a way to keep the tool's own console output out of the figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// printf into a std::string.
std::string text(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A Markdown table, columns padded to their widest cell.
struct Table {
    std::string title;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};
void print_table(const Table& table);

// The q-quantile (0 to 1) of `values`, which it sorts; 0 when empty.
double quantile(std::vector<double>& values, double q);
double median(std::vector<double> values);

// Standard output to /dev/null while the tool prints its progress, and back.
void mute_stdout();
void unmute_stdout();

// A fresh directory under $TMPDIR (or /tmp) and its removal with its files.
std::string make_bench_dir();
void remove_bench_dir(const std::string& dir);

// Runs the benchmarks named on the command line (all by default), then
// `print_summary`. Returns the process status.
int run_benchmarks(int argc, char** argv, void (*print_summary)());
