// A fake operating system for unit tests: a port whose traffic is recorded
// and whose status reads come from a script, and a counter that the test
// controls. Stands in for the platform's port I/O and clock.
#pragma once

#include "port/port.h"
#include "programmer/programmer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

struct PortAccess {
    bool write;
    uint16_t address;
    uint8_t value;
};

struct FakeOs {
    std::vector<PortAccess> log;
    std::deque<uint8_t> status_script; // returned by status reads, in order
    uint8_t status_default = 0xFF;     // once the script is used up
    uint8_t control = 0x04;            // what the control register reads back
    int64_t frequency = 1000000;
    bool frequency_fails = false;
    int64_t counter = 0;
    int64_t counter_step = 1; // counts per counter read
    int64_t counter_reads = 0;
    int64_t status_reads = 0;
    int64_t interrupt_at_status_read = 0; // raises the flag at this read (1 the first), 0 never
};

extern FakeOs fake_os;
// The programmer the unit tests drive, on the fake's port, with a flag of its
// own that a test raises to interrupt it.
extern Port fake_direct_port;
extern std::atomic<int> fake_interrupted;
extern Programmer fake_programmer;

// Also puts the programmer, its shadows zero, on a direct port at 0x378.
void fake_os_reset();
// The values written to one register, in order.
std::vector<uint8_t> fake_writes_to(uint16_t address);
