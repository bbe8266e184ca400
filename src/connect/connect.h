// The way to the board: the port the command line names, real or simulated,
// with what it needs first (the GIVEIO driver on 32-bit Windows), opened in
// one call and released in reverse order in another.
#pragma once

#include "platform/os_error.h"
#include "port/port.h"
#include "port/trace.h"
#include "sim/sim.h"

#ifdef TARNEL_GIVEIO
#include "giveio/giveio.h"
#endif

#include <cstdint>
#include <string>

struct PortRequest {
    const char* sim_type;  // the simulated board with this socket; null for a real port
    const char* sim_state; // its chip kept in this file, or null
    const char* sim_trace; // its traffic written to this file, or null
    const char* trace;     // any port's registers written to this file, or null
    bool will_change;      // the run means to erase, program or lock the chip
    const char* device;    // Linux: the ppdev device, or null
    bool inpout;           // Windows: the port at `base` through InpOut32
    uint16_t base;         // the direct port's I/O address
    bool base_given;       // -io named it: no other port is tried
    bool keep_driver;      // Windows: leave GIVEIO installed and running
    bool remove_driver;    // Windows: remove GIVEIO and nothing else
};

struct PortWay; // a row of the ways to the board

struct Connection {
    const PortWay* way = nullptr; // the one port_open took
    Port port;
    SimBoardPtr board; // the simulated port's board, which the port's backend drives
    bool taken;        // the port's rights or device are held
#ifdef TARNEL_GIVEIO
    GiveioState giveio;
    bool giveio_here; // GIVEIO is this system's way to the port
    int keep_driver, remove_driver;
#endif
    bool use_inpout;
    const char* device; // the ppdev device the run uses, or null
    PortTracePtr trace; // in front of the port's backend while -trace records
    const char* trace_file;
};

enum class PortUse {
    none,     // only the driver steps (-remove)
    counter,  // the port chosen and its counter usable, registers not taken (-t)
    registers // ready for the board
};

// Makes `c` ready for `use`: 0, or 1 with why not in `message`, whole lines
// for the caller to print. Whatever was taken before a failure is released
// by port_close all the same.
int port_open(const PortRequest& request, PortUse use, Connection& c, std::string& message);

// The port a run uses, in a few words: "/dev/parport0 through ppdev", "the
// port at 0x378 through InpOut32", "the simulated board (-sim AT89C2051)".
void port_describe(const PortRequest& request, const Connection& c, char* text, size_t size);

// Takes the port's rights or device after port_open(PortUse::counter): 0, or
// a positive code with the system's reason in `error` and nothing printed.
int port_take(Connection& c, OsError& error);

// After a failure to reach the port or the board, the line that says what was
// tried and where to look next, with its line end. Empty for the simulated board.
std::string port_hint(const PortRequest& request, const Connection& c);

// Releases everything port_open took, last taken first (the port, the
// simulated board with its files, the driver), and returns `status`, or 1
// where a release failed. What failed is added to `message` as whole lines.
int port_close(Connection& c, int status, std::string& message);

// Between two chips of a batch. The simulated socket gives its chip back
// (the state file written and released) and takes the next; at a real port
// the user swaps the chip and nothing needs doing. 0, or 1 with the
// failure's line in `error`, without "error: " and the line end.
int port_chip_out(Connection& c, std::string& error);
int port_chip_in(Connection& c, std::string& error);

// The simulated board behind a port, set up by sim_open.
void port_use_sim(Port& port, SimBoard& board);
