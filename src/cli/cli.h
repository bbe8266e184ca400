// Command line and run control: the options record, the usage text and the
// run sequence.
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
    const char* sim_type;      // -sim: run on the simulated board instead of the port
    const char* sim_state;     // -simstate: chip image kept between simulated runs
    const char* sim_trace;     // -simtrace: VCD file of the run's port traffic
    int show_version;          // --version
    const char* device;        // -dev: the kernel's ppdev device instead of -io
    int force;                 // -F: run the actions on a chip that is not recognised
    int inpout;                // -inpout (Windows): the port through InpOut32's inpout32.dll
    int blank_check;           // -b: check that the flash is blank, after the erase
    const char* expected_chip; // -c: stop unless the socket holds this chip type

    // -rh: a dump in Intel HEX after the one of -r; null when not asked.
    const char* read_hex_file;

    // Where each file option stands on the command line, for messages that
    // name two of them in the order given.
    int read_at, program_at, verify_at, state_at, trace_at, read_hex_at;
};

constexpr uint16_t default_port_base = 0x378;

// Fills `options` from scratch; returns nonzero when the usage text must be printed.
int parse_options(int argc, char** argv, Options& options);

void print_usage();
void print_version();

// The whole run: releases what it took (driver, simulated board, port) in
// reverse order however it ends, and returns the exit status.
int tarnel_main(int argc, char** argv);
