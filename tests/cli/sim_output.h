// What runs on the simulated board print, for the tests that compare a
// run's whole output.
#pragma once

#include "run_tarnel.h"

#include <cstddef>
#include <string>

// A chip type of the simulated board, as a run names and prints it.
struct RunChip {
    const char* sim;
    const char* sig;
    const char* name;
    int volts;
    int size;
};

// The two lines a run on a recognised chip starts with.
std::string chip_lines(const RunChip& t);

// The line that ends a run on a socket without a chip of the table.
inline const std::string not_recognised =
    "error: no supported chip recognised; check that it sits the right way round, or give -F to "
    "run the actions anyway\n";

// The line after a read or verify of a chip that gave nothing but 00.
inline const std::string all_zero_note =
    "note: every byte read 00; lock bit 2 or 3 may be set, which only an erase clears\n";

// The percentage line of programming n bytes, ended by its line feed.
std::string percents(int n);

std::string random_bytes(size_t n, unsigned seed);

// The elapsed times of a progress display, as T: they are wall time.
std::string without_times(std::string s);

// One Intel HEX data record, its line feed included.
std::string data_record(int address, const std::string& bytes);

// The virtual time a run ends at, in counts of the board's clock: the last
// time stamp of its trace.
long long trace_end(const std::string& vcd);
