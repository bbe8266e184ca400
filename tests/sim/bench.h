// A test bench on the simulated port: raw register bytes, written the way the
// board's wiring wants them, with shadows of the write-only registers. It is
// deliberately not the product's programmer code, so the model is checked
// against the board description alone.
#pragma once

#include "sim/sim.h"
#include "test_files.h"

#include <cstdint>
#include <ostream>
#include <string>

struct ChipFacts {
    const char* name;
    uint8_t device;
    uint8_t volt;
    int size;
    int twenty_pin;
    int write_time_us;
};

inline void PrintTo(const ChipFacts& f, std::ostream* os) {
    *os << f.name;
}

// Every chip type the board knows, with what its datasheet says.
extern const ChipFacts chip_facts[];
extern const int chip_fact_count;
const ChipFacts& facts(const char* name);

// Register bits as the board wiring defines them.
constexpr uint8_t ctl_sel = 0x01, ctl_ch = 0x02, ctl_reset_n = 0x04, ctl_loop = 0x08;
constexpr uint8_t sel_drive = 0x08, sel_prog = 0x10, sel_ready = 0x40;
constexpr uint8_t l2_vcc = 0x20, l2_vpp_high = 0x40, l2_vpp_12v = 0x80;
constexpr uint8_t l3_strobe = 0x01, l3_xtal1 = 0x20, l3_prog = 0x40, l3_drivers = 0x80;

// v with the bits of m cleared.
inline uint8_t clr(uint8_t v, int m) {
    return static_cast<uint8_t>(v & ~m);
}

// The board under test: one at a time, opened by test_sim_open and freed by
// the next open or the end of the test program.
extern SimBoardPtr board_under_test;
// sim_open into board_under_test: 0, or -1 when it refused, its line
// printed as tarnel prints it.
int test_sim_open(const char* type, const char* state, const char* trace);
// The board functions on board_under_test.
inline uint8_t sim_port_read(uint16_t offset) {
    return sim_port_read(*board_under_test, offset);
}
inline void sim_port_write(uint16_t offset, uint8_t value) {
    sim_port_write(*board_under_test, offset, value);
}
inline int64_t sim_counter_read() {
    return sim_counter_read(*board_under_test);
}
// sim_close on board_under_test: 0, or -1 with its lines printed. After a
// refused open there is no board, and nothing to close.
int sim_close();
inline SimStats sim_stats() {
    return sim_stats(*board_under_test);
}
inline SimLines sim_lines() {
    return sim_lines(*board_under_test);
}
inline const uint8_t* sim_flash() {
    return sim_flash(*board_under_test);
}
inline int sim_flash_size() {
    return sim_flash_size(*board_under_test);
}
inline int sim_lock_bits() {
    return sim_lock_bits(*board_under_test);
}

struct Bench {
    uint8_t control;
    uint8_t sel;
    uint8_t l2;
    uint8_t l3;
};
extern Bench bench;

// sim_open with no files, then the board taken out of reset.
void bench_open(const char* type);
// The same with files; sim_open's result.
int bench_open_files(const char* type, const char* state, const char* trace);

void bench_control(uint8_t value);
void bench_select(uint8_t value);
void bench_latch(int channel, uint8_t value);
void bench_l2(uint8_t value);
void bench_l3(uint8_t value);
void bench_mode(int code);
void bench_wait_us(int64_t us);

// The byte on the board's data lines, from the two inverted nibbles.
uint8_t bench_read_lines();
// Status bit 6 with the chip's RDY/BSY routed to it.
int bench_ready();
// Microseconds until ready, polling once per microsecond; -1 past max_us.
int64_t bench_wait_ready(int64_t max_us);

// Chip in the socket powered, drivers on, VPP pin at `vpp` (0, 1 logic
// high, 2 12 V), PROG high (select bit 4 and latch 3 bits 0 and 6).
void bench_power_up(int vpp);
void bench_power_down();
void bench_vpp(int level);
// Address for a 40-pin chip through the latches.
void bench_address(int address);
// One XTAL1 pulse; a low-high-low of RST (VPP pin back to logic high).
void bench_xtal1();
void bench_rst_edge();
// PROG low for `us` through latch 3 bit 0 or through select bit 4.
void bench_strobe_pulse(int64_t us);
void bench_select_pulse(int64_t us);

// Whole operations, the way the datasheets give them.
uint8_t bench_to_chip(const ChipFacts& f, uint8_t byte); // reversed data lines
// Mode 7 with `lines` on latch 6 driven to the chip and the VPP pin at
// `vpp`; then back to logic high with the data lines released.
void bench_present(uint8_t lines, int vpp);
void bench_release();
// Both around a 200 us write pulse.
void bench_pulse_byte(uint8_t lines, int vpp);
// Writes a byte at the current address (mode 7, select bit 3, 12 V or logic
// high as the chip needs, 200 us pulse) and waits for ready.
void bench_write(const ChipFacts& f, uint8_t byte);
// Reads the code byte at the current address, in the chip's bit order.
uint8_t bench_read_code(const ChipFacts& f);
// Goes to `address`: through the latches, or from a RST edge by XTAL1 steps.
void bench_goto(const ChipFacts& f, int address);
void bench_erase(const ChipFacts& f, int64_t pulse_us);
void bench_lock(const ChipFacts& f, int code);

int file_exists(const std::string& path);
// A fresh directory for this test's files.
std::string test_dir();
