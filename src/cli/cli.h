// Command line and run control: the options record, the run-wide flags, the
// usage text, the run sequence and the one exit routine every run ends through.
#pragma once

#include <cstdint>

struct Options {
    int erase;
    int program_binary;
    int program_hex;
    const char* program_file;
    int read;
    const char* read_file;
    int verify_binary;
    int verify_hex;
    const char* verify_file;
    int lock;
    int lock_bit1;
    int lock_bit2;
    int lock_bit3;
    int timing;
    int keep_driver;
    int remove_requested;
    uint16_t port_base;

    // Options this project adds to the board's original set.
    const char* sim_type;  // -sim: run on the simulated board instead of the port
    const char* sim_state; // -simstate: chip image kept between simulated runs
    const char* sim_trace; // -simtrace: VCD file of the run's port traffic
    int show_version;      // --version
    const char* device;    // -dev: the kernel's ppdev device instead of -io
    int force;             // -F: run the actions on a chip that is not recognised
};

struct RunState {
    int is_nt;
    int driver_installed_here;
    int driver_started_here;
    int last_error;
    // Set by any action that printed an "error: " line, so scripts see the
    // failure in the exit status while the remaining actions still run.
    int action_failed;
};

extern Options options;
extern RunState run_state;

constexpr uint16_t default_port_base = 0x378;

// Size of the image buffer and of each of its halves.
constexpr int image_size = 16384;
constexpr int image_half = 8192;

// Resets the options record to its start values (port_base 0x378, the rest zero).
void reset_options();

// Fills `options`; returns nonzero when the usage text must be printed.
int parse_options(int argc, char** argv);

// On a system without the GIVEIO driver, refuses -install and -remove with
// their message; returns nonzero when the run must end.
int refuse_driver_options(uint32_t platform_id);

void print_usage();
void print_version();

// Ends the run: releases what the run holds (driver, simulated board, port)
// and exits with the status, which the release may turn into 1.
[[noreturn]] void finish(int status);

// The whole run sequence; never returns.
[[noreturn]] void tarnel_main(int argc, char** argv);
