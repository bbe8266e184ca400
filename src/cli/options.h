// The options record, the option table and the command-line parser.
#pragma once

#include "image/formats.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The addresses -io takes: the base and the two registers after it lie in
// 100 to FFFF.
constexpr long lowest_port_base = 0x100;
constexpr long highest_port_base = 0xFFFD;

struct Options {
    int erase;
    int program;           // -p or -ph
    ImageInput program_as; // -p: binary; -ph: text records
    const char* program_file;
    int read;
    const char* read_file;
    int verify;           // -v or -vh
    ImageInput verify_as; // -v: binary; -vh: text records
    const char* verify_file;
    int lock;
    int lock_bit1;
    int lock_bit2;
    int lock_bit3;
    int timing;
    int keep_driver;
    int remove_requested;
    uint16_t port_base;
    int port_given; // -io named the address

    // Options this project adds to the board's original set.
    const char* sim_type;      // -sim: run on the simulated board instead of the port
    const char* sim_state;     // -simstate: chip image kept between simulated runs
    const char* sim_trace;     // -simtrace: VCD file of the run's port traffic
    int show_version;          // --version
    const char* device;        // -dev: the kernel's ppdev device instead of -io
    int force;                 // -F: run the actions on a chip that is not recognised
    int inpout;                // -inpout (Windows): the port through InpOut32's inpout32.dll
    int blank_check;           // -b: check that the flash is blank, after the erase
    const char* expected_chip; // -c: stop unless the socket holds one of these chip types

    // -rh: a dump in Intel HEX after the one of -r; null when not asked.
    const char* read_hex_file;

    int show_help;        // -h, -help, --help: the usage text, with status 0
    int dry_run;          // -n
    int loop;             // -loop
    const char* serial;   // -serial ADDR:LEN:FILE[:le], as given
    const char* log_file; // -log
    int sum;              // -sum
    int list_ports;       // -ports
    int board_check;      // -check
    const char* trace;    // -trace: VCD file of the port's registers, any port

    // Where each file option stands on the command line, for messages that
    // name two of them in the order given.
    int read_at, program_at, verify_at, state_at, trace_at, read_hex_at, serial_at, log_at;
    int port_trace_at;
};

constexpr uint16_t default_port_base = 0x378;

// What the command line asks for: the run; the usage text after the error
// lines, with status 1; or the usage text alone, with status 0.
enum class ParseResult { run, usage, help };

// Fills `options` from scratch (port_base 0x378, the rest zero), printing an
// "error: " line for each fault. Reads no global and sets none.
ParseResult parse_options(int argc, char** argv, Options& options);

enum class OptionValue { none, file, chip_type, chip_list, address, lock_digits, device, text };

// The builds an option or its usage line belongs to.
enum Platform : unsigned { on_linux = 1, on_windows = 2, on_all = 3 };

// One option. `flag` is set to 1 and `text` to the value once the option
// (and `store`, when there is one) took it.
struct OptionRow {
    const char* name;
    OptionValue value;
    const char* usage;  // its lines of the usage text; null: the text leaves it out
    Platform exists_on; // the builds that take it
    Platform usage_on;  // the builds whose usage text shows it
    int Options::*flag;
    const char* Options::*text;
    int Options::*at; // where the value stands on the command line
    // Checks and keeps a value that is more than text: 0, or 1 with its
    // message in `message`, whole lines.
    int (*store)(Options& options, const char* value, std::string& message);
    const char* role; // two rows of one role do not go together: "the file to program"
    const char* says; // the name the value's messages give, when not its own
    bool action;      // works on the chip or its files, so it goes with neither -t nor -ports
};

// The whole table, the rows of other builds included.
const OptionRow* option_rows(size_t* count);

// Whether the run means to erase, program or lock the chip.
bool changes_chip(const Options& options);

// The option that takes the program file (`verify` false) or the verify
// file in that way: -p, -ph, -v or -vh.
const char* input_option(ImageInput as, bool verify);

// One of the options this build takes.
bool is_option_name(const char* text);

// -c's value, a comma list of chip names in any case, against the chip in the
// socket: a name without -5 matches either voltage, one with -5 only 5 V.
bool expected_chip_matches(const char* list, const char* held_name, int vpp_volts);

void print_usage();
// The usage text of either build, so each can be checked on the other.
void print_usage_for(Platform build);
void print_version();
